// Small pieces shared by the stand-ins for the game's programs.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Every stand-in ends by itself after this long unless told otherwise, so that a test run can
// never leave one behind.
inline constexpr unsigned kDefaultLifetimeSeconds = 300;
inline constexpr unsigned kMaxLifetimeSeconds = 24 * 60 * 60;
// Exit code for a command line the stand-in does not understand.
inline constexpr int kBadArguments = 2;

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    bool Valid() const { return m_handle && m_handle != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle = nullptr) {
        if (Valid()) CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

// The process's arguments, without the program itself.
inline std::vector<std::wstring> Arguments() {
    std::vector<std::wstring> args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 1; i < count; ++i)
        args.emplace_back(argv[i]);
    LocalFree(argv);
    return args;
}

// "--lifetime <seconds>" from the arguments, the default when absent, nothing when malformed.
// Other arguments are left to the caller.
inline std::optional<unsigned> LifetimeSeconds(const std::vector<std::wstring>& args) {
    unsigned seconds = kDefaultLifetimeSeconds;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != L"--lifetime") continue;
        if (i + 1 == args.size()) return std::nullopt;
        const std::wstring& value = args[++i];
        if (value.empty() || value.size() > 6 ||
            value.find_first_not_of(L"0123456789") != std::wstring::npos)
            return std::nullopt;
        seconds = unsigned(std::wcstoul(value.c_str(), nullptr, 10));
        if (seconds > kMaxLifetimeSeconds) return std::nullopt;
    }
    return seconds;
}

// The full path of this program's file.
inline std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The folder of a path, with its final backslash.
inline std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace standin
