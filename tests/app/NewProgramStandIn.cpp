// The program that the program update downloads in its tests: small, so that the paced download
// is quick. Started, it takes the single-instance lock as the program does first, appends
// "<current folder>|<argument count>" as a line to "started.txt" beside itself, and holds the
// lock until the program that started it has ended, a few seconds at most: the update tests run
// the updating program in their own process, which goes on.
#include "app/ZandrelApp.h"
#include "tests/support/Lifetime.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

constexpr DWORD kHoldMs = 3000;

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

void RecordStart() {
    int count = 0;
    if (LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count)) LocalFree(args);
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    const std::wstring line = std::wstring(current) + L"|" + std::to_wstring(count - 1) + L"\r\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), bytes.data(), size, nullptr,
                        nullptr);
    const UniqueHandle file(CreateFileW((OwnFolder() + L"started.txt").c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file.IsValid()) WriteFile(file.Get(), bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const UniqueHandle lock(CreateMutexW(nullptr, FALSE, kSingleInstanceMutex));
    RecordStart();
    WaitForStarterToEnd(kHoldMs);
    return 0;
}
