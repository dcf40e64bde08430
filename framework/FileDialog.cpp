#include "framework/FileDialog.h"

#include "framework/WinApp.h"

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExt, LPCWSTR fileName, DWORD flags,
                         LPCWSTR filter, CWnd* parent)
    : m_bOpenFileDialog(openFileDialog), m_pParentWnd(parent), m_file(32768, L'\0') {
    if (defaultExt) m_defaultExt = defaultExt;
    if (filter) {
        m_filter = filter;
        for (wchar_t& ch : m_filter)
            if (ch == L'|') ch = L'\0';
        m_filter.push_back(L'\0');
    }
    if (fileName) lstrcpynW(m_file.data(), fileName, int(m_file.size()));
    m_ofn.lStructSize = sizeof(m_ofn);
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : GetActiveWindow();
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main && main->m_hWnd &&
            GetWindowThreadProcessId(main->m_hWnd, nullptr) == GetCurrentThreadId())
            owner = main->m_hWnd;
    }
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    m_ofn.hwndOwner = owner;
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.lpstrDefExt = m_defaultExt.empty() ? nullptr : m_defaultExt.c_str();
    m_ofn.lpstrFile = m_file.data();
    m_ofn.nMaxFile = DWORD(m_file.size());
    m_confirmed = (m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn)) != 0;
    return m_confirmed ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const {
    return m_confirmed ? CString(m_file.data()) : CString();
}

CString CFileDialog::GetFileName() const {
    const CString path = GetPathName();
    return path.Mid(path.ReverseFind(L'\\') + 1);
}
