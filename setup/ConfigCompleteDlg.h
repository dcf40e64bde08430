// The wizard's last page: puts the program's shortcut on the desktop; Finish keeps the settings
// and lets the main window show.
#pragma once

#include "framework/windows/PropertySheet.h"
#include "setup/WizardPictures.h"

class CConfigCompleteDlg : public CPropertyPage {
public:
    CConfigCompleteDlg();
    ~CConfigCompleteDlg() override;

    BOOL OnInitDialog() override;
    // Writes the desktop shortcut again at every showing.
    BOOL OnSetActive() override;
    BOOL OnWizardFinish() override;

private:
    WizardPictures m_pictures;
};
