#include "app/GameStart.h"

#include "app/TipDlg.h"
#include "core/GameFacts.h"
#include "core/Settings.h"
#include "framework/base/Handle.h"

#include <shellapi.h>
#include <tlhelp32.h>

namespace {

constexpr wchar_t kBoxCaption[] = L"提示";
constexpr wchar_t kClientLoggingInText[] =
    L"只有已开启的所有游戏客户端登陆成功后，才能新开一个游戏客户端";
constexpr wchar_t kLoginWillNotEndText[] =
    L"无法关闭游戏的登录程序，本次未启动游戏。请关闭登录程序后再试。";
constexpr wchar_t kCannotCheckText[] = L"无法读取正在运行的程序，本次未启动游戏。";

// A login launcher may take a moment to leave the process list once ended; one that is still
// there after this long will not go (it runs with rights that the program lacks).
constexpr ULONGLONG kLoginEndBoundMs = 3000;
constexpr DWORD kLoginRecheckMs = 50;

// Calls visit with every entry of a fresh snapshot of the process list; false when the
// snapshot cannot be taken.
template <typename Visit>
bool ForEachProcess(Visit visit) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid()) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry))
        visit(entry);
    return true;
}

void ShowBox(IGameStartHost& host, LPCWSTR text) {
    MessageBoxW(host.BoxOwner(), text, kBoxCaption, MB_OK);
}

// Under the switch: true when another client may start now. Otherwise the user has been told
// why not.
bool MakeRoomForAnotherClient(IGameStartHost& host) {
    const int clients = CountProcessesByName(game::kClientProcessName);
    host.SetGameProcessCount(clients);
    int logins = CountProcessesByName(game::kLoginProcessName);
    if (clients < 0 || logins < 0) {
        ShowBox(host, kCannotCheckText);
        return false;
    }
    // More login launchers than clients: one of the clients is still logging in.
    if (logins > clients) {
        ShowBox(host, kClientLoggingInText);
        return false;
    }
    const ULONGLONG deadline = GetTickCount64() + kLoginEndBoundMs;
    while (logins != 0) {
        KillLoginProcesses();
        logins = CountProcessesByName(game::kLoginProcessName);
        if (logins == 0) break;
        if (logins < 0) {
            ShowBox(host, kCannotCheckText);
            return false;
        }
        if (GetTickCount64() >= deadline) {
            ShowBox(host, kLoginWillNotEndText);
            return false;
        }
        Sleep(kLoginRecheckMs);
    }
    return true;
}

// The launcher's own folder: launchers and patchers open their files relative to where they
// are. Empty for a path that names no folder.
CString LauncherFolder(const CString& launcher) {
    CString folder = FolderOfPath(launcher);
    // "C:" alone would be the drive's current folder, not its root.
    if (folder.GetLength() == 2 && folder[1] == L':') folder += L'\\';
    return folder;
}

}  // namespace

int CountProcessesByName(LPCWSTR name) {
    int count = 0;
    const bool listed = ForEachProcess([&](const PROCESSENTRY32W& entry) {
        if (lstrcmpW(entry.szExeFile, name) == 0) ++count;
    });
    return listed ? count : -1;
}

void KillLoginProcesses() {
    ForEachProcess([](const PROCESSENTRY32W& entry) {
        if (lstrcmpW(entry.szExeFile, game::kLoginProcessName) != 0) return;
        UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (process.IsValid()) TerminateProcess(process.Get(), 0);
    });
}

bool StartGame(IGameStartHost& host) {
    CString launcher;
    ReadIniString(settings::kSectionPath, settings::kKeyCustomPath, launcher);
    if (host.MultiClient() != 0 && !MakeRoomForAnotherClient(host)) return false;

    // The launcher's default action, in its own folder; nothing waits for it.
    const CString folder = LauncherFolder(launcher);
    const HINSTANCE shell =
        ShellExecuteW(nullptr, nullptr, launcher, nullptr,
                      folder.IsEmpty() ? nullptr : folder.GetString(), SW_SHOWNORMAL);
    host.HideIntoTray();

    // The service's statistics read the counter as the setting's, not as the request's.
    CString autoStart;
    ReadIniString(settings::kSectionZandrel, settings::kKeyAutoStartGame, autoStart);
    SavePluginStatics(host.CounterService(),
                      autoStart == L"1" ? L"AutoStartCount" : L"ManualStartCount");
    // The shell answers more than 32 when it started the launcher.
    return reinterpret_cast<INT_PTR>(shell) > 32;
}

int OpenSwitch(int& multiClient) {
    CTipDlg notice;
    // Only a confirmation turns it on: a notice that could not be shown (-1) was not read.
    if (notice.DoModal() != IDOK) return 0;
    multiClient = 1;
    return 1;
}

void CloseSwitch(int& multiClient) { multiClient = 0; }

void GameStartsDuringRun::RunBegins() {
    std::lock_guard lock(m_lock);
    m_launchedDuringRun = false;
}

void GameStartsDuringRun::UserStart(const std::function<bool()>& start) {
    {
        std::lock_guard lock(m_lock);
        ++m_userStartsUnderWay;
    }
    bool launched = false;
    try {
        launched = start();
    } catch (...) {
        // Settled all the same: a run's end that waits must not wait for ever.
        Settle(false);
        throw;
    }
    Settle(launched);
}

void GameStartsDuringRun::Settle(bool launched) {
    {
        std::lock_guard lock(m_lock);
        --m_userStartsUnderWay;
        if (launched) m_launchedDuringRun = true;
    }
    m_settled.notify_all();
}

void GameStartsDuringRun::RunEndStart(const std::function<bool()>& start) {
    {
        std::unique_lock lock(m_lock);
        m_settled.wait(lock, [this] { return m_userStartsUnderWay == 0 || m_stopped; });
        if (m_stopped || m_launchedDuringRun) return;
    }
    start();
}

void GameStartsDuringRun::Stop() {
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
    }
    m_settled.notify_all();
}
