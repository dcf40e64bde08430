// The settings dialog: the update options and the launcher location, after the first start.
#pragma once

#include "framework/windows/Controls.h"
#include "framework/windows/Dialog.h"

class CConfigDlg : public CDialogEx {
public:
    CConfigDlg();
    ~CConfigDlg() override;

    void DoDataExchange(CDataExchange* dx) override;
    // Shows the stored values: a box is ticked only for exactly "1".
    BOOL OnInitDialog() override;
    const MessageMap* GetMessageMap() const override;

    CButton m_btnAutoUpdate;
    CButton m_btnAutoStart;
    // The choice "beside the program".
    CButton m_btnAutoPath;
    CEdit m_editPath;

protected:
    void OnBnClickedBrowse();
    // Saves the check boxes, then applies the launcher location rule; closes only when the
    // location passes.
    void OnBnClickedOk();

private:
    static const MessageMapEntry kMessageMap[];
};
