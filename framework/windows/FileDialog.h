// The platform's common file dialog (open and save).
#pragma once

#include "framework/windows/Wnd.h"

#include <commdlg.h>
#include <string>
#include <vector>

class CFileDialog : public CCmdTarget {
public:
    // filter: "Programs (*.exe)|*.exe|All files (*.*)|*.*||"; null offers every file.
    // defaultExt: appended (without the dot) to a typed name that has no extension.
    // parent: null makes the active window of this thread, or the main window, the owner.
    explicit CFileDialog(BOOL openFileDialog, LPCWSTR defaultExt = nullptr,
                         LPCWSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         LPCWSTR filter = nullptr, CWnd* parent = nullptr);

    // IDOK when the user chose a file, IDCANCEL otherwise. Shows the platform's newer file
    // dialog where COM is initialised on this thread, else the classic explorer-style one.
    virtual INT_PTR DoModal();
    // The chosen file's full path; empty before a confirmed run.
    CString GetPathName() const;
    // The chosen file's name with its extension.
    CString GetFileName() const;

    OPENFILENAMEW m_ofn{};

private:
    // The newer dialog; S_FALSE when it cannot be used here.
    HRESULT ShowItemDialog(HWND owner);

    BOOL m_bOpenFileDialog;
    CWnd* m_pParentWnd;
    std::wstring m_defaultExt;
    std::wstring m_filter;  // '|' turned into the platform's '\0' separators
    std::vector<wchar_t> m_file;
    bool m_confirmed = false;
};
