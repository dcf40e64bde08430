#include "setup/ConfigSheet.h"

#include "app/ZandrelApp.h"
#include "setup/FirstStart.h"

namespace {

// The wizard's buttons, 80 x 20 pixels each, and how far each moves to the right.
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 20;
constexpr struct {
    int id;
    int shift;
} kMovedButtons[] = {{ID_WIZNEXT, 120}, {ID_WIZBACK, 100}, {ID_WIZFINISH, 120}};

}  // namespace

const MessageMapEntry CConfigSheet::kMessageMap[] = {
    OnMessage(WM_CLOSE, &CConfigSheet::OnClose),
    OnMessage(WM_DESTROY, &CConfigSheet::OnDestroy),
};

const MessageMap* CConfigSheet::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CPropertySheet::GetMessageMap());
    return &map;
}

CConfigSheet::CConfigSheet() : CPropertySheet(L"", nullptr, 0) {
    AddPage(&m_welcomeDlg);
    AddPage(&m_locationDlg);
    AddPage(&m_updatePlugDlg);
    AddPage(&m_agreementDlg);
    AddPage(&m_completeDlg);
    // The Help button is hidden, but its room is kept: the buttons move right into it. Without
    // it the platform may already have moved them there, and Next and Finish would then stand
    // partly outside the window.
    m_psh.dwFlags |= PSH_HASHELP;
}

CConfigSheet::~CConfigSheet() = default;

BOOL CConfigSheet::OnInitDialog() {
    const BOOL result = CPropertySheet::OnInitDialog();
    for (const int id : {IDHELP, IDCANCEL})
        if (CWnd* button = GetDlgItem(id)) button->ShowWindow(SW_HIDE);
    for (const auto& moved : kMovedButtons) {
        CWnd* button = GetDlgItem(moved.id);
        if (!button) continue;
        RECT rect;
        button->GetWindowRect(&rect);
        ScreenToClient(&rect);
        button->MoveWindow(rect.left + moved.shift, rect.top, kButtonWidth, kButtonHeight);
    }
    return result;
}

void CConfigSheet::OnClose() { CPropertySheet::OnClose(); }

void CConfigSheet::OnDestroy() {
    CPropertySheet::OnDestroy();
    if (GetZandrelApp()->m_bWizardPending) m_abandonError = AbandonFirstStart(GetOwner());
}
