// Dialogs from dialog templates: CDialog (modal and modeless), CDialogEx, and the data exchange
// between a dialog's controls and its members (DoDataExchange, DDX_Text, DDX_Control).
#pragma once

#include "framework/windows/Wnd.h"

#include <vector>

// What DoDataExchange works with: the dialog and the direction of the exchange.
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    // The control with this id, or nullptr.
    HWND PrepareCtrl(int id) const;

    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
};

// The text of control id and a string member.
void DDX_Text(CDataExchange* dx, int id, CString& value);
// Binds a control object to control id (once): its messages then pass its message map.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(LPCWSTR templateName, CWnd* parent = nullptr);

    // Runs the dialog modally: the owner (the parent given, else the application's main window)
    // is disabled while the dialog's own message loop runs. Answers the EndDialog result, or -1
    // when the dialog could not be created.
    virtual INT_PTR DoModal();
    // Creates the dialog modeless, owned by parent; FALSE on failure.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    virtual BOOL Create(LPCWSTR templateName, CWnd* parent = nullptr);
    // Ends a modal run with result, or hides a modeless dialog without destroying it. A run
    // that other modal loops run inside (a dialog or a message box that one of its handlers
    // shows) ends as soon as those have ended.
    void EndDialog(int result);
    // The dialogs whose modal runs go on inside this dialog's on the calling thread, innermost
    // first; empty when this dialog runs no modal loop here.
    std::vector<CDialog*> GetNestedModalDialogs() const;

    // WM_INITDIALOG; the base moves the members into the controls (UpdateData(FALSE)) and
    // answers TRUE (the system sets the focus).
    virtual BOOL OnInitDialog();
    // IDOK: takes the controls' values (UpdateData(TRUE)) and ends with IDOK.
    virtual void OnOK();
    // IDCANCEL (also Escape, Alt+F4 and the close box): ends with IDCANCEL.
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    // TRUE: controls to members; FALSE: members to controls.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    BOOL PreTranslateMessage(MSG* msg) override;
    const MessageMap* GetMessageMap() const override;

    LPCWSTR m_lpszTemplateName = nullptr;
    CWnd* m_pParentWnd = nullptr;

protected:
    // Binds the dialog at WM_INITDIALOG and routes its messages through WindowProc; answers the
    // WM_INITDIALOG result.
    static INT_PTR BindDialog(CDialog* dialog, HWND hWnd, WPARAM wParam, LPARAM lParam);
    // The dialog procedure of dialogs created here (lParam of WM_INITDIALOG is the object).
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The window a modal run disables: the parent's top-level window, or the main window.
    HWND GetModalOwner() const;
    BOOL CreateFromTemplate(LPCWSTR templateName, HWND owner);

private:
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    void HandleOK() { OnOK(); }
    void HandleCancel() { OnCancel(); }
    static const MessageMapEntry kMessageMap[];

    // Runs the modal loop until EndDialog, WM_QUIT or the window's end.
    void RunModalLoop();

    bool m_bInModal = false;
    bool m_bEndModal = false;
    INT_PTR m_nModalResult = -1;
    // The modal run of this thread that this one runs inside, if any.
    CDialog* m_pOuterModal = nullptr;
};

class CDialogEx : public CDialog {
public:
    using CDialog::CDialog;
};
