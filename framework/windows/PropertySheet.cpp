/*
 * Runs property sheets and wizards through PropertySheetW while routing the sheet's and pages'
 * messages through their objects. Each page's PROPSHEETPAGEW carries the page object in lParam;
 * the page binds itself at its WM_INITDIALOG. The sheet window is bound earlier, when it is
 * created, by a thread-local CBT hook that DoModal installs around PropertySheetW. DoModal saves
 * the previous thread-local sheet and hook and restores them afterwards, so a sheet opened from
 * inside another sheet's run restores the outer state. Page notifications (WM_NOTIFY with PSN_*
 * codes) become virtual calls whose answers are written where the sheet reads them.
 */
#include "framework/windows/PropertySheet.h"

#include "framework/base/Boundary.h"
#include "framework/windows/WinApp.h"

namespace {

// The sheet whose window is being created on this thread, and the hook that binds it.
thread_local CPropertySheet* t_sheetInCreation = nullptr;
thread_local HHOOK t_creationHook = nullptr;

CString LoadCaption(UINT id) {
    if (!id) return CString();
    const wchar_t* text = nullptr;
    // With a buffer length of 0, LoadStringW stores a read-only pointer to the resource text and
    // returns its length. The text is not NUL-terminated, hence the explicit length.
    const int length = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? CString(text, length) : CString();
}

}  // namespace

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId) {
    Init(MAKEINTRESOURCEW(templateId), captionId);
}

CPropertyPage::CPropertyPage(LPCWSTR templateName, UINT captionId) : CDialog(templateName) {
    Init(templateName, captionId);
}

void CPropertyPage::Init(LPCWSTR templateName, UINT captionId) {
    m_strCaption = LoadCaption(captionId);
    m_psp.dwSize = sizeof(m_psp);
    m_psp.dwFlags = PSP_DEFAULT;
    m_psp.hInstance = AfxGetResourceHandle();
    m_psp.pszTemplate = templateName;
    m_psp.pfnDlgProc = PageDialogProc;
    // The platform passes the page a copy of this structure, so lParam is the only route from the
    // page's window back to this object.
    m_psp.lParam = reinterpret_cast<LPARAM>(this);
    if (!m_strCaption.IsEmpty()) {
        m_psp.dwFlags |= PSP_USETITLE;
        // pszTitle points into m_strCaption, so the title stays valid only while that member is
        // unchanged.
        m_psp.pszTitle = m_strCaption;
    }
}

INT_PTR CALLBACK CPropertyPage::PageDialogProc(HWND hWnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    // The platform hands the page a copy of its PROPSHEETPAGE, whose lParam is the object.
    if (message == WM_INITDIALOG && !FromHandlePermanent(hWnd)) {
        auto* page = reinterpret_cast<CPropertyPage*>(
            reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
        // Reset at every binding: the first PSN_SETACTIVE after a page window is created skips
        // UpdateData(FALSE), which the base OnInitDialog has already done.
        if (page) page->m_bFirstSetActive = true;
        return BindDialog(page, hWnd, wParam, lParam);
    }
    return FALSE;
}

BOOL CPropertyPage::OnSetActive() {
    if (m_bFirstSetActive)
        m_bFirstSetActive = false;
    else
        UpdateData(FALSE);
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
LRESULT CPropertyPage::OnWizardBack() { return 0; }
BOOL CPropertyPage::OnWizardFinish() { return TRUE; }
BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}
void CPropertyPage::OnReset() { OnCancel(); }
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }

LRESULT CPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_NOTIFY) return CDialog::WindowProc(message, wParam, lParam);
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    const UINT code = header->code;
    LRESULT result = 0;
    try {
        switch (code) {
            case PSN_SETACTIVE:
                // The sheet takes 0 as acceptance; -1 declines the activation.
                result = OnSetActive() ? 0 : -1;
                break;
            case PSN_KILLACTIVE:
                // For PSN_KILLACTIVE a zero answer lets the page go, so TRUE from OnKillActive
                // becomes 0.
                result = !OnKillActive();
                break;
            case PSN_WIZNEXT:
                result = OnWizardNext();
                break;
            case PSN_WIZBACK:
                result = OnWizardBack();
                break;
            // A nonzero answer keeps the wizard open.
            case PSN_WIZFINISH:
                result = !OnWizardFinish();
                break;
            case PSN_APPLY:
                // PSNRET_INVALID_NOCHANGEPAGE rejects the apply and keeps this page current.
                result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
                break;
            case PSN_RESET:
                OnReset();
                break;
            case PSN_QUERYCANCEL:
                // A nonzero answer stops the cancel, so TRUE from OnQueryCancel becomes 0.
                result = !OnQueryCancel();
                break;
            default:
                // Other notifications, including those from the page's own controls, go to the
                // message map and skip the DWLP_MSGRESULT write below.
                return CDialog::WindowProc(message, wParam, lParam);
        }
    } catch (...) {
        // The window procedure's boundary would answer 0, which lets the sheet go on as if
        // the handler had agreed; a handler that failed keeps the page where it is.
        AfxReportCurrentException();
        // Each answer chosen here is the one that keeps the page or the sheet where it is.
        switch (code) {
            case PSN_WIZNEXT:
            case PSN_WIZBACK:
                result = -1;
                break;
            case PSN_KILLACTIVE:
            case PSN_WIZFINISH:
            case PSN_QUERYCANCEL:
                result = TRUE;
                break;
            case PSN_APPLY:
                result = PSNRET_INVALID_NOCHANGEPAGE;
                break;
            default:
                result = 0;
                break;
        }
    }
    // The sheet reads the answer from the send; a dialog also keeps it in DWLP_MSGRESULT.
    SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
    return result;
}

const MessageMapEntry CPropertySheet::kMessageMap[] = {
    OnMessage(WM_INITDIALOG, &CPropertySheet::HandleInitDialog),
};

const MessageMap* CPropertySheet::GetMessageMap() const {
    // The chain goes to CWnd's map, not CDialog's, because the sheet derives from CWnd.
    static const MessageMap map(kMessageMap, CWnd::GetMessageMap());
    return &map;
}

CPropertySheet::CPropertySheet(LPCWSTR caption, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), m_strCaption(caption) {
    m_psh.dwSize = sizeof(m_psh);
    m_psh.nStartPage = selectPage;
}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage)
    : CPropertySheet(L"", parent, selectPage) {
    m_strCaption = LoadCaption(captionId);
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    // Only a pointer is kept; the page must outlive every DoModal of the sheet.
    page->m_pSheet = this;
    m_pages.push_back(page);
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    if (!m_hWnd) return nullptr;
    HWND page = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
    // Matches the current page's window against the added pages; a page whose window is not
    // created yet never matches.
    for (CPropertyPage* p : m_pages)
        if (p->m_hWnd && p->m_hWnd == page) return p;
    return nullptr;
}

void CPropertySheet::SetWizardButtons(DWORD flags) {
    ::PostMessageW(m_hWnd, PSM_SETWIZBUTTONS, 0, LPARAM(flags));
}

void CPropertySheet::PressButton(int button) {
    ::PostMessageW(m_hWnd, PSM_PRESSBUTTON, WPARAM(button), 0);
}

LRESULT CPropertySheet::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

// Default lets the platform's own procedure build the sheet and its first page.
BOOL CPropertySheet::OnInitDialog() { return BOOL(Default()); }

LRESULT CALLBACK CPropertySheet::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    // The sheet is bound as its window is created, before its WM_INITDIALOG, so that
    // OnInitDialog and every later message pass its message map; pages (child windows) are
    // bound by their own dialog procedure.
    if (code == HCBT_CREATEWND && t_sheetInCreation) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        // Child windows are skipped; the first top-level window of the dialog class is taken as
        // the sheet.
        if (!(create->lpcs->style & WS_CHILD)) {
            HWND hWnd = reinterpret_cast<HWND>(wParam);
            wchar_t className[16] = {};
            GetClassNameW(hWnd, className, 16);
            if (lstrcmpW(className, L"#32770") == 0) {
                t_sheetInCreation->SubclassWindow(hWnd);
                // Cleared after one binding, so top-level dialogs created later during the run,
                // such as message boxes, are left alone.
                t_sheetInCreation = nullptr;
            }
        }
    }
    return CallNextHookEx(t_creationHook, code, wParam, lParam);
}

INT_PTR CPropertySheet::DoModal() {
    // Answers -1 when the sheet already has a window or no page was added.
    if (m_hWnd || m_pages.empty()) return -1;
    std::vector<PROPSHEETPAGEW> pages;
    for (CPropertyPage* page : m_pages)
        pages.push_back(page->m_psp);

    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != this) owner = main->m_hWnd;
    }
    if (owner) owner = ::GetAncestor(owner, GA_ROOT);

    m_psh.dwSize = sizeof(m_psh);
    // PSH_PROPSHEETPAGE makes ppsp an array of structures. PSH_MODELESS is cleared so
    // PropertySheetW runs the modal loop and returns the result.
    m_psh.dwFlags = (m_psh.dwFlags | PSH_PROPSHEETPAGE) & ~DWORD(PSH_MODELESS);
    m_psh.hwndParent = owner;
    m_psh.hInstance = AfxGetResourceHandle();
    m_psh.pszCaption = m_strCaption;
    m_psh.nPages = UINT(pages.size());
    // A start page past the end falls back to the first page; for example, selectPage 5 with 3
    // pages starts at 0.
    if (m_psh.nStartPage >= m_psh.nPages) m_psh.nStartPage = 0;
    m_psh.ppsp = pages.data();

    CPropertySheet* outerSheet = t_sheetInCreation;
    HHOOK outerHook = t_creationHook;
    t_sheetInCreation = this;
    // If the hook cannot be set, t_creationHook is null, the sheet still runs, and its window is
    // not bound.
    t_creationHook = SetWindowsHookExW(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
    const INT_PTR result = PropertySheetW(&m_psh);
    if (t_creationHook) UnhookWindowsHookEx(t_creationHook);
    t_creationHook = outerHook;
    t_sheetInCreation = outerSheet;
    // The array goes out of scope at return, so the header must not keep pointing at it.
    m_psh.ppsp = nullptr;

    // PropertySheetW answers below 0 on failure, 0 on cancel, and above 0 when the sheet was
    // accepted.
    if (result < 0) return -1;
    if (result == 0) return IDCANCEL;
    return (m_psh.dwFlags & (PSH_WIZARD | PSH_WIZARD97)) ? ID_WIZFINISH : IDOK;
}
