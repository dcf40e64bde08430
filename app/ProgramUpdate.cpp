#include "app/ProgramUpdate.h"

#include "app/ZandrelApp.h"
#include "app/ZandrelDlg.h"
#include "core/FileHelpers.h"
#include "core/ProgramFile.h"
#include "core/ServiceClient.h"
#include "core/Settings.h"
#include "framework/base/File.h"
#include "framework/base/Module.h"
#include "framework/windows/Wnd.h"

namespace {

// How long the swap waits for a "Zandrel.exe" to start, and how often it looks.
constexpr DWORD kProgramWaitMs = 3000;
constexpr DWORD kProgramWaitStepMs = 50;
// Started by its bare name: the platform looks in the running program's folder first, whatever
// the current folder is.
constexpr char kStartCommand[] = "Zandrel.exe";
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

bool WaitForProgram() {
    for (DWORD waited = 0;; waited += kProgramWaitStepMs) {
        if (IsFileInAppDir(program_files::kProgram)) return true;
        if (waited >= kProgramWaitMs) return false;
        Sleep(kProgramWaitStepMs);
    }
}

// One box for a failed download: our words, then the error's own.
void ReportFailedDownload(const CString& reason) {
    CString text = kDownloadFailed;
    if (!reason.IsEmpty()) text += L"\n" + reason;
    MessageBoxW(nullptr, text, AfxGetAppName(), kBoxType);
}

}  // namespace

UINT UpdateProgramThreadProc(LPVOID param) {
    static_cast<CZandrelDlg*>(param)->DownloadProgramUpdate();
    return 0;
}

void CZandrelDlg::DownloadProgramUpdate() {
    // Nothing leaves the worker: a failure is told here, and the hand-over to the main window
    // runs on the user-interface thread as if the user had declined the update. The settings,
    // the counter and Zandrel.exe are then as they were.
    try {
        DownloadProgramFile(&m_fDownloadState, m_strUpdateUrl, GetAppDir());
        const CPluginVersionArray& catalogue = GetZandrelApp()->m_arrPluginVersions;
        // From now on the settings record the new version, whatever the swap does.
        if (!catalogue.IsEmpty())
            WriteIniString(settings::kSectionZandrel, settings::kKeyVersion,
                           catalogue[0].m_strVersion);
        SavePluginStatics(m_service, L"ClientUpdateCount");
    } catch (const CException& error) {
        ReportFailedDownload(error.GetErrorMessage());
        PostMessage(WM_PROGRAM_UPDATE_ENDED);
        return;
    } catch (...) {
        ReportFailedDownload(CString());
        PostMessage(WM_PROGRAM_UPDATE_ENDED);
        return;
    }
    bool restarting = false;
    try {
        restarting = ReplaceProgramAndRestart();
    } catch (...) {
        // Nothing the swap expects raises; should anything, this program stays, as it does
        // when no program could be started.
    }
    if (!restarting) PostMessage(WM_PROGRAM_UPDATE_ENDED);
}

bool ReplaceProgramAndRestart() {
    using namespace program_files;
    const CString program = PathInAppDir(kProgram);
    const CString oldProgram = PathInAppDir(kOldProgram);
    const CString newProgram = PathInAppDir(kNewProgram);

    // The running program may change its name while it runs. When it cannot (an old program is
    // still in the way), nothing is swapped and the same program starts again.
    const bool movedAside = RenameOrReport(program, oldProgram);
    if (movedAside) RenameOrReport(newProgram, program);

    // The program about to start must not find a running instance.
    CZandrelApp* app = GetZandrelApp();
    if (app->m_hMutex) CloseHandle(app->m_hMutex);
    app->m_hMutex = nullptr;

    bool present = WaitForProgram();
    if (!present && movedAside) {
        // The new program never took the name: the running one gets it back and starts again.
        try {
            CFile::Rename(oldProgram, program);
            present = true;
        } catch (const CFileException&) {
            // Then there is no program to start; the box below says so.
        }
    }
    if (present && WinExec(kStartCommand, SW_SHOW) > 31) {
        // Sent, not posted: the worker ends only after the main window has handled it.
        if (CWnd* main = AfxGetMainWnd()) SendMessageW(main->GetSafeHwnd(), WM_CLOSE, 0, 0);
        return true;
    }

    // Closing now would leave the user with no program running: this one stays.
    app->m_hMutex = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
    CString text;
    text.Format(L"无法启动 %s，程序更新没有完成。当前程序将继续运行。", program.GetString());
    MessageBoxW(nullptr, text, AfxGetAppName(), kBoxType);
    return false;
}
