#include "app/ProgramUpdate.h"

#include "app/ZandrelApp.h"
#include "app/ZandrelDlg.h"
#include "core/FileHelpers.h"
#include "core/ProgramFile.h"
#include "core/ServiceClient.h"
#include "core/Settings.h"
#include "framework/base/File.h"
#include "framework/base/Handle.h"
#include "framework/base/Module.h"
#include "framework/windows/Wnd.h"

#include <algorithm>

namespace {

// Started by its bare name: the platform looks in the running program's folder first, whatever
// the current folder is.
constexpr wchar_t kStartCommand[] = L"Zandrel.exe";
// How often the wait for a started program looks whether it has taken the lock.
constexpr DWORD kLockPollMs = 50;
// How long an ended program may take to let go of its files and its lock.
constexpr DWORD kEndedWaitMs = 5000;
DWORD g_programStartTimeoutMs = kProgramStartTimeoutMs;
constexpr wchar_t kDownloadFailed[] = L"下载新版本失败，将继续使用当前版本。";
// The boxes come from the worker while the topmost start window covers the screen's middle.
constexpr UINT kBoxType = MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST;

// Renames without replacing; a failure shows the class library's file error (and waits for its
// OK). Answers whether the file took the new name.
bool RenameOrReport(const CString& from, const CString& to) {
    try {
        CFile::Rename(from, to);
        return true;
    } catch (const CFileException& error) {
        error.ReportError(kBoxType);
        return false;
    }
}

// One box for a failed download: our words, then the error's own.
void ReportFailedDownload(const CString& reason) {
    CString text = kDownloadFailed;
    if (!reason.IsEmpty()) text += L"\n" + reason;
    MessageBoxW(nullptr, text, AfxGetAppName(), kBoxType);
}

// Undoes a swap whose new program cannot be started or does not run: the new file steps aside and
// goes, and the running program takes its name back (over the new file, should that not move).
void PutOldProgramBack(const CString& program, const CString& oldProgram,
                       const CString& newProgram) {
    MoveFileW(program, newProgram);
    if (MoveFileExW(oldProgram, program, MOVEFILE_REPLACE_EXISTING)) DeleteFileW(newProgram);
}

void RecordVersion(const CString& version) {
    WriteIniString(settings::kSectionZandrel, settings::kKeyVersion, version);
}

// Starts Zandrel.exe and answers whether it runs. A program whose file is whole by its headers
// may still crash at once, and process creation succeeds all the same; a working one takes the
// single-instance lock as its first act. This program let go of the lock before, so whoever
// holds it now is the started program. One that ends without it, or has not taken it by the
// bound, does not run: it is ended, and its end awaited, so that its file can go and it cannot
// take the lock after this program has taken it back.
bool StartProgramThatTakesTheLock() {
    CString commandLine = kStartCommand;  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started))
        return false;
    CloseHandle(started.hThread);
    const UniqueHandle process(started.hProcess);

    const ULONGLONG end = GetTickCount64() + g_programStartTimeoutMs;
    for (;;) {
        if (const UniqueHandle lock(OpenMutexW(SYNCHRONIZE, FALSE, kSingleInstanceMutex));
            lock.IsValid())
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= end) break;
        // Ended: its handles are closed, the lock with them, so there is nothing left to see.
        if (WaitForSingleObject(process.Get(),
                                DWORD(std::min<ULONGLONG>(kLockPollMs, end - now))) != WAIT_TIMEOUT)
            return false;
    }
    TerminateProcess(process.Get(), ERROR_TIMEOUT);
    WaitForSingleObject(process.Get(), kEndedWaitMs);
    return false;
}

}  // namespace

void SetProgramStartTimeoutForTests(DWORD ms) { g_programStartTimeoutMs = ms; }

UINT UpdateProgramThreadProc(LPVOID param) {
    static_cast<CZandrelDlg*>(param)->DownloadProgramUpdate();
    return 0;
}

void CZandrelDlg::DownloadProgramUpdate() {
    // Nothing leaves the worker: a failure is told here, and the hand-over to the main window
    // runs on the user-interface thread as if the user had declined the update. The settings,
    // the counter and Zandrel.exe are then as they were.
    const auto giveUp = [this](const CString& reason) {
        ReportFailedDownload(reason);
        PostMessage(WM_PROGRAM_UPDATE_ENDED);
    };
    try {
        DownloadProgramFile(&m_fDownloadState, m_strUpdateUrl, GetAppDir());
        SavePluginStatics(m_service, L"ClientUpdateCount");
    } catch (const CException& error) {
        giveUp(error.GetErrorMessage());
        return;
    } catch (...) {
        giveUp(CString());
        return;
    }
    bool restarting = false;
    try {
        const CPluginVersionArray& catalogue = GetZandrelApp()->m_arrPluginVersions;
        restarting =
            ReplaceProgramAndRestart(catalogue.IsEmpty() ? CString() : catalogue[0].m_strVersion);
    } catch (...) {
        // Nothing the swap expects raises; should anything, this program stays, as it does
        // when no program could be started.
    }
    if (!restarting) PostMessage(WM_PROGRAM_UPDATE_ENDED);
}

bool ReplaceProgramAndRestart(const CString& newVersion) {
    using namespace program_files;
    const CString program = PathInAppDir(kProgram);
    const CString oldProgram = PathInAppDir(kOldProgram);
    const CString newProgram = PathInAppDir(kNewProgram);

    // The running program may change its name while it runs. When it cannot (an old program is
    // still in the way), nothing is swapped and the same program starts again.
    bool swapped = false;
    if (RenameOrReport(program, oldProgram)) {
        try {
            CFile::Rename(newProgram, program);
            swapped = true;
        } catch (const CFileException& error) {
            // The name goes back before the box: no moment without a Zandrel.exe waits on the
            // user.
            MoveFileW(oldProgram, program);
            error.ReportError(kBoxType);
        }
    }

    // The program about to start must not find a running instance, and the lock it then takes
    // shows that it runs.
    CZandrelApp* app = GetZandrelApp();
    app->ReleaseSingleInstanceLock();

    if (IsFileInAppDir(kProgram) && StartProgramThatTakesTheLock()) {
        // Recorded only now: an update that stops anywhere before (a crash, a shutdown) leaves
        // the old version, and the update is offered again. The started program first reads
        // "Version" when the script of its start page runs, once its windows and browser are
        // made; this write, within one poll of the lock being taken, comes well before. Should
        // it fail, the new program runs on with the old version and offers the same update
        // again, which records it then: better than ending a program that runs. An empty
        // version would stop every later offer.
        if (swapped && !newVersion.IsEmpty()) RecordVersion(newVersion);
        // Sent, not posted: the worker ends only after the main window has handled it.
        if (CWnd* main = AfxGetMainWnd()) SendMessageW(main->GetSafeHwnd(), WM_CLOSE, 0, 0);
        return true;
    }
    if (swapped) PutOldProgramBack(program, oldProgram, newProgram);

    // This program goes on, with the lock taken back. Should another instance have taken it
    // meanwhile, that one is shown, as a second start would, and this one ends: never two.
    if (!app->TakeSingleInstanceLock()) {
        if (CWnd* main = AfxGetMainWnd()) SendMessageW(main->GetSafeHwnd(), WM_CLOSE, 0, 0);
        return true;
    }
    CString text;
    text.Format(L"无法启动 %s，程序更新没有完成。当前程序将继续运行。", program.GetString());
    MessageBoxW(nullptr, text, AfxGetAppName(), kBoxType);
    return false;
}
