// The program update: the worker that fetches the new program while the start page shows its
// progress, and the swap of the program files that hands over to it.
#pragma once

#include "framework/base/String.h"

// The program-update worker's procedure: param is the start window (CZandrelDlg), whose
// DownloadProgramUpdate it runs; answers 0.
UINT UpdateProgramThreadProc(LPVOID param);

// How long a started program has to take the single-instance lock before it counts as one that
// does not run (a virus scanner may hold a new program back for a while).
inline constexpr DWORD kProgramStartTimeoutMs = 30000;
// The bound above for every later program update of the process; tests shorten it.
void SetProgramStartTimeoutForTests(DWORD ms);

// Puts "Zandrel.new.exe" in the place of "Zandrel.exe" (the running program becomes
// "Zandrel.old.exe"), releases the single-instance lock, starts "Zandrel.exe", waits until that
// holds the lock, records newVersion as "Version" and closes the main window. A failed rename
// shows the file error, the running program keeping its name (or getting it back before the box
// shows), and the same program starts again. A new program that cannot be started, or that does
// not take the lock (it ends without it, or is ended when it has not taken it within
// kProgramStartTimeoutMs), is removed and the running one takes its name back. "Version" changes
// only once the new program runs: an update cut off before (a crash, a shutdown) leaves the old
// version, and the update is offered again. Answers false when this program goes on: it keeps
// running with the lock taken again, and the caller goes on as if no update had been asked for.
// Answers true when it ends: another program was started and runs, or another instance took the
// lock meanwhile and was shown.
bool ReplaceProgramAndRestart(const CString& newVersion);
