// Message boxes that a process shows on any of its threads, found as a user sees them: visible
// dialog windows that hold a message text.
#pragma once

#include "framework/base/String.h"

#include <optional>

struct ShownBox {
    HWND window = nullptr;
    CString caption;
    CString text;
};

inline std::optional<ShownBox> FindBoxOfProcess(DWORD processId) {
    struct Search {
        DWORD processId;
        std::optional<ShownBox> found;
    } search{processId, std::nullopt};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* search = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            const HWND text = GetDlgItem(window, 0xFFFF);
            if (owner != search->processId || lstrcmpW(className, L"#32770") != 0 ||
                !IsWindowVisible(window) || !text)
                return TRUE;
            wchar_t caption[256] = {}, message[1024] = {};
            GetWindowTextW(window, caption, 256);
            GetWindowTextW(text, message, 1024);
            search->found = ShownBox{window, caption, message};
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Answers the box with OK, as a user's click would, and waits until it has gone.
inline void PressOk(const ShownBox& box) {
    PostMessageW(box.window, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 500 && IsWindow(box.window); ++i)
        Sleep(10);
}
