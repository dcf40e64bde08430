// The boxes a thread shows, found and closed from another thread as a user would.
#pragma once

#include "framework/base/String.h"
#include "framework/windows/Wnd.h"

#include <functional>
#include <thread>

// A visible dialog-class window of a thread that no object is bound to (a message box or a
// common dialog, not one of the tests' own dialogs), or nullptr.
inline HWND FindShownDialog(DWORD threadId) {
    HWND found = nullptr;
    EnumThreadWindows(
        threadId,
        [](HWND hWnd, LPARAM param) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(hWnd, className, 16);
            if (lstrcmpW(className, L"#32770") != 0 || !IsWindowVisible(hWnd) ||
                CWnd::FromHandlePermanent(hWnd))
                return TRUE;
            *reinterpret_cast<HWND*>(param) = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// How many such windows the thread shows at once.
inline int CountShownDialogs(DWORD threadId) {
    int count = 0;
    EnumThreadWindows(
        threadId,
        [](HWND hWnd, LPARAM param) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(hWnd, className, 16);
            if (lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(hWnd) &&
                !CWnd::FromHandlePermanent(hWnd))
                ++*reinterpret_cast<int*>(param);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

inline HWND WaitForShownDialog(DWORD threadId) {
    for (int i = 0; i < 1000; ++i) {
        if (HWND hWnd = FindShownDialog(threadId)) return hWnd;
        Sleep(10);
    }
    return nullptr;
}

inline CString TextOf(HWND hWnd) {
    wchar_t text[512] = {};
    GetWindowTextW(hWnd, text, 512);
    return text;
}

// What a box showed: its caption and its message text.
struct Seen {
    CString caption;
    CString text;
};

// Waits on another thread for the next dialog shown by threadId, records it and lets act close
// it (by default: OK).
class DialogWatcher {
public:
    explicit DialogWatcher(DWORD threadId, std::function<void(HWND)> act = nullptr)
        : m_thread([this, threadId, act] {
              HWND box = WaitForShownDialog(threadId);
              if (!box) return;
              m_seen.caption = TextOf(box);
              m_seen.text = TextOf(GetDlgItem(box, 0xFFFF));
              if (act)
                  act(box);
              else
                  PostMessageW(box, WM_COMMAND, IDOK, 0);
          }) {}
    ~DialogWatcher() {
        if (m_thread.joinable()) m_thread.join();
    }
    const Seen& Result() {
        m_thread.join();
        return m_seen;
    }

private:
    Seen m_seen;
    std::thread m_thread;
};
