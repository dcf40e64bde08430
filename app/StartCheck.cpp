#include "app/StartCheck.h"

#include "core/UpdateCheck.h"

bool IsNewerProgramVersion(const CString& remote, const CString& local) {
    // Without a recorded version nothing is offered; otherwise the add-ons' version order.
    return !local.IsEmpty() && IsNewerVersion(remote, local);
}

bool DeleteOldProgram(const CString& path, DWORD boundMs) {
    constexpr DWORD kPauseMs = 100;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (DeleteFileW(path)) return true;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        if (GetTickCount64() - start >= boundMs) return false;
        Sleep(kPauseMs);
    }
}
