// The user's desktop folder, pointed elsewhere for a while.
#pragma once

#include "framework/base/String.h"

#include <vector>

// Points the user's desktop folder (HKCU "User Shell Folders", "Desktop") at another folder and
// puts the earlier values back when it goes, also the "Shell Folders" copy that the shell writes
// when it looks. The shell keeps the desktop's path once a process has found it: set it before
// the process's first look.
class DesktopRedirect {
public:
    explicit DesktopRedirect(const CString& folder)
        : m_user(L"User Shell Folders"), m_shell(L"Shell Folders") {
        RegSetKeyValueW(HKEY_CURRENT_USER, m_user.m_key, L"Desktop", REG_EXPAND_SZ,
                        folder.GetString(), DWORD((folder.GetLength() + 1) * sizeof(wchar_t)));
    }

private:
    // One "Desktop" value, kept to be put back.
    struct SavedValue {
        explicit SavedValue(const wchar_t* key) : m_key(CString(kExplorer) + key) {
            DWORD size = 0;
            m_had = RegGetValueW(HKEY_CURRENT_USER, m_key, L"Desktop", RRF_RT_ANY | RRF_NOEXPAND,
                                 &m_type, nullptr, &size) == ERROR_SUCCESS;
            m_data.resize(size);
            if (m_had)
                RegGetValueW(HKEY_CURRENT_USER, m_key, L"Desktop", RRF_RT_ANY | RRF_NOEXPAND,
                             &m_type, m_data.data(), &size);
        }
        ~SavedValue() {
            if (m_had)
                RegSetKeyValueW(HKEY_CURRENT_USER, m_key, L"Desktop", m_type, m_data.data(),
                                DWORD(m_data.size()));
            else
                RegDeleteKeyValueW(HKEY_CURRENT_USER, m_key, L"Desktop");
        }
        SavedValue(const SavedValue&) = delete;
        SavedValue& operator=(const SavedValue&) = delete;

        CString m_key;
        bool m_had = false;
        DWORD m_type = REG_SZ;
        std::vector<BYTE> m_data;
    };
    static constexpr wchar_t kExplorer[] =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";

    SavedValue m_user;
    SavedValue m_shell;
};
