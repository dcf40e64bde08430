// A helper program that the tests start ends itself after a while, whatever state a failed test
// left it in, so that no test run leaves a process behind under Wine.
#pragma once

#include "framework/base/Handle.h"

#include <windows.h>

#include <tlhelp32.h>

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

// Waits until the process that started this one has ended, ms at most.
inline void WaitForStarterToEnd(DWORD ms) {
    DWORD starter = 0;
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot.IsValid() && Process32FirstW(snapshot.Get(), &entry);
         more && !starter; more = Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) starter = entry.th32ParentProcessID;
    }
    if (!starter) return;
    const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, starter));
    if (process.IsValid()) WaitForSingleObject(process.Get(), ms);
}
