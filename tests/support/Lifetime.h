// A helper program that the tests start ends itself after a while, whatever state a failed test
// left it in, so that no test run leaves a process behind under Wine.
#pragma once

#include <windows.h>

inline void EndProcessAfter(DWORD ms) {
    const HANDLE thread = ::CreateThread(
        nullptr, 0,
        [](LPVOID param) -> DWORD {
            Sleep(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(param)));
            ExitProcess(3);
        },
        reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(ms)), 0, nullptr);
    if (thread) CloseHandle(thread);
}
