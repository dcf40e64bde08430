// The program update: the worker that fetches the new program while the start page shows its
// progress, and the swap of the program files that hands over to it.
#pragma once

#include <windows.h>

// The program-update worker's procedure: param is the start window (CZandrelDlg), whose
// DownloadProgramUpdate it runs; answers 0.
UINT UpdateProgramThreadProc(LPVOID param);

// Puts "Zandrel.new.exe" in the place of "Zandrel.exe" (the running program becomes
// "Zandrel.old.exe"), releases the single-instance lock, starts "Zandrel.exe" and closes the main
// window. A failed rename shows the file error and the restart goes on with whatever program is
// there; a new program that never took the name gives it back to the old one. Answers false when
// no program could be started: this one then keeps running with the lock taken again, and the
// caller goes on as if no update had been asked for.
bool ReplaceProgramAndRestart();
