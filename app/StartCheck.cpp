#include "app/StartCheck.h"

#include <string_view>

bool IsNewerProgramVersion(const CString& remote, const CString& local) {
    if (local.IsEmpty()) return false;
    // wchar_t is an unsigned 16-bit unit here: the view's order is the plain code-unit order.
    const std::wstring_view r(remote.GetString(), size_t(remote.GetLength()));
    const std::wstring_view l(local.GetString(), size_t(local.GetLength()));
    return r > l;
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
