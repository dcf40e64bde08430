// Keeps a "qzklogin.exe" running: starts the one beside itself and starts it again at once
// whenever it ends, until its own lifetime runs out; then it ends the last one too. It stands
// for a login process that cannot be ended.
//
//   qzklogin-keeper.exe [--lifetime <seconds>]
#include "StandIn.h"

namespace {

constexpr int kCannotStart = 3;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    std::optional<unsigned> lifetime = standin::LifetimeSeconds(standin::Arguments());
    if (!lifetime) return standin::kBadArguments;

    const std::wstring login = standin::FolderOf(standin::ModulePath()) + L"qzklogin.exe";
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(*lifetime) * 1000;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        const DWORD remaining = DWORD(deadline - now);
        // The child's own lifetime is bounded as well, in case the keeper is ended first.
        std::wstring commandLine =
            L"\"" + login + L"\" --lifetime " + std::to_wstring((remaining + 999) / 1000);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started = {};
        if (!CreateProcessW(login.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &started))
            return kCannotStart;
        standin::UniqueHandle process(started.hProcess);
        standin::UniqueHandle thread(started.hThread);

        if (WaitForSingleObject(process.Get(), remaining) == WAIT_TIMEOUT) {
            TerminateProcess(process.Get(), 0);
            WaitForSingleObject(process.Get(), 5000);
            break;
        }
    }
    return 0;
}
