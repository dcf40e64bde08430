/*
 * Shows the wizard's agreement page. The agreement document comes from the program's own resources
 * and is shown in a browser control. The page opens on "disagree" with Next turned off, and each
 * radio click turns Next on or off. Leaving by Next records whether "agree" was checked.
 */
#include "setup/ConfigAgreementDlg.h"

#include "core/ProgramFile.h"
#include "core/Settings.h"
#include "res/resource.h"

namespace {
// PSWIZB_CANCEL: newer than the platform headers here.
constexpr DWORD kWizardCancel = 0x10;
}  // namespace

const MessageMapEntry CConfigAgreementDlg::kMessageMap[] = {
    OnCommand(IDC_DISAGREE, &CConfigAgreementDlg::OnBnClickedDisagree),
    OnCommand(IDC_AGREE, &CConfigAgreementDlg::OnBnClickedAgree),
};

const MessageMap* CConfigAgreementDlg::GetMessageMap() const {
    // Chains to the property page's map, so messages not listed here still reach the base
    // handlers. The map is built once, on the first call.
    static const MessageMap map(kMessageMap, CPropertyPage::GetMessageMap());
    return &map;
}

CConfigAgreementDlg::CConfigAgreementDlg() : CPropertyPage(IDD_CONFIG_AGREEMENT) {}

CConfigAgreementDlg::~CConfigAgreementDlg() = default;

void CConfigAgreementDlg::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_AGREEMENT_BROWSER, m_explorer);
}

BOOL CConfigAgreementDlg::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_pictures.Fit(m_hWnd);
    // Preselecting "disagree" keeps the shown choice in step with Next, which OnSetActive leaves
    // switched off.
    CheckDlgButton(IDC_DISAGREE, BST_CHECKED);
    // The document is addressed by the program's fixed file name, whatever the running file is
    // called.
    CString url;
    url.Format(L"res://%s/%d", program_files::kProgram, IDR_HTML_AGREEMENT);
    m_explorer.Navigate(url);
    return TRUE;
}

BOOL CConfigAgreementDlg::OnSetActive() {
    GetSheet()->SetWizardButtons(PSWIZB_BACK | kWizardCancel);
    return CPropertyPage::OnSetActive();
}

void CConfigAgreementDlg::EnableNext(BOOL enable) {
    // Reaches the sheet's Next button directly, since SetWizardButtons leaves it out on this page.
    // A missing sheet or button is silently skipped.
    if (CWnd* sheet = GetParent())
        if (CWnd* next = sheet->GetDlgItem(ID_WIZNEXT)) next->EnableWindow(enable);
}

void CConfigAgreementDlg::OnBnClickedDisagree() { EnableNext(FALSE); }

void CConfigAgreementDlg::OnBnClickedAgree() { EnableNext(TRUE); }

LRESULT CConfigAgreementDlg::OnWizardNext() {
    WriteIniString(settings::kSectionUpload, settings::kKeyUpload,
                   IsDlgButtonChecked(IDC_AGREE) == BST_CHECKED ? L"1" : L"0");
    // Zero lets the sheet move on, whichever answer was written.
    return 0;
}
