#include "app/MainDlg.h"
#include "app/ZandrelApp.h"
#include "app/ZandrelDlg.h"
#include "core/Settings.h"
#include "framework/windows/PropertySheet.h"
#include "res/resource.h"
#include "tests/app/BoxesOfProcess.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

// The windows reach the shared state through the application object, as in the program.
CZandrelApp theApp;

namespace {

constexpr UINT kMenuGetHandle = 0x01E1;  // MN_GETHMENU

// Runs the messages that are waiting, for at least ms milliseconds.
void Pump(DWORD ms = 0) {
    const ULONGLONG end = GetTickCount64() + ms;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (ms) Sleep(10);
    } while (GetTickCount64() < end);
}

// Whether the notification area holds the window's icon: modifying nothing succeeds only then.
bool TrayIconExists(HWND window) {
    NOTIFYICONDATAW probe{};
    probe.cbSize = sizeof probe;
    probe.hWnd = window;
    probe.uID = IDR_MAINFRAME;
    return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

void Press(WORD key) {
    INPUT input[2]{};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = key;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

void MouseButton(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
    Sleep(50);
}

void ClickAt(int x, int y) {
    SetCursorPos(x, y);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    MouseButton(MOUSEEVENTF_LEFTUP);
}

// A popup menu that the thread shows (other programs' menu windows are not looked at).
HWND FindShownMenu(DWORD threadId) {
    HWND found = nullptr;
    EnumThreadWindows(
        threadId,
        [](HWND hwnd, LPARAM param) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(hwnd, name, 16);
            if (lstrcmpW(name, L"#32768") != 0 || !IsWindowVisible(hwnd)) return TRUE;
            *reinterpret_cast<HWND*>(param) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// What a user saw of the notification menu and whether the menu went away when the user acted.
struct TrayMenuSeen {
    bool shown = false;
    std::vector<std::pair<UINT, CString>> items;
    bool closed = false;
};

// Sends the icon's callback message as the notification area does, and meanwhile, from another
// thread, reads the menu it opens and lets act close it. A menu that does not close is cancelled
// so that the test goes on.
LRESULT SendTrayMessage(CMainDlg& main, WPARAM id, LPARAM mouse, std::function<void()> act,
                        TrayMenuSeen& seen) {
    std::atomic<bool> returned{false};
    const DWORD threadId = GetCurrentThreadId();
    std::thread user([&] {
        HWND menu = nullptr;
        // A menu runs inside the call: once the call has returned there is none to wait for.
        for (int i = 0; i < 250 && !menu && !returned; ++i, Sleep(20))
            menu = FindShownMenu(threadId);
        if (!menu) return;
        seen.shown = true;
        HMENU handle = reinterpret_cast<HMENU>(SendMessageW(menu, kMenuGetHandle, 0, 0));
        for (int i = 0; i < GetMenuItemCount(handle); ++i) {
            wchar_t text[64] = {};
            GetMenuStringW(handle, UINT(i), text, 64, MF_BYPOSITION);
            seen.items.emplace_back(GetMenuItemID(handle, i), text);
        }
        if (act) act();
        for (int i = 0; i < 150 && FindShownMenu(threadId); ++i)
            Sleep(20);
        seen.closed = !FindShownMenu(threadId);
        if (!seen.closed) PostMessageW(main, WM_CANCELMODE, 0, 0);
    });
    const LRESULT result = main.SendMessage(WM_TRAYNOTIFY, id, mouse);
    returned = true;
    user.join();
    return result;
}

// A visible window of another thread, as another program's window the user works in: it holds
// the foreground and the keyboard until something takes them.
class OtherWindow {
public:
    OtherWindow()
        : m_thread([this] {
              m_threadId = GetCurrentThreadId();
              m_hwnd = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 900, 700, 200,
                                       100, nullptr, nullptr, nullptr, nullptr);
              m_ready.set_value();
              MSG msg;
              while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                  DispatchMessageW(&msg);
              DestroyWindow(m_hwnd);
          }) {
        m_ready.get_future().wait();
    }
    ~OtherWindow() {
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    void TakeForeground() {
        SetForegroundWindow(m_hwnd);
        for (int i = 0; i < 50 && GetForegroundWindow() != m_hwnd; ++i)
            Sleep(10);
    }
    HWND Handle() const { return m_hwnd; }

private:
    HWND m_hwnd = nullptr;
    DWORD m_threadId = 0;
    std::promise<void> m_ready;
    std::thread m_thread;
};

class WindowsTest : public testing::Test {
protected:
    WindowsTest() {
        SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", L"loopback");
        DeleteFileW(GetSettingsPath());
    }
    ~WindowsTest() override {
        if (main.GetSafeHwnd()) main.DestroyWindow();
        theApp.m_pMainWnd = nullptr;
        theApp.m_arrPluginVersions.RemoveAll();
        theApp.m_strPluginCatalogue.Empty();
        theApp.m_bWizardPending = true;
        DeleteFileW(GetSettingsPath());
        SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", nullptr);
    }

    void CreateMain() {
        ASSERT_TRUE(main.Create(IDD_MAIN_DIALOG));
        theApp.m_pMainWnd = &main;
        ASSERT_TRUE(main.m_pZandrelDlg && start().GetSafeHwnd());
        start().m_service = {"127.0.0.1", server.Port()};
    }
    CZandrelDlg& start() { return *main.m_pZandrelDlg; }
    void ServeCatalogue(const char* text) {
        server.Serve("/api/GetAllPlugins", LoopbackResponse::Text(text));
    }
    size_t StartCounters() const {
        return server.RequestCount("/api/SavePluginStatics/ClientStartCount/1");
    }

    LoopbackHttpServer server;
    CMainDlg main;
};

TEST_F(WindowsTest, MainWindowStaysHiddenUntilItMayShow) {
    CreateMain();
    EXPECT_TRUE(main.GetExStyle() & WS_EX_LAYERED);
    // The start window shows first, owned by the main window.
    EXPECT_TRUE(start().IsWindowVisible());
    EXPECT_EQ(GetWindow(start(), GW_OWNER), main.GetSafeHwnd());
    EXPECT_TRUE(start().GetExStyle() & WS_EX_LAYERED);

    main.ShowWindow(SW_SHOW);
    main.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_FALSE(main.IsWindowVisible());
    EXPECT_EQ(main.getMainVisiblity(), 0.0f);

    main.m_bMainVisible = 1;
    main.ShowWindow(SW_SHOW);
    EXPECT_TRUE(main.IsWindowVisible());
    EXPECT_EQ(main.getMainVisiblity(), 1.0f);
    main.clickedMineButton();
    EXPECT_TRUE(main.IsIconic());
}

TEST_F(WindowsTest, TrayIconIsAddedOnceAndGoesWithTheWindow) {
    CreateMain();
    main.m_bMainVisible = 1;
    main.ShowWindow(SW_SHOW);
    const HWND window = main.GetSafeHwnd();
    EXPECT_FALSE(TrayIconExists(window));

    main.clickedCloseButton();
    EXPECT_EQ(main.m_nid.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_TRUE(TrayIconExists(window));
    EXPECT_FALSE(main.IsWindowVisible());
    main.clickedCloseButton();
    main.ShowWindow(SW_SHOW);
    EXPECT_TRUE(TrayIconExists(window));  // showing the window keeps the icon

    main.DestroyWindow();
    EXPECT_FALSE(TrayIconExists(window));
}

TEST_F(WindowsTest, TheIconComesBackWhenTheNotificationAreaStartsAfresh) {
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    // As the shell announces its start: to every top-level window, shown or not.
    auto announce = [&] {
        SendMessageTimeoutW(HWND_BROADCAST, taskbarCreated, 0, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
        Pump(100);
    };
    // Explorer's restart takes every icon with it.
    auto loseIcons = [](HWND window) {
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof icon;
        icon.hWnd = window;
        icon.uID = IDR_MAINFRAME;
        Shell_NotifyIconW(NIM_DELETE, &icon);
    };
    CreateMain();
    main.m_bMainVisible = 1;
    main.ShowWindow(SW_SHOW);
    const HWND window = main.GetSafeHwnd();
    announce();
    EXPECT_FALSE(TrayIconExists(window)) << "a window that was never hidden has no icon";

    main.clickedCloseButton();
    // At the small-icon size the system asks for.
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(main.m_nid.hIcon, &info));
    BITMAP mask{};
    GetObjectW(info.hbmMask, sizeof mask, &mask);
    EXPECT_EQ(mask.bmWidth, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(mask.bmHeight, GetSystemMetrics(SM_CYSMICON) * (info.hbmColor ? 1 : 2));
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);

    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "window shown again" : "window hidden");
        if (shown) main.ShowWindow(SW_SHOW);
        loseIcons(window);
        ASSERT_FALSE(TrayIconExists(window));
        announce();
        EXPECT_TRUE(TrayIconExists(window));
        EXPECT_EQ(main.IsWindowVisible() != FALSE, shown);
        // The icon still answers.
        EXPECT_EQ(main.SendMessage(WM_TRAYNOTIFY, IDR_MAINFRAME, WM_LBUTTONDBLCLK), 0);
        EXPECT_TRUE(main.IsWindowVisible());
        main.ShowWindow(SW_HIDE);
    }

    main.DestroyWindow();
    EXPECT_FALSE(TrayIconExists(window));
}

TEST_F(WindowsTest, TrayMenuOpensOnRightButtonReleaseAndClosesAsTheUserChooses) {
    CreateMain();
    main.m_bMainVisible = 1;
    main.clickedCloseButton();
    const std::vector<std::pair<UINT, CString>> expectedItems = {
        {ID_MENU_SHOWWINDOW, L"打开/隐藏主窗口"},
        {0, L""},
        {ID_MENU_STARTGAME, L"运行游戏"},
        {0, L""},
        {ID_MENU_HOMEPAGE, L"访问主页"},
        {ID_MENU_KNOWLEDGE, L"查询资料"},
        {ID_MENU_FORUM, L"论坛交流"},
        {0, L""},
        {ID_MENU_EXIT, L"退出"},
    };

    struct Case {
        const char* name;
        WPARAM id;
        LPARAM mouse;
        std::function<void()> act;
        LRESULT result;
        bool menu;
        bool shownAfter;
    };
    const Case cases[] = {
        {"another icon", IDR_MAINFRAME + 1, WM_RBUTTONUP, nullptr, 1, false, false},
        {"right press alone", IDR_MAINFRAME, WM_RBUTTONDOWN, nullptr, 0, false, false},
        {"click outside", IDR_MAINFRAME, WM_RBUTTONUP, [] { ClickAt(1200, 950); }, 0, true, false},
        {"escape", IDR_MAINFRAME, WM_RBUTTONUP, [] { Press(VK_ESCAPE); }, 0, true, false},
        {"first item", IDR_MAINFRAME, WM_RBUTTONUP,
         [] {
             Press(VK_DOWN);
             Press(VK_RETURN);
         },
         0, true, true},
    };
    OtherWindow other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main.ShowWindow(SW_HIDE);
        // The user works in another program when the icon is clicked: the menu must take the
        // keyboard to itself.
        other.TakeForeground();
        ASSERT_EQ(GetForegroundWindow(), other.Handle());
        SetCursorPos(400, 300);
        TrayMenuSeen seen;
        EXPECT_EQ(SendTrayMessage(main, c.id, c.mouse, c.act, seen), c.result);
        EXPECT_EQ(seen.shown, c.menu);
        if (c.menu) {
            EXPECT_EQ(seen.items, expectedItems);
            EXPECT_TRUE(seen.closed);
        }
        Pump(200);
        EXPECT_EQ(main.IsWindowVisible() != FALSE, c.shownAfter);
    }

    // A double click shows the window.
    main.ShowWindow(SW_HIDE);
    EXPECT_EQ(main.SendMessage(WM_TRAYNOTIFY, IDR_MAINFRAME, WM_LBUTTONDBLCLK), 0);
    EXPECT_TRUE(main.IsWindowVisible());
}

// A queued message as a window's loop handles it: pre-translated by the framework first.
void Deliver(MSG msg) {
    if (!CWnd::WalkPreTranslate(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

HWND PageOf(HWND window) {
    auto* dialog = dynamic_cast<CDHtmlDialog*>(CWnd::FromHandlePermanent(window));
    return dialog && dialog->GetPageHost() ? dialog->GetPageHost()->GetSafeHwnd() : nullptr;
}

TEST_F(WindowsTest, EnterAndEscapeNeitherCloseTheStartWindowNorTheMainWindow) {
    CreateMain();
    main.m_bMainVisible = 1;
    main.ShowWindow(SW_SHOW);
    for (HWND window : {start().GetSafeHwnd(), main.GetSafeHwnd()}) {
        // The key goes to the page that has the focus, or to the window itself.
        for (HWND target : {PageOf(window), window}) {
            for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
                SCOPED_TRACE(testing::Message() << (window == main ? "main" : "start") << ", "
                                                << (target == window ? "window" : "page") << ", "
                                                << (key == VK_RETURN ? "Enter" : "Escape"));
                ASSERT_NE(target, nullptr);
                Deliver({target, WM_KEYDOWN, key, 1, GetTickCount(), {}});
                Deliver({target, WM_KEYUP, key, LPARAM(0xC0000001), GetTickCount(), {}});
                Pump(50);
                EXPECT_TRUE(IsWindowVisible(window));
            }
        }
    }
}

// The steps of a modal run, one at each tick of a thread timer.
std::vector<std::function<void()>>* g_modalSteps = nullptr;
size_t g_modalStep = 0;

void CALLBACK RunModalStep(HWND, UINT, UINT_PTR, DWORD) {
    if (g_modalSteps && g_modalStep < g_modalSteps->size()) (*g_modalSteps)[g_modalStep++]();
}

void PostKey(HWND target, WPARAM key) {
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, LPARAM(0xC0000001));
}

// The main window's modal run is the program's life.
TEST_F(WindowsTest, OnlyTheMenusExitTheCloseBoxAndAltF4EndTheProgram) {
    struct Exit {
        const char* name;
        std::function<void(HWND)> act;
    };
    const Exit exits[] = {
        // The command of the notification menu's "退出" (its items are checked above).
        {"menu exit", [](HWND w) { PostMessageW(w, WM_COMMAND, ID_MENU_EXIT, 0); }},
        {"close box", [](HWND w) { PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Alt+F4",
         [](HWND w) { PostMessageW(w, WM_SYSKEYDOWN, VK_F4, LPARAM(1 | (KF_ALTDOWN << 16))); }},
    };
    for (const Exit& exit : exits) {
        SCOPED_TRACE(exit.name);
        CMainDlg window;
        theApp.m_pMainWnd = &window;
        bool runningAfterKeys = false;
        bool startShownAfterKeys = false;
        std::vector<std::function<void()>> steps = {
            [&] {
                const HWND start = window.m_pZandrelDlg->GetSafeHwnd();
                for (HWND target : {start, PageOf(start), window.GetSafeHwnd(), PageOf(window)})
                    for (WPARAM key : {VK_RETURN, VK_ESCAPE})
                        PostKey(target, key);
            },
            [&] {
                runningAfterKeys = true;
                startShownAfterKeys = window.m_pZandrelDlg->IsWindowVisible();
                exit.act(window);
            },
        };
        steps.resize(steps.size() + 30, [] {});
        // An exit that did not end the run: the run ends here, with another result.
        steps.push_back([&] { window.EndDialog(-2); });
        g_modalSteps = &steps;
        g_modalStep = 0;
        const UINT_PTR timer = SetTimer(nullptr, 0, 100, RunModalStep);
        const INT_PTR result = window.DoModal();
        KillTimer(nullptr, timer);
        g_modalSteps = nullptr;
        theApp.m_pMainWnd = nullptr;

        EXPECT_TRUE(runningAfterKeys);
        EXPECT_TRUE(startShownAfterKeys);
        EXPECT_EQ(result, IDCANCEL);
    }
}

TEST_F(WindowsTest, MoveFormDragsOncePastTheDragThresholdFromThePress) {
    CreateMain();
    main.m_bMainVisible = 1;
    main.ShowWindow(SW_SHOW);
    const int cx = GetSystemMetrics(SM_CXDRAG);
    const int cy = GetSystemMetrics(SM_CYDRAG);
    struct Case {
        const char* name;
        bool pressOnPage;    // the page's window got the press of the left button
        bool releaseOnPage;  // and then its release
        bool buttonDown;     // the button is down at the mouse move
        POINT move;          // from the press
        bool drags;
    };
    const Case cases[] = {
        {"a click that moves within the threshold", true, false, true, {cx, -cy}, false},
        {"past it to the right", true, false, true, {cx + 1, 0}, true},
        {"past it upwards", true, false, true, {0, -cy - 1}, true},
        {"past it to the left and down", true, false, true, {-cx - 1, cy}, true},
        {"pressed elsewhere", false, false, true, {40, 40}, false},
        {"released on the page", true, true, true, {40, 40}, false},
        {"button up", true, false, false, {40, 40}, false},
    };
    struct Window {
        const char* name;
        CWnd* window;
        std::function<void()> moveForm;
    };
    const Window windows[] = {
        {"main", &main, [&] { main.moveForm(); }},
        {"start", &start(), [&] { start().moveForm(); }},
    };
    const auto dragPosted = [](HWND window) {
        MSG msg{};
        const bool posted =
            PeekMessageW(&msg, window, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE) != FALSE;
        return posted && msg.wParam == WPARAM(HTCAPTION);
    };
    for (const Window& w : windows) {
        const HWND page = PageOf(*w.window);
        ASSERT_NE(page, nullptr);
        POINT press{100, 120};
        ClientToScreen(page, &press);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << w.name << ": " << c.name);
            SetCursorPos(1270, 1010);  // over no window
            if (c.buttonDown) MouseButton(MOUSEEVENTF_LEFTDOWN);
            if (c.pressOnPage)
                Deliver(
                    {page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 120), GetTickCount(), {}});
            if (c.releaseOnPage)
                Deliver({page, WM_LBUTTONUP, 0, MAKELPARAM(100, 120), GetTickCount(), {}});
            SetCursorPos(press.x + c.move.x, press.y + c.move.y);
            w.moveForm();
            EXPECT_EQ(dragPosted(*w.window), c.drags);
            if (c.drags) {
                // One press, one drag at most.
                SetCursorPos(press.x + 3 * c.move.x, press.y + 3 * c.move.y);
                w.moveForm();
                EXPECT_FALSE(dragPosted(*w.window));
            }
            if (c.buttonDown) MouseButton(MOUSEEVENTF_LEFTUP);
            // The page's next mouse move, with the button up.
            w.moveForm();
            EXPECT_FALSE(dragPosted(*w.window));
        }
    }
}

TEST_F(WindowsTest, CatalogueCheckCleansUpFetchesForTheRunAndComparesVersions) {
    const CString appDir = GetAppDir();
    WriteBytes(appDir + L"\\Zandrel.old.exe", "MZ");
    CreateDirectoryW(appDir + L"\\zandrel_update", nullptr);
    WriteBytes(appDir + L"\\zandrel_update\\addons.zip", "PK");
    WriteIniString(L"Zandrel", L"Version", L"1.0.2.0");
    const char catalogue[] =
        "0^^Zandrel^^^^^^http://addons.zandrel.example/Zandrel.new.exe^^^^^^1.0.3.0||"
        "7^^Addon^^^^^^http://addons.zandrel.example/addons.zip^^Addon^^^^1.0||";
    ServeCatalogue(catalogue);
    CreateMain();

    EXPECT_EQ(start().checkUpdate(), 1.0f);
    EXPECT_EQ(GetFileAttributesW(appDir + L"\\Zandrel.old.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(appDir + L"\\zandrel_update"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(theApp.m_strPluginCatalogue == CString(catalogue));
    ASSERT_EQ(theApp.m_arrPluginVersions.GetSize(), 3);  // the empty last record is kept
    EXPECT_EQ(theApp.m_arrPluginVersions[1].m_nPluginId, 7);
    EXPECT_TRUE(start().m_strUpdateUrl == L"http://addons.zandrel.example/Zandrel.new.exe");
    EXPECT_TRUE(start().m_strLocalVersion == L"1.0.2.0");

    // Without the service: one empty record, nothing offered.
    theApp.m_arrPluginVersions.RemoveAll();
    RefusingPort nobody;
    start().m_service = {"127.0.0.1", nobody.Port()};
    EXPECT_EQ(start().checkUpdate(), 0.0f);
    ASSERT_EQ(theApp.m_arrPluginVersions.GetSize(), 1);
    EXPECT_TRUE(theApp.m_arrPluginVersions[0].m_strVersion.IsEmpty());
    EXPECT_TRUE(start().m_strUpdateUrl.IsEmpty());
    EXPECT_TRUE(theApp.m_strPluginCatalogue.IsEmpty());
}

TEST_F(WindowsTest, CatalogueCheckKeepsTheTextAsTheSettingsGiveItBack) {
    WriteIniString(L"Zandrel", L"Version", L"1.0.2.0");
    ServeCatalogue(
        "\"0^^Zandrel^^^^^^^^^^^^1.0.2.0 \r\n||"
        "7^^Addon^^^^line one\r\nline two^^^^Addon^^^^1.0\r\n\"");
    CreateMain();

    // The version that "Version" recorded is the one the catalogue offers: nothing to update.
    EXPECT_EQ(start().checkUpdate(), 0.0f);
    EXPECT_TRUE(theApp.m_strPluginCatalogue ==
                L"0^^Zandrel^^^^^^^^^^^^1.0.2.0  ||7^^Addon^^^^line one line two^^^^Addon^^^^1.0");
    ASSERT_EQ(theApp.m_arrPluginVersions.GetSize(), 2);
    EXPECT_TRUE(theApp.m_arrPluginVersions[0].m_strVersion == L"1.0.2.0");
}

TEST_F(WindowsTest, TheRecordedProgramVersionIsReadWhole) {
    // The version is the service's to choose; cut short, the recorded one would read as older
    // and the same update would be offered at every start.
    const CString version = L"1.0." + CString(L'7', 10050);
    WriteIniString(L"Zandrel", L"Version", version);
    const std::string catalogue = "0^^Zandrel^^^^^^^^^^^^" +
                                  std::string(CStringA(version).GetString()) +
                                  "||7^^Addon^^^^^^^^Addon^^^^1.0";
    ServeCatalogue(catalogue.c_str());
    CreateMain();

    EXPECT_EQ(start().checkUpdate(), 0.0f);
    EXPECT_TRUE(start().m_strLocalVersion == version);
    EXPECT_TRUE(start().getVersionStart() == version);
    EXPECT_TRUE(main.getVersionMain() == version);
}

TEST_F(WindowsTest, HandOverWithSettingsCountsHidesTheStartWindowAndShowsTheMainWindow) {
    WriteIniString(L"Zandrel", L"Version", L"1.0.2.0");
    const std::string settings = ReadBytes(GetSettingsPath());
    ServeCatalogue("0^^Zandrel^^^^^^^^^^^^1.0.2.0||1^^A^^^^^^^^A^^^^1.0");
    CreateMain();
    ASSERT_EQ(start().checkUpdate(), 0.0f);

    start().confirmUpdate(0);
    EXPECT_EQ(StartCounters(), 1u);
    EXPECT_TRUE(IsWindow(start()));  // hidden, not destroyed
    EXPECT_FALSE(start().IsWindowVisible());
    EXPECT_EQ(main.m_bMainVisible, 1);
    EXPECT_TRUE(main.IsWindowVisible());
    EXPECT_EQ(ReadBytes(GetSettingsPath()), settings);
    EXPECT_TRUE(theApp.m_bWizardPending);
}

// The wizard this thread shows, or nullptr.
CPropertySheet* FindWizard() {
    CPropertySheet* found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
            if (!sheet || !sheet->IsWindowVisible()) return TRUE;
            *reinterpret_cast<CPropertySheet**>(param) = sheet;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// What the first start showed: the settings file while the wizard was up, and whether the main
// window was hidden then. The wizard is then left with its close box.
struct FirstStartSeen {
    bool wizard = false;
    std::string settings;
    bool mainHidden = false;
};
FirstStartSeen* g_firstStart = nullptr;
CMainDlg* g_firstStartMain = nullptr;

void CALLBACK LookAtFirstStart(HWND, UINT, UINT_PTR, DWORD) {
    CPropertySheet* wizard = FindWizard();
    if (!wizard || !g_firstStart || g_firstStart->wizard) return;
    g_firstStart->wizard = true;
    g_firstStart->settings = ReadBytes(GetSettingsPath());
    g_firstStart->mainHidden = !g_firstStartMain->IsWindowVisible();
    wizard->PostMessage(WM_SYSCOMMAND, SC_CLOSE);
}

TEST_F(WindowsTest, FirstStartWritesTheFirstSettingsBeforeTheWizardShows) {
    struct Case {
        const char* catalogue;
        const wchar_t* content;
    };
    const Case cases[] = {
        {"0^^Zandrel^^^^^^^^^^^^1.0.2.0||1^^A", L"[Zandrel]\nVersion=1.0.2.0"},
        // A line break in the catalogue adds no key of its own.
        {"0^^Zandrel^^^^^^^^^^^^1.0.2.0\r\nAutoStartGame=1||1^^A",
         L"[Zandrel]\nVersion=1.0.2.0 AutoStartGame=1"},
        {"", L"[Zandrel]\nVersion="},  // no service
    };
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catalogue);
        ServeCatalogue(c.catalogue);
        CMainDlg window;
        ASSERT_TRUE(window.Create(IDD_MAIN_DIALOG));
        theApp.m_pMainWnd = &window;
        theApp.m_bWizardPending = true;
        theApp.m_arrPluginVersions.RemoveAll();
        CZandrelDlg& first = *window.m_pZandrelDlg;
        first.m_service = {"127.0.0.1", server.Port()};
        ASSERT_EQ(first.checkUpdate(), 0.0f);
        ASSERT_EQ(GetFileAttributesW(GetSettingsPath()), INVALID_FILE_ATTRIBUTES);

        FirstStartSeen seen;
        g_firstStart = &seen;
        g_firstStartMain = &window;
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, LookAtFirstStart);
        first.confirmUpdate(0);  // returns when the wizard has ended
        KillTimer(nullptr, timer);
        g_firstStart = nullptr;

        ASSERT_TRUE(seen.wizard);
        const std::wstring content(c.content);
        EXPECT_EQ(seen.settings,
                  "\xFF\xFE" + std::string(reinterpret_cast<const char*>(content.data()),
                                           content.size() * sizeof(wchar_t)));
        EXPECT_TRUE(seen.mainHidden);
        // Left unfinished: no settings stay, and the main window is closed.
        EXPECT_EQ(GetFileAttributesW(GetSettingsPath()), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(theApp.m_bWizardPending);
        EXPECT_FALSE(window.IsWindowVisible());
        window.DestroyWindow();
        theApp.m_pMainWnd = nullptr;
    }
    if (SUCCEEDED(com)) CoUninitialize();
}

TEST_F(WindowsTest, OnlyZeroAndOneGoOnAndAProgramUpdateStartsOnce) {
    WriteIniString(L"Zandrel", L"Version", L"1.0.2.0");
    // The program's address has nothing to give (404).
    ServeCatalogue(("0^^Zandrel^^^^^^" + server.Url("/Zandrel.new.exe") + "^^^^^^1.0.3.0").c_str());
    CreateMain();
    ASSERT_EQ(start().checkUpdate(), 1.0f);

    start().confirmUpdate(2);
    start().confirmUpdate(-1);
    Pump(100);
    EXPECT_EQ(StartCounters(), 0u);
    EXPECT_TRUE(start().IsWindowVisible());

    // One program update for two requests. Its download is refused: one box, then the start
    // goes on as if declined, with one hand-over.
    start().confirmUpdate(1);
    start().confirmUpdate(1);
    int boxes = 0;
    for (int i = 0; i < 300 && !main.IsWindowVisible(); ++i) {
        Pump(20);
        if (const std::optional<ShownBox> box = FindBoxOfProcess(GetCurrentProcessId())) {
            ++boxes;
            PressOk(*box);
        }
    }
    Pump(300);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(StartCounters(), 1u);
    EXPECT_FALSE(start().IsWindowVisible());
    EXPECT_TRUE(main.IsWindowVisible());
}

TEST(SingleInstance, ALockThatExistsOrMayNotBeOpenedMeansAnotherCopyRuns) {
    // Names of this test's own: a running program's lock is not touched.
    CString name, elevatedName;
    name.Format(L"ZandrelTest.Lock.%lu", GetCurrentProcessId());
    elevatedName.Format(L"ZandrelTest.ElevatedLock.%lu", GetCurrentProcessId());

    const HANDLE first = CreateMutexW(nullptr, FALSE, name);
    ASSERT_TRUE(first);
    EXPECT_FALSE(IsAnotherInstanceRunning(first, GetLastError()));
    const HANDLE second = CreateMutexW(nullptr, FALSE, name);
    EXPECT_TRUE(IsAnotherInstanceRunning(second, GetLastError()));

    // A copy running elevated made its lock with rights this process lacks; the same here with
    // a lock that denies everyone everything.
    PSECURITY_DESCRIPTOR denyAll = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &denyAll, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, denyAll, FALSE};
    const HANDLE elevated = CreateMutexW(&attributes, FALSE, elevatedName);
    LocalFree(denyAll);
    ASSERT_TRUE(elevated);
    const HANDLE refused = CreateMutexW(nullptr, FALSE, elevatedName);
    const DWORD refusal = GetLastError();
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(refusal, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsAnotherInstanceRunning(refused, refusal));

    // Any other failure: this copy runs, without a lock.
    const HANDLE unnamed = CreateMutexW(nullptr, FALSE, L"No\\Such\\Namespace");
    const DWORD failure = GetLastError();
    EXPECT_EQ(unnamed, nullptr);
    EXPECT_FALSE(IsAnotherInstanceRunning(unnamed, failure));

    for (HANDLE lock : {first, second, elevated, refused, unnamed})
        if (lock) CloseHandle(lock);
}

}  // namespace
