// The add-on manager: a small modal window whose page lists the add-ons of the catalogue stored
// by the last add-on update. The list is read-only: the window writes nothing.
#pragma once

#include "framework/html/DHtmlDialog.h"

class CMngPluginDlg : public CDHtmlDialog {
public:
    CMngPluginDlg();
    ~CMngPluginDlg() override;

    BOOL OnInitDialog() override;
    // Its page calls the program; the main window's rule.
    BOOL CanAccessExternal() override { return TRUE; }
    std::span<const DispatchEntry> GetDispatchMap() const override;

    // Page methods (window.external), in the order of their ids. Both buttons end the window
    // with IDCANCEL; the text of the ticked add-ons that OK passes is not used.
    void clickButtonCancel();
    void clickButtonOK(const CString& enabled);
    // The stored catalogue text ("PluginInfo"), "" when there is none.
    CString getPluginInfo();
    // The program's block of "AddonSettings.lua".
    CString getPluginEnabled();

private:
    static const DispatchEntry kDispatchMap[];
};
