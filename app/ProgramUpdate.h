// The program update: the worker that fetches the new program while the start page shows its
// progress, and the swap of the program files that hands over to it.
#pragma once

#include "framework/base/String.h"

// The program-update worker's procedure: param is the start window (CZandrelDlg), whose
// DownloadProgramUpdate it runs; answers 0.
UINT UpdateProgramThreadProc(LPVOID param);

// Puts "Zandrel.new.exe" in the place of "Zandrel.exe" (the running program becomes
// "Zandrel.old.exe"), releases the single-instance lock, starts "Zandrel.exe" and closes the main
// window. A failed rename shows the file error, the running program keeping its name (or getting
// it back before the box shows), and the same program starts again. A new program that cannot be
// started is removed and the running one takes its name back. Whenever the new program does not
// start, "Version" gets back versionBefore, the value it had before the update recorded the new
// one, so that the update is offered again. Answers false when this program goes on: it keeps
// running with the lock taken again, and the caller goes on as if no update had been asked for.
// Answers true when it ends: another program was started, or another instance took the lock
// meanwhile and was shown.
bool ReplaceProgramAndRestart(const CString& versionBefore);
