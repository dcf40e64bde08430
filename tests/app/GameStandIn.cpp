// A stand-in for the game's programs, copied by the tests under the names they need. By its
// arguments:
//   anything else       the launcher: appends "<current folder>|<argument count>" as a line to
//                       "started.txt" beside itself, then ends
//   --idle <event>      a game client or login launcher: sets the named event once it runs, then
//                       waits to be ended
//   --stubborn <event>  a login launcher that cannot be ended: first denies every process the
//                       right to end it (as if it ran with rights the program lacks), then as
//                       --idle
// Whatever happens to the tests, a stand-in ends by itself after a minute.
#include "tests/support/StartRecord.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <string>

namespace {

constexpr DWORD kLifetimeMs = 60000;

bool DenyTermination() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Everyone: terminate denied, everything else allowed.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(D;;0x0001;;;WD)(A;;0x1fffff;;;WD)", SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    const bool denied =
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
        SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return denied;
}

int Idle(const wchar_t* readyEvent) {
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyEvent);
    if (!ready) return 1;
    SetEvent(ready);
    CloseHandle(ready);
    Sleep(kLifetimeMs);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return 1;
    const std::wstring mode = count > 1 ? args[1] : L"";
    int result = 1;
    if (count == 3 && mode == L"--idle")
        result = Idle(args[2]);
    else if (count == 3 && mode == L"--stubborn")
        result = DenyTermination() ? Idle(args[2]) : 1;
    else
        result = AppendStartRecord(count - 1) ? 0 : 1;
    LocalFree(args);
    return result;
}
