#include "setup/UpdatePlugDlg.h"

#include "core/Settings.h"
#include "res/resource.h"

CUpdatePlugDlg::CUpdatePlugDlg() : CPropertyPage(IDD_CONFIG_UPDATEPLUG) {}

CUpdatePlugDlg::~CUpdatePlugDlg() = default;

BOOL CUpdatePlugDlg::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_pictures.Fit(m_hWnd);
    // Once, at the first showing: later visits keep what the user chose.
    CheckDlgButton(IDC_AUTO_UPDATE, BST_CHECKED);
    return TRUE;
}

BOOL CUpdatePlugDlg::OnSetActive() {
    GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

LRESULT CUpdatePlugDlg::OnWizardNext() {
    // Any state but unticked counts as ticked.
    WriteIniString(settings::kSectionZandrel, settings::kKeyAutoUpdatePlugin,
                   IsDlgButtonChecked(IDC_AUTO_UPDATE) != BST_UNCHECKED ? L"1" : L"0");
    WriteIniString(settings::kSectionZandrel, settings::kKeyAutoStartGame,
                   IsDlgButtonChecked(IDC_AUTO_START) != BST_UNCHECKED ? L"1" : L"0");
    return 0;
}
