// Property sheets and wizards over the platform's PropertySheetW: CPropertySheet, CPropertyPage.
#pragma once

#include "framework/windows/Dialog.h"

#include <commctrl.h>
#include <prsht.h>
#include <vector>

// The wizard buttons of a sheet, by control id.
constexpr int ID_WIZBACK = 0x3023;
constexpr int ID_WIZNEXT = 0x3024;
constexpr int ID_WIZFINISH = 0x3025;

class CPropertySheet;

// One page of a sheet, built from its dialog template. The sheet's notifications arrive as
// virtual calls with the platform's conventions.
class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    explicit CPropertyPage(LPCWSTR templateName, UINT captionId = 0);

    // The page becomes the current page (PSN_SETACTIVE): TRUE accepts. From the second
    // activation of a run on, the base moves the members into the controls (UpdateData(FALSE)).
    virtual BOOL OnSetActive();
    // The page stops being the current page (PSN_KILLACTIVE): TRUE lets it go. The base takes
    // the controls' values (UpdateData(TRUE)).
    virtual BOOL OnKillActive();
    // Next / Back (PSN_WIZNEXT, PSN_WIZBACK): 0 goes to the next / previous page, -1 keeps the
    // current page, a template id goes to that page. The base answers 0.
    virtual LRESULT OnWizardNext();
    virtual LRESULT OnWizardBack();
    // Finish (PSN_WIZFINISH): TRUE lets the wizard close. The base answers TRUE.
    virtual BOOL OnWizardFinish();
    // OK / Apply of a sheet (PSN_APPLY): TRUE accepts; the base calls OnOK.
    virtual BOOL OnApply();
    // Cancel of a sheet (PSN_RESET); the base calls OnCancel.
    virtual void OnReset();
    // Cancel was pressed (PSN_QUERYCANCEL): TRUE lets the sheet close.
    virtual BOOL OnQueryCancel();
    // A page does not end a dialog: OK and Cancel belong to the sheet.
    void OnOK() override {}
    void OnCancel() override {}

    // The sheet the page was added to.
    CPropertySheet* GetSheet() const { return m_pSheet; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    PROPSHEETPAGEW m_psp{};

private:
    friend class CPropertySheet;
    static INT_PTR CALLBACK PageDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Init(LPCWSTR templateName, UINT captionId);

    CPropertySheet* m_pSheet = nullptr;
    CString m_strCaption;
    bool m_bFirstSetActive = true;
};

class CPropertySheet : public CWnd {
public:
    explicit CPropertySheet(LPCWSTR caption = L"", CWnd* parent = nullptr, UINT selectPage = 0);
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return int(m_pages.size()); }
    CPropertyPage* GetPage(int index) const { return m_pages.at(size_t(index)); }
    // The current page, or nullptr while the sheet has no window.
    CPropertyPage* GetActivePage() const;

    // Sets PSH_WIZARD: Back, Next and Finish in place of OK, Cancel and Apply.
    void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
    // Posts PSM_SETWIZBUTTONS with PSWIZB_* flags; it takes effect once the sheet handles it.
    void SetWizardButtons(DWORD flags);
    // Presses a button (PSBTN_*) as the user would.
    void PressButton(int button);

    // Runs the sheet modally, owned by the parent's top-level window or else the application's
    // main window, which stays disabled for the run. In wizard mode answers ID_WIZFINISH when
    // Finish ended it, otherwise IDOK; IDCANCEL when cancelled; -1 when it could not be shown.
    virtual INT_PTR DoModal();

    // The sheet's WM_INITDIALOG: the base lets the platform build the sheet and its first page
    // and answers its result.
    virtual BOOL OnInitDialog();

    const MessageMap* GetMessageMap() const override;

    PROPSHEETHEADERW m_psh{};
    CWnd* m_pParentWnd = nullptr;

private:
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
    static const MessageMapEntry kMessageMap[];

    std::vector<CPropertyPage*> m_pages;
    CString m_strCaption;
};
