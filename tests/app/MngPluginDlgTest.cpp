// The add-on manager window in process, over the loopback page host (no browser loads its page
// here: tests/app/manager.test.mjs does that): its bridge, and every way out.
#include "app/MngPluginDlg.h"

#include "core/AddonSettingsBlock.h"
#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "tests/support/Printers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// What runs once the modal loop is up, from a thread timer of the loop's own thread.
std::function<void()> g_whileModal;

void CALLBACK RunWhileModal(HWND, UINT, UINT_PTR timer, DWORD) {
    // The timer is killed before act runs, so act runs once even if it pumps messages or takes
    // longer than the 100 ms period.
    KillTimer(nullptr, timer);
    g_whileModal();
}

// Stores act, then sets a 100 ms thread timer with no window. DoModal's own message loop
// dispatches the WM_TIMER, so act runs inside the modal loop. The function returns whatever ends
// that loop.
INT_PTR RunModal(CMngPluginDlg& dialog, std::function<void()> act) {
    g_whileModal = std::move(act);
    SetTimer(nullptr, 0, 100, RunWhileModal);
    return dialog.DoModal();
}

// Calls a page method as the page does: by name, through the window's dispatch object.
VARIANT Call(CMngPluginDlg& dialog, const wchar_t* name, const wchar_t* argument = nullptr) {
    // GetIDispatch(FALSE) adds no reference, so Call releases nothing.
    IDispatch* dispatch = dialog.GetIDispatch(FALSE);
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << name;
    VARIANT arg;
    VariantInit(&arg);
    DISPPARAMS params{};
    // Without an argument, cArgs stays 0 and rgvarg stays null, which is the call shape of the
    // page's argument-less methods.
    if (argument) {
        arg.vt = VT_BSTR;
        arg.bstrVal = SysAllocString(argument);
        params.rgvarg = &arg;
        params.cArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(
        dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
        S_OK)
        << name;
    // This frees the BSTR made above; for a VT_EMPTY arg it does nothing. The returned result
    // belongs to the caller, who must VariantClear it.
    VariantClear(&arg);
    return result;
}

CString CallText(CMngPluginDlg& dialog, const wchar_t* name) {
    VARIANT result = Call(dialog, name);
    EXPECT_EQ(result.vt, VT_BSTR);
    // Copies exactly SysStringLen characters rather than reading up to the first null.
    const CString text(result.bstrVal, int(SysStringLen(result.bstrVal)));
    VariantClear(&result);
    return text;
}

class MngPluginDlgTest : public ::testing::Test {
protected:
    // Every dialog built in these tests uses the loopback page host, so no browser is needed.
    MngPluginDlgTest() { SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", L"loopback"); }
    // Each test then starts with no stored settings and no add-on settings file, whatever the test
    // before it wrote.
    ~MngPluginDlgTest() override {
        SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", nullptr);
        DeleteFileW(GetSettingsPath());
        DeleteFileW(addonSettings);
    }

    const CString addonSettings = GetAppDir() + L"\\" + addon_settings::kFileName;
};

TEST_F(MngPluginDlgTest, TheBridgeHandsOverTheStoredTexts) {
    CMngPluginDlg dialog;
    // The page finds these methods by name, and each name must map to its fixed id, 1 through 4 in
    // this order.
    const DISPID expected[] = {1, 2, 3, 4};
    const wchar_t* names[] = {L"clickButtonCancel", L"clickButtonOK", L"getPluginInfo",
                              L"getPluginEnabled"};
    for (int i = 0; i < 4; ++i) {
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(names[i]);
        ASSERT_EQ(dialog.GetIDispatch(FALSE)->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, expected[i]) << names[i];
    }

    // Nothing stored yet.
    EXPECT_EQ(CallText(dialog, L"getPluginInfo"), L"");
    EXPECT_EQ(CallText(dialog, L"getPluginEnabled"), L"Addons ={}");

    const CString catalogue = L"0^^Zandrel||7^^界面增强^^小明^^整理界面^^http://x/a.zip^^UIPlus||";
    WriteUnicodeTextFile(L"[Zandrel]\nVersion=1.0.2.0", GetSettingsPath());
    WriteIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, catalogue);
    WriteBytes(addonSettings,
               "--zandrelstart\r\nAddons = {UIPlus=\"enabled\"}\r\n--zandrelend\r\n");
    EXPECT_EQ(CallText(dialog, L"getPluginInfo"), catalogue);
    // Only the text between the two marker lines comes back, with each CRLF turned into LF.
    EXPECT_EQ(CallText(dialog, L"getPluginEnabled"), L"\nAddons = {UIPlus=\"enabled\"}\n");
}

TEST_F(MngPluginDlgTest, TheWholeStoredCatalogueReachesThePage) {
    // A few thousand add-ons: far past what an ordinary settings read gives back.
    CString catalogue = L"0^^Zandrel^^^^^^http://x/Zandrel.new.exe^^^^^^1.0.2.0";
    // Each record is roughly 45 to 50 characters, so 3000 of them come to well over 100000.
    for (int id = 1; id <= 3000; ++id) {
        CString record;
        record.Format(L"||%d^^插件%d^^作者^^说明^^http://x/%d.zip^^Addon%d^^^^1.0", id, id, id, id);
        catalogue += record;
    }
    // Guards the premise: if the records shrank, the test would no longer go past an ordinary
    // settings read.
    ASSERT_GT(catalogue.GetLength(), 100000);
    WriteUnicodeTextFile(L"[Zandrel]\nVersion=1.0.2.0", GetSettingsPath());
    ASSERT_TRUE(WriteIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, catalogue));

    CMngPluginDlg dialog;
    const CString shown = CallText(dialog, L"getPluginInfo");
    // The length is compared first so that a cut-off read fails with a readable count before the
    // full text comparison.
    EXPECT_EQ(shown.GetLength(), catalogue.GetLength());
    EXPECT_TRUE(shown == catalogue);
}

TEST_F(MngPluginDlgTest, EveryWayOutEndsWithCancelAndWritesNothing) {
    WriteUnicodeTextFile(L"[Zandrel]\nVersion=1.0.2.0\nPluginInfo=0^^Zandrel||7^^A^^^^^^^^a",
                         GetSettingsPath());
    WriteBytes(addonSettings, "--zandrelstart\nAddons = {}\n--zandrelend\n");
    const std::string settingsBefore = ReadBytes(GetSettingsPath());

    struct Way {
        const char* name;
        std::function<void(CMngPluginDlg&)> leave;
    };
    const Way ways[] = {
        {"OK", [](CMngPluginDlg& d) { Call(d, L"clickButtonOK", L"{7=\"enabled\",}"); }},
        {"Cancel", [](CMngPluginDlg& d) { Call(d, L"clickButtonCancel"); }},
        {"system close", [](CMngPluginDlg& d) { d.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Way& way : ways) {
        CMngPluginDlg dialog;
        // Each way out runs from inside the modal loop. OK with an argument also ends in IDCANCEL.
        EXPECT_EQ(RunModal(dialog, [&] { way.leave(dialog); }), IDCANCEL) << way.name;
        // Byte-for-byte comparison: no way out may rewrite the settings, not even with the same
        // values.
        EXPECT_EQ(ReadBytes(GetSettingsPath()), settingsBefore) << way.name;
        // The OK call passed an enabled add-on, yet the add-on settings stay as written.
        EXPECT_EQ(ReadBytes(addonSettings), "--zandrelstart\nAddons = {}\n--zandrelend\n");
    }
}

}  // namespace
