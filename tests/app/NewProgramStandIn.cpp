// The program that the program update downloads in its tests: small, so that the paced download
// is quick. Started, it takes the single-instance lock as the program does first, appends
// "<current folder>|<argument count>" as a line to "started.txt" beside itself, and holds the
// lock until the program that started it has ended, a few seconds at most: the update tests run
// the updating program in their own process, which goes on.
#include "app/ZandrelApp.h"
#include "tests/support/Lifetime.h"
#include "tests/support/StartRecord.h"

#include <windows.h>

#include <shellapi.h>

namespace {

constexpr DWORD kHoldMs = 3000;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const UniqueHandle lock(CreateMutexW(nullptr, FALSE, kSingleInstanceMutex));
    int count = 0;
    if (LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count)) LocalFree(args);
    AppendStartRecord(count - 1);
    WaitForStarterToEnd(kHoldMs);
    return 0;
}
