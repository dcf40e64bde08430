// The wizard's first page: the welcome text under a large title.
#pragma once

#include "framework/windows/Controls.h"
#include "framework/windows/PropertySheet.h"
#include "setup/WizardPictures.h"

class CWelcomeDlg : public CPropertyPage {
public:
    CWelcomeDlg();
    ~CWelcomeDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;

private:
    WizardPictures m_pictures;
    // The title's font, from the first showing until the page is destroyed.
    CFont m_titleFont;
};
