#include "setup/ConfigCompleteDlg.h"

#include "app/MainDlg.h"
#include "app/ZandrelApp.h"
#include "core/ProgramFile.h"
#include "core/Settings.h"
#include "res/resource.h"
#include "setup/Shortcut.h"

CConfigCompleteDlg::CConfigCompleteDlg() : CPropertyPage(IDD_CONFIG_COMPLETE) {}

CConfigCompleteDlg::~CConfigCompleteDlg() = default;

BOOL CConfigCompleteDlg::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_pictures.Fit(m_hWnd);
    return TRUE;
}

BOOL CConfigCompleteDlg::OnSetActive() {
    // The link names the program's fixed file name, whatever the running file is called. A
    // shortcut that cannot be written is no reason to stop the wizard.
    CreateDesktopShortcut(PathInAppDir(program_files::kProgram));
    GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    return CPropertyPage::OnSetActive();
}

BOOL CConfigCompleteDlg::OnWizardFinish() {
    CZandrelApp* app = GetZandrelApp();
    if (auto* main = dynamic_cast<CMainDlg*>(app->m_pMainWnd)) {
        main->m_bMainVisible = 1;
        main->ShowWindow(SW_SHOW);
    }
    // The sheet's destruction tests this flag: cleared, it keeps the settings file.
    app->m_bWizardPending = false;
    return CPropertyPage::OnWizardFinish();
}
