#include "app/MainDlg.h"

#include "app/MngPluginDlg.h"
#include "app/WebLinks.h"
#include "app/ZandrelApp.h"
#include "app/ZandrelDlg.h"
#include "core/Settings.h"
#include "core/UpdateCheck.h"
#include "framework/windows/WinApp.h"
#include "res/resource.h"
#include "setup/ConfigDlg.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr UINT kTrayIconId = IDR_MAINFRAME;
constexpr wchar_t kTrayTip[] = L"Zandrel";
// How long the end of the program waits for an add-on update to stop.
constexpr DWORD kUpdateStopBoundMs = 5000;
// Page 105's size in pixels: 622 wide, its header, middle and footer 171 + 237 + 89 high.
constexpr SIZE kMainPageSize{622, 171 + 237 + 89};

CString ReadZandrelValue(const wchar_t* key) {
    CString value;
    ReadIniString(settings::kSectionZandrel, key, value);
    return value;
}

// Sent to every top-level window when the notification area starts, as after Explorer restarts.
const UINT kTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

// The program's icon at the system's small-icon size for the DPI the program sees; the caller
// destroys it.
HICON LoadTrayIcon() {
    using LoadIconMetricFunction = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, HICON*);
    // Only the common controls of version 6 have it (the manifest asks for them).
    const auto loadIconMetric = reinterpret_cast<LoadIconMetricFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "LoadIconMetric")));
    HICON icon = nullptr;
    if (loadIconMetric &&
        SUCCEEDED(loadIconMetric(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME), LIM_SMALL,
                                 &icon)))
        return icon;
    return static_cast<HICON>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                         IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                         GetSystemMetrics(SM_CYSMICON), 0));
}

struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using MenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

}  // namespace

const MessageMapEntry CMainDlg::kMessageMap[] = {
    OnMessage(WM_WINDOWPOSCHANGING, &CMainDlg::OnWindowPosChanging),
    OnCommand(IDC_CONFIG_BUTTON, &CMainDlg::clickedConfigButton),
    OnCommand(IDC_CLOSE_BUTTON, &CMainDlg::clickedCloseButton),
    OnMessage(WM_TRAYNOTIFY, &CMainDlg::OnTrayNotify),
    OnRegisteredMessage(kTaskbarCreated, &CMainDlg::OnTaskbarCreated),
    OnCommand(ID_MENU_HOMEPAGE, &CMainDlg::OnMenuHomePage),
    OnCommand(ID_MENU_KNOWLEDGE, &CMainDlg::OnMenuKnowledgeBase),
    OnCommand(ID_MENU_FORUM, &CMainDlg::OnMenuForum),
    OnCommand(ID_MENU_STARTGAME, &CMainDlg::OnMenuStartGame),
    OnCommand(ID_MENU_SHOWWINDOW, &CMainDlg::OnMenuShowWindow),
    OnCommand(ID_MENU_EXIT, &CMainDlg::OnMenuExit),
    OnMessage(WM_DESTROY, &CMainDlg::OnDestroy),
};

const MessageMap* CMainDlg::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CDHtmlDialog::GetMessageMap());
    return &map;
}

// The page calls these names; a method's id is its position, from 1.
const DispatchEntry CMainDlg::kDispatchMap[] = {
    DispMethod(L"getDownloadPercent", &CMainDlg::getDownloadPercent),
    DispMethod(L"downloadPlngin", &CMainDlg::downloadPlngin),
    DispMethod(L"clickedConfigButton", &CMainDlg::clickedConfigButton),
    DispMethod(L"clickedOpnemngpluginButton", &CMainDlg::clickedOpnemngpluginButton),
    DispMethod(L"clickedCloseButton", &CMainDlg::clickedCloseButton),
    DispMethod(L"startGame", &CMainDlg::startGame),
    DispMethod(L"getAutoUpdatePlugin", &CMainDlg::getAutoUpdatePlugin),
    DispMethod(L"getAutoStartGame", &CMainDlg::getAutoStartGame),
    DispMethod(L"clickedMineButton", &CMainDlg::clickedMineButton),
    DispMethod(L"openWebSite", &CMainDlg::openWebSite),
    DispMethod(L"checkPluginUpdate", &CMainDlg::checkPluginUpdate),
    DispMethod(L"getMainVisiblity", &CMainDlg::getMainVisiblity),
    DispMethod(L"moveForm", &CMainDlg::moveForm),
    DispMethod(L"getVersionMain", &CMainDlg::getVersionMain),
    DispMethod(L"openSwitch", &CMainDlg::openSwitch),
    DispMethod(L"closeSwitch", &CMainDlg::closeSwitch),
    DispMethod(L"getUpdateState", &CMainDlg::getUpdateState),
};
std::span<const DispatchEntry> CMainDlg::GetDispatchMap() const { return kDispatchMap; }

CMainDlg::CMainDlg() : CDHtmlDialog(IDD_MAIN_DIALOG, IDR_HTML_MAINDLG) {
    // The caption follows the page title, "Zandrel", which a second start looks for.
    m_bUseHtmlTitle = TRUE;
    m_pageSize = kMainPageSize;
    // Enter and Escape do not end the program: its exits are the menu's, the close box and
    // Alt+F4.
    m_bPageTakesEnterAndEscape = TRUE;
    EnableAutomation();
}

CMainDlg::~CMainDlg() = default;

BOOL CMainDlg::OnInitDialog() {
    CDHtmlDialog::OnInitDialog();
    SetExternalDispatch(GetIDispatch(FALSE));

    m_pZandrelDlg = std::make_unique<CZandrelDlg>();
    m_pZandrelDlg->Create(IDD_ZANDREL_DIALOG, this);

    // The page's white background is transparent.
    UseWhiteAsColourKey(*this);
    // Run elevated, the window hears the shell's announcement of a restarted notification area
    // (sent from a lower level) only when it lets that message in.
    ChangeWindowMessageFilterEx(m_hWnd, kTaskbarCreated, MSGFLT_ALLOW, nullptr);

    LoadPluginInfo();
    return TRUE;
}

float CMainDlg::getDownloadPercent() {
    // Written whole by the update worker; read whole here.
    return std::atomic_ref<float>(m_fDownloadPercent).load(std::memory_order_relaxed);
}

void CMainDlg::downloadPlngin() {
    CZandrelApp* app = GetZandrelApp();
    // One run at a time: decided here, before a worker starts.
    if (m_updateRunner.TryStart(app->m_arrPluginVersions, app->m_strPluginCatalogue)) {
        m_startsDuringRun.RunBegins();
        if (!AfxBeginThread(UpdatePluginsThreadProc, this)) m_updateRunner.AbandonStart();
    }
}

void CMainDlg::clickedConfigButton() {
    // Its result is not used: nothing on the page shows the settings it edits.
    CConfigDlg dialog;
    dialog.DoModal();
}

void CMainDlg::clickedOpnemngpluginButton() { RunAddonManager(); }

void CMainDlg::clickedCloseButton() {
    AddTrayIcon();
    ShowWindow(SW_HIDE);
}

void CMainDlg::startGame() {
    m_startsDuringRun.UserStart([this] { return StartGame(*this); });
}

CString CMainDlg::getAutoUpdatePlugin() { return ReadZandrelValue(settings::kKeyAutoUpdatePlugin); }

CString CMainDlg::getAutoStartGame() { return ReadZandrelValue(settings::kKeyAutoStartGame); }

void CMainDlg::clickedMineButton() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(&placement);
    placement.showCmd = SW_SHOWMINIMIZED;
    SetWindowPlacement(&placement);
}

void CMainDlg::openWebSite(const CString& address) { OpenWebAddress(address); }

float CMainDlg::checkPluginUpdate() {
    return CheckPluginUpdate(GetZandrelApp()->m_arrPluginVersions, m_arrInstalledPlugins);
}

void CMainDlg::moveForm() { DragWindowFromPage(); }

// Whole, as the start's check reads it: the service chooses the version.
CString CMainDlg::getVersionMain() {
    return ReadIniStringWhole(settings::kSectionZandrel, settings::kKeyVersion);
}

int CMainDlg::openSwitch() { return OpenSwitch(m_bMultiClient); }

void CMainDlg::closeSwitch() { CloseSwitch(m_bMultiClient); }

int CMainDlg::getUpdateState() { return int(m_updateRunner.State()); }

void CMainDlg::StartGameAfterUpdate() {
    m_startsDuringRun.RunEndStart([this] { return StartGame(*this); });
}

void CMainDlg::LoadPluginInfo() { LoadInstalledCatalogue(m_arrInstalledPlugins); }

void CMainDlg::UpdatePlugins() { m_updateRunner.Run(*this); }

UINT UpdatePluginsThreadProc(LPVOID param) {
    static_cast<CMainDlg*>(param)->UpdatePlugins();
    return 0;
}

void CMainDlg::OnWindowPosChanging(WINDOWPOS* pos) {
    // The window stays hidden until the start window or the wizard lets it show.
    if (!m_bMainVisible) pos->flags &= ~UINT(SWP_SHOWWINDOW);
    Default();
}

LRESULT CMainDlg::OnTrayNotify(WPARAM iconId, LPARAM mouseMessage) {
    if (iconId != kTrayIconId) return 1;
    switch (mouseMessage) {
        case WM_LBUTTONDBLCLK:
            ShowWindow(SW_SHOW);
            break;
        case WM_RBUTTONUP:
            ShowTrayMenu();
            break;
        default:
            break;
    }
    return 0;
}

void CMainDlg::AddTrayIcon() {
    std::lock_guard lock(m_trayLock);
    const HICON icon = m_nid.hIcon ? m_nid.hIcon : LoadTrayIcon();
    m_nid = NOTIFYICONDATAW{};
    m_nid.cbSize = sizeof(NOTIFYICONDATAW);
    m_nid.hWnd = m_hWnd;
    m_nid.uID = kTrayIconId;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.uCallbackMessage = WM_TRAYNOTIFY;
    m_nid.hIcon = icon;
    wcsncpy_s(m_nid.szTip, kTrayTip, _TRUNCATE);
    // Adding the icon again while it is there changes nothing: there is one icon at most.
    Shell_NotifyIconW(NIM_ADD, &m_nid);
}

LRESULT CMainDlg::OnTaskbarCreated(WPARAM, LPARAM) {
    std::lock_guard lock(m_trayLock);
    // Only an icon that was added comes back; a window that was never hidden has none.
    if (!m_nid.hWnd) return 0;
    // The new notification area may run at another DPI.
    if (HICON icon = LoadTrayIcon()) {
        DestroyIcon(m_nid.hIcon);
        m_nid.hIcon = icon;
    }
    Shell_NotifyIconW(NIM_ADD, &m_nid);
    return 0;
}

void CMainDlg::ShowTrayMenu() {
    MenuHandle menu(CreatePopupMenu());
    if (!menu) return;
    AppendMenuW(menu.get(), MF_STRING, ID_MENU_SHOWWINDOW, L"打开/隐藏主窗口");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, ID_MENU_STARTGAME, L"运行游戏");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, ID_MENU_HOMEPAGE, L"访问主页");
    AppendMenuW(menu.get(), MF_STRING, ID_MENU_KNOWLEDGE, L"查询资料");
    AppendMenuW(menu.get(), MF_STRING, ID_MENU_FORUM, L"论坛交流");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, ID_MENU_EXIT, L"退出");

    POINT cursor{};
    GetCursorPos(&cursor);
    // The user is usually in another program when the icon is clicked: a menu whose window is
    // not in the foreground gets no keys and stays open on a click elsewhere. The null message
    // afterwards lets the next right click open the menu again.
    SetForegroundWindow();
    TrackPopupMenu(menu.get(), 0, cursor.x, cursor.y, 0, m_hWnd, nullptr);
    PostMessage(WM_NULL);
}

void CMainDlg::OnMenuHomePage() { OpenWebAddress(CString(ZANDREL_SERVICE_ORIGIN) + L"/"); }

void CMainDlg::OnMenuKnowledgeBase() { OpenWebAddress(CString(ZANDREL_KNOWLEDGE_URL)); }

void CMainDlg::OnMenuForum() { OpenWebAddress(CString(ZANDREL_FORUM_URL)); }

void CMainDlg::OnMenuStartGame() { startGame(); }

void CMainDlg::OnMenuShowWindow() { ShowWindow(SW_SHOW); }

void CMainDlg::OnDestroy() {
    // An add-on update still going writes into this window: it stops now, and starts no game.
    m_updateRunner.RequestStop();
    m_startsDuringRun.Stop();
    // The page goes first, so that no page call runs while the window waits for the run.
    CDHtmlDialog::OnDestroy();
    const bool ended = WaitForUpdateRun(kUpdateStopBoundMs);
    // The icon goes with its window, after the run: a run that was already starting the game
    // when the stop came may still have added it.
    RemoveTrayIcon();
    if (!ended) {
        // It is held up beyond the bound (a request that waits for its deadline). The program
        // ends here rather than wait longer or leave the run a window that is gone; the run
        // has not recorded the update as done, so the next start offers it again.
        ExitProcess(0);
    }
}

void CMainDlg::OnMenuExit() {
    // The user's exit: what is open over this window goes too, and the program ends at once. A
    // close that the program itself sends (a restart, an abandoned wizard) leaves its boxes to
    // the user. An update run whose end waits for the user's start, which a box over this window
    // may be holding up, starts no game now.
    m_startsDuringRun.Stop();
    CloseWindowsOverThis();
    EndDialog(IDCANCEL);
}

void CMainDlg::CloseWindowsOverThis() {
    // Message boxes and the system's file dialogs run loops of their own: each closes as through
    // its close box, once its loop takes the message.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
            wchar_t className[8] = {};
            GetClassNameW(window, className, 8);
            if (lstrcmpW(className, L"#32770") == 0 && ::IsWindowVisible(window) &&
                !CWnd::FromHandlePermanent(window))
                ::PostMessageW(window, WM_CLOSE, 0, 0);
            return TRUE;
        },
        0);
    // Ours end as cancelled, each as soon as the loops inside it have ended; this window's
    // own end then follows at once.
    for (CDialog* dialog : GetNestedModalDialogs())
        dialog->OnCancel();
}

void CMainDlg::RemoveTrayIcon() {
    std::lock_guard lock(m_trayLock);
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = m_hWnd;
    icon.uID = kTrayIconId;
    Shell_NotifyIconW(NIM_DELETE, &icon);
    // The notification area keeps a copy of the picture while it shows it: ours may go.
    if (m_nid.hIcon) DestroyIcon(m_nid.hIcon);
    m_nid = NOTIFYICONDATAW{};
}

bool CMainDlg::WaitForUpdateRun(DWORD boundMs) {
    const ULONGLONG end = GetTickCount64() + boundMs;
    for (;;) {
        if (m_updateRunner.WaitForEnd(0)) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return false;
        // The run may be hiding this window from its thread (a game start): serve that.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min<ULONGLONG>(end - now, 20)),
                                  QS_SENDMESSAGE);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void CMainDlg::RunAddonManager() {
    CMngPluginDlg dialog;
    dialog.DoModal();
}
