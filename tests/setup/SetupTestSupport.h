// What the set-up tests share: the user-interface thread as the application prepares it, steps
// run one per timer tick inside modal loops, the settings file, the user's desktop folder.
#pragma once

#include "DesktopRedirect.h"
#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "framework/html/BrowserControl.h"
#include "tests/framework/ShownDialogs.h"
#include "tests/support/Printers.h"
#include "tests/support/TempFolder.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shobjidl.h>

#include <functional>
#include <string>
#include <vector>

// COM, the common controls and the browser control's class, as the application's start has them.
class UiThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        AfxEnableControlContainer();
    }
    void TearDown() override {
        if (SUCCEEDED(m_com)) CoUninitialize();
    }

private:
    HRESULT m_com = E_FAIL;
};

// Runs steps one per timer tick on this thread while modal loops run: a thread timer is served
// by every loop, the dialog's, the sheet's and a message box's alike. A box of the platform's
// (message box, common dialog) that is up at a tick is recorded and answered with OK instead of
// a step. A step may itself run a modal loop; the later steps then run inside it.
class TickDriver {
public:
    using Step = std::function<void()>;
    explicit TickDriver(std::vector<Step> steps = {}, UINT interval = 50)
        : m_steps(std::move(steps)) {
        t_current = this;
        m_timer = SetTimer(nullptr, 0, interval, &TickDriver::OnTick);
    }
    ~TickDriver() {
        KillTimer(nullptr, m_timer);
        t_current = nullptr;
    }
    TickDriver(const TickDriver&) = delete;
    TickDriver& operator=(const TickDriver&) = delete;

    // Called once when every step has run and nothing has ended for a while: it ends a run that
    // would otherwise hang, and the test sees m_rescued.
    std::function<void()> m_rescue;
    bool m_rescued = false;
    // The message texts of the boxes answered, in order.
    std::vector<CString> m_boxes;
    // How a box is answered; by default with OK.
    std::function<void(HWND)> m_answer = [](HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); };

    bool AllStepsRun() const { return m_next == m_steps.size(); }

private:
    static constexpr int kIdleTicksBeforeRescue = 200;

    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
        if (t_current) t_current->Tick();
    }
    void Tick() {
        if (HWND box = FindShownDialog(GetCurrentThreadId())) {
            m_boxes.push_back(TextOf(GetDlgItem(box, 0xFFFF)));
            m_answer(box);
            return;
        }
        if (m_next < m_steps.size()) {
            m_idle = 0;
            m_steps[m_next++]();
            return;
        }
        if (++m_idle == kIdleTicksBeforeRescue && m_rescue) {
            m_rescued = true;
            m_rescue();
        }
    }

    static inline thread_local TickDriver* t_current = nullptr;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_idle = 0;
    UINT_PTR m_timer = 0;
};

// A click as the user's arrives: posted, so that the step returns before the click is handled.
inline void Click(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
// Typing into an edit box, as far as the dialog can tell.
inline void Type(HWND dialog, int id, const CString& text) {
    SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.GetString()));
}
inline bool IsChecked(HWND dialog, int id) {
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// One value of the settings file; "<absent>" when the key is not there.
inline CString Setting(const wchar_t* section, const wchar_t* key) {
    wchar_t value[512];
    GetPrivateProfileStringW(section, key, L"<absent>", value, 512, GetSettingsPath());
    return value;
}

// Replaces the settings file with this content, stored as the program stores it (UTF-16LE
// behind its byte-order mark).
inline void WriteSettings(const CString& content) {
    WriteUnicodeTextFile(content, GetSettingsPath());
}

inline void RemoveSettings() {
    SetFileAttributesW(GetSettingsPath(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(GetSettingsPath());
    RemoveDirectoryW(GetSettingsPath());
}

inline bool IsFile(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The names of the entries directly inside a folder.
inline std::vector<CString> Entries(const CString& folder) {
    std::vector<CString> names;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(folder + L"\\*", &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const CString name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

// What a link file holds, as the shell reads it.
struct Link {
    HRESULT loaded = E_FAIL;
    CString target, description, arguments, workingFolder;
};

inline Link ReadLink(const CString& path) {
    Link link;
    IShellLinkW* shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink))))
        return link;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        link.loaded = file->Load(path, STGM_READ);
        wchar_t text[1024];
        if (SUCCEEDED(link.loaded)) {
            text[0] = 0;
            shellLink->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
            link.target = text;
            text[0] = 0;
            shellLink->GetDescription(text, 1024);
            link.description = text;
            text[0] = 0;
            shellLink->GetArguments(text, 1024);
            link.arguments = text;
            text[0] = 0;
            shellLink->GetWorkingDirectory(text, 1024);
            link.workingFolder = text;
        }
        file->Release();
    }
    shellLink->Release();
    return link;
}
