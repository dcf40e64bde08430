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

// Whole, as the update test reads it: a catalogue of a few thousand add-ons is far longer than
// an ordinary settings read.
CString CMngPluginDlg::getPluginInfo() {
    return ReadIniStringWhole(settings::kSectionZandrel, settings::kKeyPluginInfo);
}

CString CMngPluginDlg::getPluginEnabled() { return ReadAddonSettingsBlock(); }
