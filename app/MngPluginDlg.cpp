#include "app/MngPluginDlg.h"

#include "core/AddonSettingsBlock.h"
#include "core/Settings.h"
#include "res/resource.h"

const DispatchEntry CMngPluginDlg::kDispatchMap[] = {
    DispMethod(L"clickButtonCancel", &CMngPluginDlg::clickButtonCancel),
    DispMethod(L"clickButtonOK", &CMngPluginDlg::clickButtonOK),
    DispMethod(L"getPluginInfo", &CMngPluginDlg::getPluginInfo),
    DispMethod(L"getPluginEnabled", &CMngPluginDlg::getPluginEnabled),
};
std::span<const DispatchEntry> CMngPluginDlg::GetDispatchMap() const { return kDispatchMap; }

// The window's caption is its template's (none): the page title is not taken.
CMngPluginDlg::CMngPluginDlg() : CDHtmlDialog(IDD_MNGPLUGIN_DIALOG, IDR_HTML_MNGPLUGINDLG) {
    EnableAutomation();
}

CMngPluginDlg::~CMngPluginDlg() = default;

BOOL CMngPluginDlg::OnInitDialog() {
    CDHtmlDialog::OnInitDialog();
    SetExternalDispatch(GetIDispatch(FALSE));
    return TRUE;
}

void CMngPluginDlg::clickButtonCancel() { OnCancel(); }

void CMngPluginDlg::clickButtonOK(const CString&) { OnCancel(); }

CString CMngPluginDlg::getPluginInfo() {
    CString catalogue;
    ReadIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, catalogue);
    return catalogue;
}

CString CMngPluginDlg::getPluginEnabled() { return ReadAddonSettingsBlock(); }
