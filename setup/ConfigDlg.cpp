/*
 * Lets the user change the stored update options and the launcher location after the first start.
 * Opening the dialog loads the stored values into its controls. On OK, the two check boxes are
 * written back first, then the location goes to the shared launcher location rule. Browse only
 * fills the edit box; the rule decides later whether that path is accepted. The dialog closes only
 * when the rule passes.
 */
#include "setup/ConfigDlg.h"

#include "core/Settings.h"
#include "res/resource.h"
#include "setup/LauncherLocation.h"

const MessageMapEntry CConfigDlg::kMessageMap[] = {
    OnCommand(IDC_BROWSE, &CConfigDlg::OnBnClickedBrowse),
    OnCommand(IDOK, &CConfigDlg::OnBnClickedOk),
};

const MessageMap* CConfigDlg::GetMessageMap() const {
    // Chains to the base dialog's map, so IDCANCEL and other unlisted messages keep their default
    // handling.
    static const MessageMap map(kMessageMap, CDialogEx::GetMessageMap());
    return &map;
}

CConfigDlg::CConfigDlg() : CDialogEx(IDD_CONFIG_DIALOG) {}

CConfigDlg::~CConfigDlg() = default;

void CConfigDlg::DoDataExchange(CDataExchange* dx) {
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, IDC_AUTO_UPDATE, m_btnAutoUpdate);
    DDX_Control(dx, IDC_AUTO_START, m_btnAutoStart);
    DDX_Control(dx, IDC_AUTO_PATH, m_btnAutoPath);
    DDX_Control(dx, IDC_PATH, m_editPath);
}

BOOL CConfigDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    CString value;
    ReadIniString(settings::kSectionZandrel, settings::kKeyAutoUpdatePlugin, value);
    if (value == L"1") m_btnAutoUpdate.SetCheck(BST_CHECKED);
    ReadIniString(settings::kSectionZandrel, settings::kKeyAutoStartGame, value);
    if (value == L"1") m_btnAutoStart.SetCheck(BST_CHECKED);
    ReadIniString(settings::kSectionPath, settings::kKeyPathType, value);
    // Any path type other than exactly "0", including an empty or missing value, selects the
    // hand-chosen option and loads the stored custom path into the edit box.
    if (value == L"0") {
        m_btnAutoPath.SetCheck(BST_CHECKED);
    } else {
        CheckDlgButton(IDC_CUSTOM_PATH, BST_CHECKED);
        CString path;
        ReadIniString(settings::kSectionPath, settings::kKeyCustomPath, path);
        m_editPath.SetWindowText(path);
    }
    return TRUE;
}

void CConfigDlg::OnBnClickedBrowse() {
    const CString picked = BrowseForLauncher();
    // A cancelled browse answers empty text, which leaves whatever the box already held.
    if (!picked.IsEmpty()) m_editPath.SetWindowText(picked);
}

void CConfigDlg::OnBnClickedOk() {
    // The boxes are saved first and stay saved, also when the location then fails.
    WriteIniString(settings::kSectionZandrel, settings::kKeyAutoUpdatePlugin,
                   m_btnAutoUpdate.GetCheck() != BST_UNCHECKED ? L"1" : L"0");
    WriteIniString(settings::kSectionZandrel, settings::kKeyAutoStartGame,
                   m_btnAutoStart.GetCheck() != BST_UNCHECKED ? L"1" : L"0");
    CString path;
    m_editPath.GetWindowText(path);
    // The edit box text is passed even in "beside the program" mode. The rule reads it only for a
    // hand-chosen path.
    if (ApplyLauncherLocationRule(this, LauncherModeOf(m_btnAutoPath), path,
                                  LauncherRulePlace::settingsDialog))
        CDialogEx::OnOK();
}
