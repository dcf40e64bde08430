/*
 * Shows the wizard's location page, which starts with "beside the program" checked. Browse fills
 * the path box. Next copies the controls into m_strPath and hands the mode and path to the shared
 * launcher location rule, which records the choice or refuses it.
 */
#include "setup/ConfigLocationDlg.h"

#include "res/resource.h"
#include "setup/LauncherLocation.h"

const MessageMapEntry CConfigLocationDlg::kMessageMap[] = {
    OnCommand(IDC_BROWSE, &CConfigLocationDlg::OnBnClickedBrowse),
};

const MessageMap* CConfigLocationDlg::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CPropertyPage::GetMessageMap());
    return &map;
}

CConfigLocationDlg::CConfigLocationDlg() : CPropertyPage(IDD_CONFIG_LOCATION) {}

CConfigLocationDlg::~CConfigLocationDlg() = default;

void CConfigLocationDlg::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Text(dx, IDC_PATH, m_strPath);
    DDX_Control(dx, IDC_AUTO_PATH, m_btnAutoPath);
}

BOOL CConfigLocationDlg::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_pictures.Fit(m_hWnd);
    m_btnAutoPath.SetCheck(BST_CHECKED);
    return TRUE;
}

BOOL CConfigLocationDlg::OnSetActive() {
    GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

void CConfigLocationDlg::OnBnClickedBrowse() {
    const CString picked = BrowseForLauncher();
    if (picked.IsEmpty()) return;
    // The choice of mode stays as it is: a picked file counts only when "by hand" is selected.
    m_strPath = picked;
    SetDlgItemText(IDC_PATH, m_strPath);
}

LRESULT CConfigLocationDlg::OnWizardNext() {
    // Without this exchange, m_strPath would miss anything typed into the box since the last
    // browse.
    UpdateData(TRUE);
    const bool passed = ApplyLauncherLocationRule(this, LauncherModeOf(m_btnAutoPath), m_strPath,
                                                  LauncherRulePlace::locationPage);
    // -1 keeps the page showing after the rule's refusal box.
    return passed ? 0 : -1;
}
