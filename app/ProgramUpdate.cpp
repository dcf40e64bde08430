#include "app/ProgramUpdate.h"

#include "app/ZandrelApp.h"
#include "core/FileHelpers.h"
#include "core/ProgramFile.h"
#include "core/Settings.h"
#include "framework/File.h"
#include "framework/Module.h"
#include "framework/Wnd.h"

namespace {

// How long the swap waits for a "Zandrel.exe" to start, and how often it looks.
constexpr DWORD kProgramWaitMs = 3000;
constexpr DWORD kProgramWaitStepMs = 50;
// Started by its bare name: the platform looks in the running program's folder first, whatever
// the current folder is.
constexpr char kStartCommand[] = "Zandrel.exe";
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

}  // namespace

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
