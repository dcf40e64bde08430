#include "app/ZandrelApp.h"

#include "app/MainDlg.h"
#include "app/StartCheck.h"
#include "framework/html/BrowserControl.h"
#include "framework/html/PageHost.h"

#include <commctrl.h>

namespace {

// The main window takes this title from its page.
constexpr wchar_t kMainWindowTitle[] = L"Zandrel";
// Dialog windows only: an Explorer window on a folder named "Zandrel" has the same title.
constexpr wchar_t kDialogClass[] = L"#32770";

// The first instance's main window: a dialog window of that title without a caption bar. The
// program's own message boxes carry the same title, with a caption.
HWND FindFirstInstance() {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, kDialogClass, kMainWindowTitle)) != nullptr) {
        if ((GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return window;
    }
    return nullptr;
}

}  // namespace

void CZandrelApp::ShowRunningInstance() {
    HWND window = FindFirstInstance();
    if (!window) return;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    bool restored = false;
    if (GetWindowPlacement(window, &placement)) {
        placement.showCmd = SW_SHOWNORMAL;
        restored = SetWindowPlacement(window, &placement) != FALSE;
    }
    // The placement of another process's window cannot always be written (Wine refuses it).
    if (!restored) ShowWindow(window, SW_SHOWNORMAL);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    // This process was just started by the user, so the system lets it hand the foreground on.
    // A window that keeps itself hidden (the start still runs) must not take the keyboard.
    if (IsWindowVisible(window)) SetForegroundWindow(window);
}

bool IsAnotherInstanceRunning(HANDLE lock, DWORD error) {
    return lock ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
}

bool CZandrelApp::TakeSingleInstanceLock() {
    m_hMutex = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
    if (!IsAnotherInstanceRunning(m_hMutex, GetLastError())) return true;
    ReleaseSingleInstanceLock();
    ShowRunningInstance();
    return false;
}

void CZandrelApp::ReleaseSingleInstanceLock() {
    if (m_hMutex) CloseHandle(m_hMutex);
    m_hMutex = nullptr;
}

CZandrelApp::CZandrelApp() : CWinApp(nullptr) {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

CZandrelApp::~CZandrelApp() = default;

BOOL CZandrelApp::InitInstance() {
    if (!TakeSingleInstanceLock()) return FALSE;

    // The main page frames the service's content page, and only that origin may be framed.
    SetPageFrameSources(L"" ZANDREL_SERVICE_ORIGIN);

    // In a folder it cannot write the program could keep no settings, no add-ons and no new
    // version, and the first-run wizard's first write would fail: one box says so, and it ends.
    if (!CheckProgramFolderWritable()) return FALSE;

    // COM on the user-interface thread for the whole run: the browser hosts, the shell link of
    // the wizard's last page and the file dialogs all use it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    AfxEnableControlContainer();

    CMainDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    if (SUCCEEDED(com)) CoUninitialize();
    return FALSE;
}
