#include "app/StartCheck.h"

#include "core/Settings.h"
#include "core/UpdateCheck.h"
#include "framework/base/Handle.h"
#include "framework/base/Module.h"

namespace {

// Created and removed again at every start.
constexpr wchar_t kWriteProbe[] = L"Zandrel.write-test.tmp";
constexpr wchar_t kFolderNotWritable[] =
    L"Zandrel 无法在自己所在的文件夹中保存文件：\n%s\n\n"
    L"设置、插件更新和程序更新都要写入这个文件夹。请把 Zandrel 移到一个您可以写入的文件夹"
    L"（不要放在 Program Files 等受保护的文件夹中）后重新启动。程序现在将退出。";

// Whether a file can be created and removed in the folder.
bool IsFolderWritable(const CString& folder) {
    const CString probe = PathInFolder(folder, kWriteProbe);
    if (probe.IsEmpty()) return false;
    {
        // Empty: a full drive still takes it, and a full drive is not what this asks about.
        UniqueHandle file(CreateFileW(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!file.IsValid()) return false;
    }
    return DeleteFileW(probe) != FALSE;
}

}  // namespace

bool CheckProgramFolderWritable() {
    const CString folder = GetAppDir();
    // Without a folder of its own the program stores nothing anywhere; it goes on as it can.
    if (folder.IsEmpty() || IsFolderWritable(folder)) return true;
    CString text;
    text.Format(kFolderNotWritable, folder.GetString());
    MessageBoxW(nullptr, text, AfxGetAppName(), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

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
