// The first-run wizard: five pages in a fixed order, with Back, Next and Finish only.
#pragma once

#include "framework/base/File.h"
#include "framework/windows/PropertySheet.h"
#include "setup/ConfigAgreementDlg.h"
#include "setup/ConfigCompleteDlg.h"
#include "setup/ConfigLocationDlg.h"
#include "setup/UpdatePlugDlg.h"
#include "setup/WelcomeDlg.h"

#include <optional>

class CConfigSheet : public CPropertySheet {
public:
    CConfigSheet();
    ~CConfigSheet() override;

    // Hides Help and Cancel and moves Back, Next and Finish to the right into their room.
    BOOL OnInitDialog() override;
    const MessageMap* GetMessageMap() const override;

    // The pages, in the wizard's order.
    CWelcomeDlg m_welcomeDlg;
    CConfigLocationDlg m_locationDlg;
    CUpdatePlugDlg m_updatePlugDlg;
    CConfigAgreementDlg m_agreementDlg;
    CConfigCompleteDlg m_completeDlg;

    // Set when the settings file could not be deleted as the wizard was left: reported once the
    // sheet is gone, since a box shown during its destruction would meet a half-destroyed sheet.
    std::optional<CFileException> m_abandonError;

protected:
    void OnClose();
    // Left without Finish, the wizard ends the program and takes the settings file with it.
    void OnDestroy();

private:
    static const MessageMapEntry kMessageMap[];
};
