// What the add-on folder, update test and update run tests share: the user's documents folder
// aimed at a folder of the test's own, the settings file beside the test program, and catalogue
// texts.
#pragma once

#include "core/Settings.h"
#include "framework/base/String.h"
#include "tests/support/TempFolder.h"

#include <windows.h>

#include <stdexcept>

// Aims the shell's "Personal" folder (the documents folder) of the current user at another
// folder, and puts back what it found. The real one is the user's home under Wine, which the
// tests must never write to.
class DocumentsRedirect {
public:
    explicit DocumentsRedirect(const CString& folder) {
        DWORD size = sizeof(m_original);
        m_hadValue = RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_ANY | RRF_NOEXPAND,
                                  &m_type, m_original, &size) == ERROR_SUCCESS;
        Set(REG_EXPAND_SZ, folder);
    }
    ~DocumentsRedirect() {
        if (m_hadValue)
            Set(m_type, m_original);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
    DocumentsRedirect(const DocumentsRedirect&) = delete;
    DocumentsRedirect& operator=(const DocumentsRedirect&) = delete;

private:
    static constexpr wchar_t kKey[] =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr wchar_t kValue[] = L"Personal";

    static void Set(DWORD type, const CString& folder) {
        const DWORD bytes = DWORD((folder.GetLength() + 1) * sizeof(wchar_t));
        if (RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, type, folder.GetString(), bytes) !=
            ERROR_SUCCESS)
            throw std::runtime_error("cannot redirect the documents folder");
    }

    bool m_hadValue = false;
    DWORD m_type = REG_EXPAND_SZ;
    wchar_t m_original[1024] = {};
};

// A documents folder of the test's own, and a game folder whose launcher "CustomPath" names.
// Every test starts and ends without a settings file beside the test program.
class GameFolders {
public:
    GameFolders() {
        DeleteFileW(GetSettingsPath());
        WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, Launcher());
    }
    ~GameFolders() { DeleteFileW(GetSettingsPath()); }

    CString Launcher() const { return game / L"quorvathpatchchinese.exe"; }
    // Where the add-ons go while the documents folder holds no add-on folder.
    CString GameAddons() const { return game / L"Interface\\Addons"; }
    // The documents form of the add-on folder; present only once a test makes it.
    CString DocumentsAddons() const { return documents / L"QUORVATH\\Interface\\Addons"; }

    TempFolder documents{L"documents"};
    TempFolder game{L"game"};

private:
    DocumentsRedirect m_redirect{documents.Path()};
};

// One catalogue record: id, name, author, description, address, folder, reserved, version.
inline CString Record(int id, const wchar_t* name, const wchar_t* folder, const wchar_t* version,
                      const CString& url = L"", const CString& description = L"") {
    CString record;
    record.Format(L"%d^^%s^^author^^%s^^%s^^%s^^^^%s", id, name, description.GetString(),
                  url.GetString(), folder, version);
    return record;
}
