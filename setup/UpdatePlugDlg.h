// The wizard's third page: how the add-ons are updated.
#pragma once

#include "framework/windows/PropertySheet.h"
#include "setup/WizardPictures.h"

class CUpdatePlugDlg : public CPropertyPage {
public:
    CUpdatePlugDlg();
    ~CUpdatePlugDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    // Saves both check boxes; always goes on.
    LRESULT OnWizardNext() override;

private:
    WizardPictures m_pictures;
};
