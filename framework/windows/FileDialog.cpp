/*
 * Shows the open or save file dialog and keeps the chosen path in one fixed wide-character buffer.
 * The constructor turns the '|' filter into NUL-separated pairs and fills the classic
 * OPENFILENAMEW. DoModal first tries the COM item dialog, translating those same settings into it.
 * It falls back to GetOpenFileNameW or GetSaveFileNameW only when the COM object cannot be
 * created. Both routes leave the result in m_file, which GetPathName and GetFileName read only
 * after a confirmed run.
 */
#include "framework/windows/FileDialog.h"

#include "framework/base/ComPtr.h"
#include "framework/windows/WinApp.h"

#include <shobjidl.h>

namespace {

// The newer dialog's options for the classic flags that have a counterpart.
FILEOPENDIALOGOPTIONS OptionsFor(DWORD flags) {
    // FOS_FORCEFILESYSTEM is set whatever the flags, limiting choices to file-system items, which
    // the SIGDN_FILESYSPATH read after Show needs.
    FILEOPENDIALOGOPTIONS options = FOS_FORCEFILESYSTEM;
    const struct {
        DWORD flag;
        FILEOPENDIALOGOPTIONS option;
    } map[] = {
        {OFN_OVERWRITEPROMPT, FOS_OVERWRITEPROMPT},
        {OFN_NOCHANGEDIR, FOS_NOCHANGEDIR},
        {OFN_PATHMUSTEXIST, FOS_PATHMUSTEXIST},
        {OFN_FILEMUSTEXIST, FOS_FILEMUSTEXIST},
        {OFN_CREATEPROMPT, FOS_CREATEPROMPT},
        {OFN_NOVALIDATE, FOS_NOVALIDATE},
        {OFN_NODEREFERENCELINKS, FOS_NODEREFERENCELINKS},
        {OFN_DONTADDTORECENT, FOS_DONTADDTORECENT},
        {OFN_FORCESHOWHIDDEN, FOS_FORCESHOWHIDDEN},
    };
    // Classic flags with no entry here, such as OFN_HIDEREADONLY, are dropped.
    for (const auto& entry : map)
        if (flags & entry.flag) options |= entry.option;
    return options;
}

}  // namespace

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
    // lstrcpynW truncates a longer name to the buffer and always terminates it.
    if (fileName) lstrcpynW(m_file.data(), fileName, int(m_file.size()));
    m_ofn.lStructSize = sizeof(m_ofn);
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
    // With no parent, the calling thread's active window owns the dialog. The main window is used
    // only when it belongs to this thread.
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
    m_confirmed = false;
    // A cancelled item dialog gives a failing HRESULT, so m_confirmed stays false and the answer
    // is IDCANCEL. Only S_FALSE falls back to the classic call.
    const HRESULT shown = ShowItemDialog(owner);
    if (shown == S_FALSE)
        m_confirmed =
            (m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn)) != 0;
    else
        m_confirmed = SUCCEEDED(shown);
    return m_confirmed ? IDOK : IDCANCEL;
}

HRESULT CFileDialog::ShowItemDialog(HWND owner) {
    ComPtr<IFileDialog> dialog;
    if (FAILED(CoCreateInstance(m_bOpenFileDialog ? CLSID_FileOpenDialog : CLSID_FileSaveDialog,
                                nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.PutVoid())))
        return S_FALSE;  // no COM on this thread: the classic dialog serves
    dialog->SetOptions(OptionsFor(m_ofn.Flags));
    if (!m_defaultExt.empty()) dialog->SetDefaultExtension(m_defaultExt.c_str());
    // A nonzero first character means a file name was given to the constructor.
    if (m_file[0]) dialog->SetFileName(m_file.data());
    // The filter's pairs of description and pattern.
    std::vector<COMDLG_FILTERSPEC> types;
    // Walks name/pattern pairs until an empty name. A name with no pattern after it ends the walk
    // without being added.
    for (const wchar_t* p = m_filter.c_str(); !m_filter.empty() && *p;) {
        const wchar_t* name = p;
        p += lstrlenW(p) + 1;
        if (!*p) break;
        types.push_back({name, p});
        p += lstrlenW(p) + 1;
    }
    if (!types.empty()) dialog->SetFileTypes(UINT(types.size()), types.data());

    HRESULT hr = dialog->Show(owner);
    if (FAILED(hr)) return hr;
    ComPtr<IShellItem> item;
    hr = dialog->GetResult(item.Put());
    if (FAILED(hr)) return hr;
    PWSTR path = nullptr;
    hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(hr)) return hr;
    // Copies the chosen path back into m_file, so GetPathName reads the same buffer whichever
    // dialog ran.
    lstrcpynW(m_file.data(), path, int(m_file.size()));
    CoTaskMemFree(path);
    return S_OK;
}

CString CFileDialog::GetPathName() const {
    return m_confirmed ? CString(m_file.data()) : CString();
}

CString CFileDialog::GetFileName() const {
    const CString path = GetPathName();
    // ReverseFind gives -1 when there is no backslash, so Mid(0) returns the whole path. For
    // example, "C:\d\a.txt" yields "a.txt".
    return path.Mid(path.ReverseFind(L'\\') + 1);
}
