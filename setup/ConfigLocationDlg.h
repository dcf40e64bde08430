// The wizard's second page: where the game's launcher lies.
#pragma once

#include "framework/windows/Controls.h"
#include "framework/windows/PropertySheet.h"
#include "setup/WizardPictures.h"

class CConfigLocationDlg : public CPropertyPage {
public:
    CConfigLocationDlg();
    ~CConfigLocationDlg() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    // Applies the launcher location rule: 0 goes on, -1 keeps the page.
    LRESULT OnWizardNext() override;
    const MessageMap* GetMessageMap() const override;

    // The hand-chosen path, bound to the edit box.
    CString m_strPath;
    // The choice "beside the program".
    CButton m_btnAutoPath;

protected:
    void OnBnClickedBrowse();

private:
    static const MessageMapEntry kMessageMap[];

    WizardPictures m_pictures;
};
