// The wizard's fourth page: the user agreement, which must be accepted to go on.
#pragma once

#include "framework/windows/PropertySheet.h"
#include "setup/Explorer1.h"
#include "setup/WizardPictures.h"

class CConfigAgreementDlg : public CPropertyPage {
public:
    CConfigAgreementDlg();
    ~CConfigAgreementDlg() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Back only: Next waits for a click on "agree", at every showing.
    BOOL OnSetActive() override;
    // Records the answer ("UPLOAD" / "Upload"); always goes on.
    LRESULT OnWizardNext() override;
    const MessageMap* GetMessageMap() const override;

    CExplorer1 m_explorer;

protected:
    void OnBnClickedDisagree();
    void OnBnClickedAgree();

private:
    void EnableNext(BOOL enable);
    static const MessageMapEntry kMessageMap[];

    WizardPictures m_pictures;
};
