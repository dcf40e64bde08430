// The game start under Wine: real processes of a stand-in program under the game's names, the
// real shell start of a stand-in launcher, real boxes closed as a user closes them, and the start
// counter sent to a loopback service.
#include "app/GameStart.h"
#include "core/Settings.h"
#include "framework/windows/Wnd.h"
#include "tests/app/BoxesOfProcess.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Printers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t kClient[] = L"quorvath.exe";
constexpr wchar_t kLogin[] = L"qzklogin.exe";
constexpr wchar_t kStandIn[] = L"game_stand_in.exe";
// A value no process count takes, so a row can check that SetGameProcessCount was never called.
constexpr int kUnset = -7;

// Pictures of what the user saw, kept in the build tree.
CString PicturePath(const wchar_t* name) {
    // A failure because the folder already exists is ignored.
    const CString folder = GetAppDir() + L"\\pictures";
    CreateDirectoryW(folder, nullptr);
    return folder + L"\\" + name + L".bmp";
}

// The whole screen as a 24-bit bitmap file.
void SaveScreen(const CString& path) {
    // The screen is copied into a compatible bitmap, which is deselected again before GetDIBits
    // reads it as bottom-up 24-bit rows (biHeight is positive).
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    // Each row is padded to a multiple of 4 bytes: a width of 1366 needs 4098 bytes and is stored
    // in 4100.
    const DWORD stride = (DWORD(width) * 3 + 3) & ~3u;
    std::string pixels(size_t(stride) * size_t(height), '\0');
    GetDIBits(memory, bitmap, 0, UINT(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // With 24-bit pixels there is no colour table, so the pixels follow the two headers directly.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = DWORD(file.bfOffBits + pixels.size());
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    WriteBytes(path, bytes + pixels);
}

// A visible dialog-class window of this process with that caption.
HWND FindShownDialog(const wchar_t* caption) {
    struct Search {
        const wchar_t* caption;
        HWND found;
    } search{caption, nullptr};
    EnumWindows(
        [](HWND hWnd, LPARAM param) -> BOOL {
            auto* search = reinterpret_cast<Search*>(param);
            DWORD process = 0;
            GetWindowThreadProcessId(hWnd, &process);
            wchar_t className[16] = {};
            GetClassNameW(hWnd, className, 16);
            wchar_t text[128] = {};
            GetWindowTextW(hWnd, text, 128);
            // Only a visible dialog-class window of this process whose caption matches exactly
            // counts; returning FALSE stops the enumeration at the first match.
            if (process != GetCurrentProcessId() || lstrcmpW(className, L"#32770") != 0 ||
                !IsWindowVisible(hWnd) || lstrcmpW(text, search->caption) != 0)
                return TRUE;
            search->found = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What a box showed, and when.
struct WatchedBox {
    bool shown = false;
    CString caption;
    CString text;
    HWND owner = nullptr;
    DWORD thread = 0;
    ULONGLONG afterMs = 0;  // since the watch began
};

// Watches from a thread of its own for a message box of this process until Stop(); keeps a
// picture of the screen, then presses the box's OK button. When no box has come after a while,
// runs late once (so that a start waiting without end can be freed, and the test report).
class BoxWatch {
public:
    // Members are initialised in declaration order and m_thread comes last, so Run starts only
    // after m_start, m_late, m_stop and m_box are ready; the picture path is captured by value for
    // the other thread.
    explicit BoxWatch(CString picture, std::function<void()> late = nullptr)
        : m_start(GetTickCount64()),
          m_late(std::move(late)),
          m_thread([this, picture] { Run(picture); }) {}
    ~BoxWatch() { Stop(); }
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

    // Can be called again, as the destructor does, because the thread is no longer joinable after
    // the join; m_box is read only after the join, so the watch thread no longer writes it.
    const WatchedBox& Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_box;
    }

private:
    void Run(const CString& picture) {
        while (!m_stop) {
            // The first box found is recorded, photographed and answered, and the watch ends;
            // posting the click keeps this thread from waiting on the box's thread.
            if (const std::optional<ShownBox> box = FindBoxOfProcess(GetCurrentProcessId())) {
                m_box.shown = true;
                m_box.afterMs = GetTickCount64() - m_start;
                m_box.caption = box->caption;
                m_box.text = box->text;
                // The owner and thread are kept so a test can check that the box belongs to its
                // main window and was shown by the thread that ran the start.
                m_box.owner = GetWindow(box->window, GW_OWNER);
                m_box.thread = GetWindowThreadProcessId(box->window, nullptr);
                Sleep(200);  // lets the box paint itself for the picture
                SaveScreen(picture);
                PostMessageW(GetDlgItem(box->window, IDOK), BM_CLICK, 0, 0);
                return;
            }
            // After 15 s without a box, late runs once on the watch thread; clearing it keeps it
            // from running again.
            if (m_late && GetTickCount64() - m_start > 15000) {
                m_late();
                m_late = nullptr;
            }
            Sleep(10);
        }
    }

    const ULONGLONG m_start;
    std::function<void()> m_late;
    std::atomic<bool> m_stop{false};
    WatchedBox m_box;
    std::thread m_thread;
};

// Runs work on a thread of its own, as the add-on update worker runs a start, while this thread
// goes on serving its windows' messages.
DWORD RunOnWorker(const std::function<void()>& work) {
    DWORD workerId = 0;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        work();
        SetEvent(done);
    });
    while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    worker.join();
    CloseHandle(done);
    return workerId;
}

// The handle is not owned here; the StandIns that started the process closes it.
struct Process {
    HANDLE handle;
    bool Running() const { return WaitForSingleObject(handle, 0) == WAIT_TIMEOUT; }
    // Waits a little for the end; the exit code, or STILL_ACTIVE.
    DWORD ExitCode() const {
        // When the process has not ended within 5 s, the code stays STILL_ACTIVE.
        WaitForSingleObject(handle, 5000);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(handle, &code);
        return code;
    }
};

// Processes of the stand-in program under the names a test needs, each from a folder of its own
// (so that names differing only in letter case can run side by side); ended with the object.
class StandIns {
public:
    StandIns() = default;
    // The test's handles come from CreateProcessW, and access is checked when a handle is opened,
    // so TerminateProcess works here even on a process that later denied termination to everyone.
    ~StandIns() {
        for (HANDLE process : m_processes) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // Starts one ("--idle", or "--stubborn": it cannot be ended) and waits until it runs.
    Process Start(const wchar_t* name, const wchar_t* mode = L"--idle") {
        CString folder;
        folder.Format(L"%s\\%d", m_folder.Path().GetString(), int(m_processes.size()));
        CreateDirectoryW(folder, nullptr);
        const CString path = folder + L"\\" + name;
        EXPECT_TRUE(CopyFileW(GetAppDir() + L"\\" + kStandIn, path, FALSE));

        CString eventName;
        eventName.Format(L"zandrel-stand-in-%lu-%d", GetCurrentProcessId(),
                         int(m_processes.size()));
        // The manual-reset event exists before the child starts, so the child's OpenEventW finds
        // it.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName);
        std::wstring command = L"\"" + path.str() + L"\" " + mode + L" " + eventName.str();
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(path, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info)) {
            ADD_FAILURE() << "cannot start a stand-in";
            CloseHandle(ready);
            return Process{nullptr};
        }
        CloseHandle(info.hThread);
        m_processes.push_back(info.hProcess);
        // Waiting on the process as well keeps a child that exits early from making the test wait
        // the full 10 s; an exit, like a timeout, fails the expectation, but the handle stays in
        // m_processes.
        HANDLE waits[] = {ready, info.hProcess};
        EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, 10000), WAIT_OBJECT_0)
            << "the stand-in did not get going";
        CloseHandle(ready);
        return Process{info.hProcess};
    }

private:
    TempFolder m_folder{L"standins"};
    std::vector<HANDLE> m_processes;
};

// The stand-in launcher, which records every start in "started.txt" beside itself.
class Launcher {
public:
    // The copy carries the launcher's name, and Path is what the tests write into the settings as
    // the custom path.
    Launcher() { EXPECT_TRUE(CopyFileW(GetAppDir() + L"\\" + kStandIn, Path(), FALSE)); }
    CString Path() const { return m_folder / L"quorvathpatchchinese.exe"; }
    std::string Folder() const { return WideToMultiByte(m_folder.Path(), CP_UTF8).str(); }

    // The starts recorded after the first known ("<current folder>|<argument count>"), once
    // there is one or waitMs have passed.
    std::vector<std::string> StartsSince(size_t known, DWORD waitMs) const {
        // Polls the file every 50 ms, and with a wait of 0 reads it once. Only lines ended by CRLF
        // are counted, so a line still being written is not. Example: known 1 and two recorded
        // lines returns the second; fewer lines than known returns none.
        const ULONGLONG deadline = GetTickCount64() + waitMs;
        for (;;) {
            const std::string record = ReadBytes(m_folder / L"started.txt");
            std::vector<std::string> lines;
            for (size_t at = 0, end; (end = record.find("\r\n", at)) != std::string::npos;
                 at = end + 2)
                lines.push_back(record.substr(at, end - at));
            if (lines.size() > known || GetTickCount64() >= deadline)
                return std::vector<std::string>(lines.begin() + std::min(known, lines.size()),
                                                lines.end());
            Sleep(50);
        }
    }

private:
    TempFolder m_folder{L"launcher"};
};

// The main window as a start sees it: a real, visible window.
class TestHost final : public IGameStartHost {
public:
    // The window is created visible so that Visible can show whether HideIntoTray ran.
    TestHost(unsigned short port, int multiClient) : m_port(port), m_multiClient(multiClient) {
        EXPECT_TRUE(m_window.CreateEx(0, L"Zandrel", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      RECT{40, 40, 440, 340}, nullptr, 0));
    }
    HWND BoxOwner() override { return m_window.m_hWnd; }
    int MultiClient() override { return m_multiClient; }
    void SetGameProcessCount(int count) override { gameProcessCount = count; }
    void HideIntoTray() override {
        ++hides;
        ::ShowWindow(m_window.m_hWnd, SW_HIDE);
    }
    // Sends the start counter to the loopback service's port.
    ServiceEndpoint CounterService() override { return {"127.0.0.1", m_port}; }
    bool Visible() const { return IsWindowVisible(m_window.m_hWnd) != FALSE; }

    int gameProcessCount = kUnset;
    std::atomic<int> hides{0};

private:
    unsigned short m_port;
    int m_multiClient;
    CWnd m_window;
};

// The targets of the requests the service received after the first known.
std::vector<std::string> CounterRequestsSince(const LoopbackHttpServer& service, size_t known) {
    std::vector<std::string> targets;
    for (const RecordedRequest& request : service.Requests())
        targets.push_back(request.target);
    // The min keeps the erase in range when fewer requests have arrived than known.
    targets.erase(targets.begin(), targets.begin() + std::min(known, targets.size()));
    return targets;
}

std::string CurrentFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    return WideToMultiByte(folder, CP_UTF8).str();
}

class GameStartTest : public ::testing::Test {
protected:
    // The settings file is deleted before and after each test, so none starts from an earlier
    // test's settings.
    void SetUp() override { DeleteFileW(GetSettingsPath()); }
    void TearDown() override { DeleteFileW(GetSettingsPath()); }

    LoopbackHttpServer service;
    Launcher launcher;
};

// started means StartGame returned true; refused and loginWillNotEnd each show a box with its own
// text.
enum class Outcome { started, refused, loginWillNotEnd };

TEST_F(GameStartTest, TheMultiClientRuleDecidesWhetherTheLauncherStarts) {
    const struct {
        const char* name;
        int multiClient;
        int clients;           // "quorvath.exe"
        int upperCaseClients;  // "QUORVATH.EXE"
        int logins;            // "qzklogin.exe"
        bool stubbornLogin;    // the login launcher cannot be ended
        bool fromWorker;       // the update worker starts the game
        Outcome outcome;
        bool loginsEnded;
        int countedClients;
    } rows[] = {
        {"switch off: nothing is counted or ended", 0, 1, 0, 2, false, false, Outcome::started,
         false, kUnset},
        {"switch on, nothing runs", 1, 0, 0, 0, false, false, Outcome::started, false, 0},
        {"one client, one login launcher", 1, 1, 0, 1, false, false, Outcome::started, true, 1},
        {"two clients, one login launcher", 1, 2, 0, 1, false, false, Outcome::started, true, 2},
        {"a client is still logging in", 1, 0, 0, 1, false, false, Outcome::refused, false, 0},
        {"a client is still logging in, start from the update worker", 1, 0, 0, 1, false, true,
         Outcome::refused, false, 0},
        {"QUORVATH.EXE is not the game", 1, 0, 1, 1, false, false, Outcome::refused, false, 0},
        {"a login launcher that cannot be ended", 1, 1, 0, 1, true, false, Outcome::loginWillNotEnd,
         false, 1},
    };
    // The launcher path is set once for all rows; each row makes its own processes, host and
    // watch.
    WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, launcher.Path());
    // Where the launcher starts is seen only when that is not where the program runs.
    ASSERT_NE(launcher.Folder(), CurrentFolder());
    int picture = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StandIns standIns;
        std::vector<Process> clients, logins;
        for (int i = 0; i < row.clients; ++i)
            clients.push_back(standIns.Start(kClient));
        for (int i = 0; i < row.upperCaseClients; ++i)
            clients.push_back(standIns.Start(L"QUORVATH.EXE"));
        for (int i = 0; i < row.logins; ++i)
            logins.push_back(standIns.Start(kLogin, row.stubbornLogin ? L"--stubborn" : L"--idle"));
        const size_t requestsBefore = service.Requests().size();
        // A wait of 0 reads the record once, giving the count of starts before this row.
        const size_t startsBefore = launcher.StartsSince(0, 0).size();

        TestHost host(service.Port(), row.multiClient);
        CString pictureName;
        pictureName.Format(L"start-%d", ++picture);
        // A login launcher that cannot be ended must not hold the start for ever: should it,
        // the test ends it after a while.
        BoxWatch watch(PicturePath(pictureName), [&] {
            // Ends the login processes through the test's own handles, which still have terminate
            // rights, so a start that keeps waiting on them can return.
            for (const Process& login : logins)
                TerminateProcess(login.handle, 1);
        });
        // Stays this thread unless the row starts from the worker; the box must come from
        // whichever thread called StartGame.
        DWORD startThread = GetCurrentThreadId();
        bool started = false;
        if (row.fromWorker)
            startThread = RunOnWorker([&] { started = StartGame(host); });
        else
            started = StartGame(host);
        // The watch stops only after StartGame has returned, so a box shown during the start has
        // been recorded by then.
        const WatchedBox box = watch.Stop();
        EXPECT_EQ(started, row.outcome == Outcome::started);

        const std::vector<std::string> requests = CounterRequestsSince(service, requestsBefore);
        // With the switch off the count stays kUnset; an upper-case name is not counted, so the
        // row with one upper-case client expects 0.
        EXPECT_EQ(host.gameProcessCount, row.countedClients);
        for (const Process& client : clients)
            EXPECT_TRUE(client.Running());
        for (const Process& login : logins) {
            // An ended login process must report exit code 0 within the 5 s ExitCode waits.
            if (row.loginsEnded)
                EXPECT_EQ(login.ExitCode(), 0u);
            else
                EXPECT_TRUE(login.Running());
        }

        if (row.outcome == Outcome::started) {
            EXPECT_FALSE(box.shown) << "box: " << WideToMultiByte(box.text, CP_UTF8).str();
            // Started once, with no arguments, in its own folder.
            EXPECT_EQ(launcher.StartsSince(startsBefore, 10000),
                      std::vector<std::string>{launcher.Folder() + "|0"});
            // The main window is hidden exactly once, and stays hidden.
            EXPECT_EQ(host.hides, 1);
            EXPECT_FALSE(host.Visible());
            // Exactly one counter request, the manual one, because the settings hold no
            // AutoStartGame value.
            EXPECT_EQ(requests,
                      std::vector<std::string>{"/api/SavePluginStatics/ManualStartCount/1"});
            continue;
        }

        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.caption, CString(L"提示"));
        EXPECT_EQ(box.text,
                  CString(row.outcome == Outcome::refused
                              ? L"只有已开启的所有游戏客户端登陆成功后，才能新开一个游戏客户端"
                              : L"无法关闭游戏的登录程序，本次未启动游戏。请关闭登录程序后再试。"));
        EXPECT_EQ(box.owner, host.BoxOwner());
        EXPECT_EQ(box.thread, startThread);
        // The box must come between 2.5 s and 10 s after the watch began, well before the watch's
        // 15 s late callback would end the logins.
        if (row.outcome == Outcome::loginWillNotEnd) {
            // It kept trying for a while, and then gave up.
            EXPECT_GE(box.afterMs, 2500u);
            EXPECT_LT(box.afterMs, 10000u);
        }
        // A start that shows a box leaves the window visible, sends no counter request and starts
        // no launcher within 1.5 s.
        EXPECT_EQ(host.hides, 0);
        EXPECT_TRUE(host.Visible());
        EXPECT_EQ(requests, std::vector<std::string>{});
        EXPECT_EQ(launcher.StartsSince(startsBefore, 1500), std::vector<std::string>{});
    }
}

// Only the exact value "1" gives the automatic counter; "0", an empty value, no value and "11" all
// give the manual one.
TEST_F(GameStartTest, TheCounterIsAutoStartCountOnlyWhenAutoStartGameIsExactlyOne) {
    const struct {
        const wchar_t* autoStartGame;  // nullptr: not in the settings
        const char* counter;
    } rows[] = {
        {L"1", "/api/SavePluginStatics/AutoStartCount/1"},
        {L"0", "/api/SavePluginStatics/ManualStartCount/1"},
        {L"", "/api/SavePluginStatics/ManualStartCount/1"},
        {nullptr, "/api/SavePluginStatics/ManualStartCount/1"},
        {L"11", "/api/SavePluginStatics/ManualStartCount/1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.counter);
        // The settings file is made again for each row, so the previous row's AutoStartGame value
        // does not carry over.
        DeleteFileW(GetSettingsPath());
        WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, launcher.Path());
        if (row.autoStartGame)
            WriteIniString(settings::kSectionZandrel, settings::kKeyAutoStartGame,
                           row.autoStartGame);
        const size_t before = service.Requests().size();
        // A multi-client value of 0 keeps the game-process rule out of this test.
        TestHost host(service.Port(), 0);
        EXPECT_TRUE(StartGame(host));
        EXPECT_EQ(CounterRequestsSince(service, before), std::vector<std::string>{row.counter});
    }
}

// Covers no launcher path in the settings and a path to a missing file; neither may show a box.
TEST_F(GameStartTest, ALauncherThatCannotStartFailsSilently) {
    const struct {
        const char* name;
        const wchar_t* customPath;  // nullptr: not in the settings
    } rows[] = {
        {"no launcher path", nullptr},
        {"no such file", L"C:\\nowhere\\quorvathpatchchinese.exe"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteFileW(GetSettingsPath());
        if (row.customPath)
            WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, row.customPath);
        const size_t before = service.Requests().size();
        TestHost host(service.Port(), 0);
        BoxWatch watch(PicturePath(L"no-launcher"));
        // It hides and counts all the same, but no launcher was started.
        EXPECT_FALSE(StartGame(host));
        EXPECT_FALSE(watch.Stop().shown);
        EXPECT_EQ(host.hides, 1);
        EXPECT_EQ(CounterRequestsSince(service, before),
                  std::vector<std::string>{"/api/SavePluginStatics/ManualStartCount/1"});
    }
}

// OpenSwitch shows the notice modally on this thread while another thread finds and closes it;
// only OK answers 1 and turns the switch on.
TEST(MultiClientSwitch, TheNoticeTurnsItOnOnlyWhenConfirmed) {
    const struct {
        const char* name;
        std::function<void(HWND)> close;
        int answer;
    } rows[] = {
        {"OK", [](HWND notice) { PostMessageW(GetDlgItem(notice, IDOK), BM_CLICK, 0, 0); }, 1},
        {"Cancel", [](HWND notice) { PostMessageW(GetDlgItem(notice, IDCANCEL), BM_CLICK, 0, 0); },
         0},
        {"Escape",
         [](HWND notice) {
             GUITHREADINFO thread{};
             thread.cbSize = sizeof(thread);
             GetGUIThreadInfo(GetWindowThreadProcessId(notice, nullptr), &thread);
             // Falls back to the notice itself when its thread reports no focused window.
             HWND focus = thread.hwndFocus ? thread.hwndFocus : notice;
             PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0);
             PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0000001);
         },
         0},
        {"close box", [](HWND notice) { PostMessageW(notice, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
    };
    bool pictured = false;
    // The user thread is joined before the next row, so pictured is never read and written by two
    // threads at once.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<bool> seen{false};
        std::thread user([&] {
            HWND notice = nullptr;
            // Looks for the notice for up to 1000 tries of 10 ms, about 10 s.
            for (int i = 0; i < 1000 && !notice; ++i, Sleep(10))
                notice = FindShownDialog(L"体验游戏多开");
            if (!notice) return;
            seen = true;
            // Gives the notice time to paint before its picture is taken.
            Sleep(200);
            if (!pictured) SaveScreen(PicturePath(L"multi-client-notice"));
            pictured = true;
            row.close(notice);
        });
        int multiClient = 0;
        EXPECT_EQ(OpenSwitch(multiClient), row.answer);
        user.join();
        EXPECT_TRUE(seen);
        EXPECT_EQ(multiClient, row.answer);
        // CloseSwitch must set the value back to 0.
        if (multiClient) {
            CloseSwitch(multiClient);
            EXPECT_EQ(multiClient, 0);
        }
    }
}

// A CBT hook that returns nonzero for HCBT_CREATEWND cancels every window creation on this thread,
// so the notice cannot appear.
TEST(MultiClientSwitch, ANoticeThatCannotBeShownLeavesItOff) {
    // Every window this thread would create is refused, so the notice's run answers -1.
    const HHOOK refuse = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            return code == HCBT_CREATEWND ? 1 : CallNextHookEx(nullptr, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_TRUE(refuse);
    int multiClient = 0;
    const int answer = OpenSwitch(multiClient);
    // Removed right after the call, before any check, so later windows on this thread are not
    // refused.
    UnhookWindowsHookEx(refuse);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(multiClient, 0);
}

// RunEndStart calls its start only when no start of the user's between RunBegins and the run's end
// returned true, and Stop has not been called. A user start that throws counts as starting
// nothing, the exception still reaches the caller, and a start before RunBegins is not counted.
TEST(GameStartsDuringRun, TheRunsStartStandsBackOnlyForALauncherTheUserStartedDuringTheRun) {
    const struct {
        const char* name;
        std::function<void(GameStartsDuringRun&)> before;  // what happens before the run's end
        bool runStarts;
    } rows[] = {
        {"no start of the user's", [](GameStartsDuringRun& starts) { starts.RunBegins(); }, true},
        {"the user started a launcher",
         [](GameStartsDuringRun& starts) {
             starts.RunBegins();
             starts.UserStart([] { return true; });
         },
         false},
        // Refused under the multi-client rule, or no launcher there.
        {"the user's start started none",
         [](GameStartsDuringRun& starts) {
             starts.RunBegins();
             starts.UserStart([] { return false; });
         },
         true},
        {"the user's start raised",
         [](GameStartsDuringRun& starts) {
             starts.RunBegins();
             EXPECT_THROW(starts.UserStart([]() -> bool { throw std::bad_alloc(); }),
                          std::bad_alloc);
         },
         true},
        {"the user started a launcher before the run",
         [](GameStartsDuringRun& starts) {
             starts.UserStart([] { return true; });
             starts.RunBegins();
         },
         true},
        {"the program is ending",
         [](GameStartsDuringRun& starts) {
             starts.RunBegins();
             starts.Stop();
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GameStartsDuringRun starts;
        row.before(starts);
        int runStarts = 0;
        starts.RunEndStart([&] {
            ++runStarts;
            return true;
        });
        EXPECT_EQ(runStarts, row.runStarts ? 1 : 0);
    }
}

// The user's start is held open by a promise on its own thread, while the run's end runs on
// another thread and must block until that start ends or Stop is called.
TEST(GameStartsDuringRun, TheRunsEndWaitsForAStartOfTheUsersUnderWay) {
    const struct {
        const char* name;
        bool userLaunches;  // false: the user's start ends refused
        bool programEnds;   // the program ends while the user's start is under way
        bool runStarts;
    } rows[] = {
        {"the user's start started a launcher", true, false, false},
        {"the user's start was refused", false, false, true},
        {"the program ends meanwhile", false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GameStartsDuringRun starts;
        starts.RunBegins();
        std::promise<void> userStartBegun;
        std::promise<bool> userStartEnds;
        std::thread user([&] {
            starts.UserStart([&] {
                userStartBegun.set_value();
                // A refusal box open, or login launchers being ended.
                return userStartEnds.get_future().get();
            });
        });
        // Waiting here makes sure the user's start is under way before the run's end begins.
        userStartBegun.get_future().wait();

        std::atomic<int> runStarts{0};
        std::atomic<bool> runEndDone{false};
        std::thread run([&] {
            starts.RunEndStart([&] {
                ++runStarts;
                return true;
            });
            runEndDone = true;
        });
        // 300 ms gives an end that did not wait time to finish, so the next check would see it.
        Sleep(300);
        EXPECT_FALSE(runEndDone) << "the run's end did not wait for the user's start";
        if (row.programEnds) {
            // Stop must free the waiting run's end without its start, even though the user's start
            // has not finished.
            starts.Stop();
            run.join();
            EXPECT_EQ(runStarts, 0);
        }
        userStartEnds.set_value(row.userLaunches);
        user.join();
        // In the row where the program ends, the run thread was already joined.
        if (run.joinable()) run.join();
        EXPECT_EQ(runStarts, row.runStarts ? 1 : 0);
    }
}

}  // namespace
