#include "framework/windows/Dialog.h"

#include "framework/windows/WinApp.h"

namespace {
// The innermost modal run of this thread; each run keeps the one it runs inside.
thread_local CDialog* t_innermostModal = nullptr;
}  // namespace

HWND CDataExchange::PrepareCtrl(int id) const { return ::GetDlgItem(m_pDlgWnd->m_hWnd, id); }

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        const int length = GetWindowTextLengthW(control);
        const int copied = GetWindowTextW(control, value.GetBufferSetLength(length), length + 1);
        value.ReleaseBuffer(copied);
    } else {
        SetWindowTextW(control, value);
    }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd) return;
    if (HWND hWnd = dx->PrepareCtrl(id)) control.SubclassWindow(hWnd);
}

const MessageMapEntry CDialog::kMessageMap[] = {
    OnMessage(WM_INITDIALOG, &CDialog::HandleInitDialog),
    OnCommand(IDOK, &CDialog::HandleOK),
    OnCommand(IDCANCEL, &CDialog::HandleCancel),
};

const MessageMap* CDialog::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CWnd::GetMessageMap());
    return &map;
}

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEW(templateId)), m_pParentWnd(parent) {}

CDialog::CDialog(LPCWSTR templateName, CWnd* parent)
    : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    if (!m_hWnd) return FALSE;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // Keyboard navigation, Enter and Escape of a top-level dialog; a child dialog (a property
    // page) leaves them to its container.
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    if (!m_hWnd || (GetStyle() & WS_CHILD)) return FALSE;
    return ::IsDialogMessageW(m_hWnd, msg);
}

INT_PTR CDialog::BindDialog(CDialog* dialog, HWND hWnd, WPARAM wParam, LPARAM lParam) {
    if (!dialog || !dialog->SubclassWindow(hWnd)) return TRUE;
    return DispatchToObject(dialog, WM_INITDIALOG, wParam, lParam);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Once bound, every message reaches the object through StaticWindowProc, and what it leaves
    // to the default routine comes back here: the dialog manager's own handling then applies.
    if (message == WM_INITDIALOG && !FromHandlePermanent(hWnd))
        return BindDialog(reinterpret_cast<CDialog*>(lParam), hWnd, wParam, lParam);
    return FALSE;
}

HWND CDialog::GetModalOwner() const {
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != this) owner = main->m_hWnd;
    }
    if (owner) owner = ::GetAncestor(owner, GA_ROOT);
    return owner;
}

BOOL CDialog::CreateFromTemplate(LPCWSTR templateName, HWND owner) {
    if (m_hWnd || !templateName) return FALSE;
    HINSTANCE instance = AfxGetResourceHandle();
    HRSRC resource = FindResourceW(instance, templateName, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    HGLOBAL loaded = resource ? LoadResource(instance, resource) : nullptr;
    auto dialogTemplate = loaded ? static_cast<LPCDLGTEMPLATEW>(LockResource(loaded)) : nullptr;
    if (!dialogTemplate) return FALSE;
    HWND hWnd = CreateDialogIndirectParamW(instance, dialogTemplate, owner, DialogProc,
                                           reinterpret_cast<LPARAM>(this));
    return hWnd != nullptr && m_hWnd == hWnd;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    return Create(MAKEINTRESOURCEW(templateId), parent);
}

BOOL CDialog::Create(LPCWSTR templateName, CWnd* parent) {
    m_lpszTemplateName = templateName;
    m_pParentWnd = parent;
    return CreateFromTemplate(templateName, parent ? parent->m_hWnd : nullptr);
}

INT_PTR CDialog::DoModal() {
    HWND owner = GetModalOwner();
    const bool disableOwner = owner && ::IsWindowEnabled(owner);
    m_bInModal = true;
    m_bEndModal = false;
    m_nModalResult = -1;
    m_pOuterModal = t_innermostModal;
    t_innermostModal = this;
    if (disableOwner) ::EnableWindow(owner, FALSE);

    if (CreateFromTemplate(m_lpszTemplateName, owner)) {
        // The show goes through the window's own WM_WINDOWPOSCHANGING handling, so a dialog
        // that refuses to show stays hidden for the whole run.
        if (!m_bEndModal) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
        RunModalLoop();
    }

    if (disableOwner) ::EnableWindow(owner, TRUE);
    if (m_hWnd) {
        if (owner && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        DestroyWindow();
    }
    t_innermostModal = m_pOuterModal;
    m_pOuterModal = nullptr;
    m_bInModal = false;
    return m_nModalResult;
}

void CDialog::RunModalLoop() {
    // The end is looked at after every message that reaches a window procedure, the sent ones
    // included. A handler may run another modal loop (a dialog, a message box) in which this
    // run is ended; the wake that EndDialog posts is then taken by that inner loop. When the
    // handler was a message sent from another thread (as a page host's calls are), control
    // comes back into the wait of this loop, not to its dispatch: GetMessageW would sleep there
    // until some unrelated message came. PeekMessageW hands the sent messages over and returns,
    // so the loop sees its end as soon as the inner loops have ended.
    MSG msg;
    while (!m_bEndModal && m_hWnd) {
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (m_bEndModal || !m_hWnd) break;
            if (::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT,
                                              MWMO_INPUTAVAILABLE) == WAIT_FAILED)
                break;
            continue;
        }
        if (msg.message == WM_QUIT) {
            // WM_QUIT ends the run and stays for the loop outside.
            ::PostQuitMessage(int(msg.wParam));
            break;
        }
        if (!WalkPreTranslate(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

void CDialog::EndDialog(int result) {
    if (m_bInModal) {
        m_nModalResult = result;
        m_bEndModal = true;
        // Wakes the modal loop, which may be waiting for a message.
        if (m_hWnd) ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
        return;
    }
    if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
}

std::vector<CDialog*> CDialog::GetNestedModalDialogs() const {
    std::vector<CDialog*> nested;
    for (CDialog* run = t_innermostModal; run; run = run->m_pOuterModal) {
        if (run == this) return nested;
        nested.push_back(run);
    }
    return {};
}
