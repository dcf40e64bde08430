#include "app/MainDlg.h"

#include "res/resource.h"

const MessageMapEntry CMainDlg::kMessageMap[] = {
    OnMessage(WM_WINDOWPOSCHANGING, &CMainDlg::OnWindowPosChanging),
};

const MessageMap* CMainDlg::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CDHtmlDialog::GetMessageMap());
    return &map;
}

const DispatchEntry CMainDlg::kDispatchMap[] = {
    DispMethod(L"getMainVisiblity", &CMainDlg::getMainVisiblity),
};
std::span<const DispatchEntry> CMainDlg::GetDispatchMap() const { return kDispatchMap; }

CMainDlg::CMainDlg() : CDHtmlDialog(IDD_MAIN_DIALOG, IDR_HTML_MAINDLG) {
    m_bUseHtmlTitle = TRUE;
    EnableAutomation();
}

CMainDlg::~CMainDlg() = default;

BOOL CMainDlg::OnInitDialog() {
    CDHtmlDialog::OnInitDialog();
    SetExternalDispatch(GetIDispatch(FALSE));
    return TRUE;
}

void CMainDlg::OnWindowPosChanging(WINDOWPOS* pos) {
    // The window stays hidden until the start window or the wizard lets it show.
    if (!m_bMainVisible) pos->flags &= ~UINT(SWP_SHOWWINDOW);
    Default();
}
