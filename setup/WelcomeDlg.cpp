#include "setup/WelcomeDlg.h"

#include "res/resource.h"

CWelcomeDlg::CWelcomeDlg() : CPropertyPage(IDD_CONFIG_WELCOME) {}

CWelcomeDlg::~CWelcomeDlg() = default;

BOOL CWelcomeDlg::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_pictures.Fit(m_hWnd);

    // A fixed-pitch font 20 high and 8 wide, shaped after the stock fixed font. That font's
    // character set has no Chinese glyphs and would draw the title as boxes, so the font mapper
    // is asked for the Chinese character set and picks the face itself.
    LOGFONTW font{};
    ::GetObjectW(::GetStockObject(ANSI_FIXED_FONT), sizeof font, &font);
    font.lfHeight = 20;
    font.lfWidth = 8;
    font.lfCharSet = GB2312_CHARSET;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    font.lfFaceName[0] = L'\0';
    m_titleFont.CreateFontIndirect(&font);

    if (CWnd* title = GetDlgItem(IDC_WELCOME_TITLE)) {
        title->SetFont(&m_titleFont, TRUE);
        title->MoveWindow(170, 30, 200, 50);
    }
    return TRUE;
}

BOOL CWelcomeDlg::OnSetActive() {
    GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

LRESULT CWelcomeDlg::OnWizardNext() { return CPropertyPage::OnWizardNext(); }
