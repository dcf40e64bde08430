#include "framework/html/DHtmlDialog.h"
#include "framework/html/WebBrowserHost.h"

#include <exdispid.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "HtmlTestIds.h"
#include "tests/support/TempFolder.h"

namespace {

class CTestHtmlDlg : public CDHtmlDialog {
public:
    explicit CTestHtmlDlg(UINT htmlId = IDH_HTML_TEST) : CDHtmlDialog(IDD_HTML_TEST, htmlId) {
        EnableAutomation();
    }
    BOOL OnInitDialog() override {
        CDHtmlDialog::OnInitDialog();
        SetExternalDispatch(GetIDispatch(FALSE));
        return TRUE;
    }
    BOOL CanAccessExternal() override { return m_allowExternal; }

    int ping() { return 7; }
    std::span<const DispatchEntry> GetDispatchMap() const override;
    static const DispatchEntry kDispatchMap[];

    BOOL m_allowExternal = TRUE;
};
const DispatchEntry CTestHtmlDlg::kDispatchMap[] = {DispMethod(L"ping", &CTestHtmlDlg::ping)};
std::span<const DispatchEntry> CTestHtmlDlg::GetDispatchMap() const { return kDispatchMap; }

// The windows of these tests use the loopback host: the system's browser control needs an HTML
// engine that this machine's Windows layer lacks.
class HtmlDialogTest : public ::testing::Test {
protected:
    HtmlDialogTest() { SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", L"loopback"); }
    ~HtmlDialogTest() override { SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", nullptr); }
};

ULONG RefCount(IUnknown* unknown) {
    unknown->AddRef();
    return unknown->Release();
}

TEST(BrowserSiteTest, AnswersEveryContainerInterfaceWithOneIdentity) {
    CBrowserSite* site = new CBrowserSite(nullptr, nullptr, true);
    IUnknown* identity = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);

    const IID* interfaces[] = {&IID_IOleClientSite,      &IID_IOleWindow,
                               &IID_IOleInPlaceSite,     &IID_IOleInPlaceFrame,
                               &IID_IOleInPlaceUIWindow, &IID_IDocHostUIHandler,
                               &IID_IDispatch,           &DIID_DWebBrowserEvents2};
    for (const IID* iid : interfaces) {
        IUnknown* found = nullptr;
        ASSERT_EQ(identity->QueryInterface(*iid, reinterpret_cast<void**>(&found)), S_OK);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(RefCount(identity), 3u);  // ours, the identity query's and this one
        IUnknown* back = nullptr;
        ASSERT_EQ(found->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
        EXPECT_EQ(back, identity);
        back->Release();
        found->Release();
    }

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(identity->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(identity->QueryInterface(IID_IOleClientSite, nullptr), E_POINTER);
    EXPECT_EQ(identity->Release(), 1u);
    EXPECT_EQ(site->Release(), 0u);
}

TEST_F(HtmlDialogTest, GetExternalHandsOverTheDispatchObjectOnlyWhenAllowed) {
    CTestHtmlDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_HTML_TEST));
    IDispatch* own = dlg.GetIDispatch(FALSE);
    CBrowserSite* site = new CBrowserSite(dlg.GetSafeHwnd(), dlg.GetPageHostSite(), true);

    IDispatch* external = nullptr;
    EXPECT_EQ(site->GetExternal(nullptr), E_POINTER);
    const ULONG before = RefCount(own);
    ASSERT_EQ(site->GetExternal(&external), S_OK);
    EXPECT_EQ(external, own);
    EXPECT_EQ(RefCount(own), before + 1);
    external->Release();

    dlg.m_allowExternal = FALSE;
    external = own;
    EXPECT_EQ(site->GetExternal(&external), S_FALSE);
    EXPECT_EQ(external, nullptr);
    EXPECT_EQ(RefCount(own), before);

    // Once its host lets go, the site hands out nothing.
    dlg.m_allowExternal = TRUE;
    site->Detach();
    EXPECT_EQ(site->GetExternal(&external), S_FALSE);
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(site->GetWindow(&window), E_FAIL);
    EXPECT_EQ(window, nullptr);
    site->Release();
    dlg.DestroyWindow();
}

TEST_F(HtmlDialogTest, BaseAllowsExternalOnlyForTheProgramsOwnPages) {
    struct CPlain : CDHtmlDialog {
        using CDHtmlDialog::CDHtmlDialog;
    };
    CPlain dlg(IDD_HTML_TEST, IDH_HTML_TEST);
    EXPECT_FALSE(dlg.CanAccessExternal());  // no page yet
    ASSERT_TRUE(dlg.Create(IDD_HTML_TEST));
    EXPECT_TRUE(dlg.CanAccessExternal());
    dlg.Navigate(L"http://127.0.0.1:9/elsewhere");
    EXPECT_FALSE(dlg.CanAccessExternal());
    dlg.DestroyWindow();
}

TEST_F(HtmlDialogTest, TitleChangeEventRetitlesTheWindowWhenItFollowsThePage) {
    for (BOOL follow : {TRUE, FALSE}) {
        CTestHtmlDlg dlg;
        dlg.m_bUseHtmlTitle = follow;
        ASSERT_TRUE(dlg.Create(IDD_HTML_TEST));
        CBrowserSite* site = new CBrowserSite(dlg.GetSafeHwnd(), dlg.GetPageHostSite(), true);
        VARIANT title;
        title.vt = VT_BSTR;
        title.bstrVal = SysAllocString(L"页面标题");
        DISPPARAMS params{&title, nullptr, 1, 0};
        EXPECT_EQ(site->Invoke(DISPID_TITLECHANGE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                               nullptr, nullptr),
                  S_OK);
        VariantClear(&title);
        CString text;
        dlg.GetWindowText(text);
        EXPECT_EQ(text, follow ? L"页面标题" : L"模板标题");
        site->Release();
        dlg.DestroyWindow();
    }
}

TEST_F(HtmlDialogTest, PageHostFillsTheClientAreaAndGoesWithTheWindow) {
    CTestHtmlDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_HTML_TEST));
    ASSERT_NE(dlg.GetPageHost(), nullptr);
    HWND host = dlg.GetPageHost()->GetSafeHwnd();
    ASSERT_TRUE(IsWindow(host));
    EXPECT_EQ(dlg.GetPageHost()->GetLocationURL(), MakeResourceUrl(IDH_HTML_TEST));

    dlg.SetWindowPos(nullptr, 0, 0, 500, 340, SWP_NOMOVE | SWP_NOZORDER);
    RECT client, hosted;
    dlg.GetClientRect(&client);
    GetWindowRect(host, &hosted);
    MapWindowPoints(nullptr, dlg.GetSafeHwnd(), reinterpret_cast<POINT*>(&hosted), 2);
    EXPECT_TRUE(EqualRect(&client, &hosted));

    dlg.DestroyWindow();
    EXPECT_EQ(dlg.GetPageHost(), nullptr);
    EXPECT_FALSE(IsWindow(host));
}

// The page's address carries its token: the file that announces it has it, with the page's
// size; the window that stands where the page would be names the server, not the address.
TEST_F(HtmlDialogTest, StandInWindowShowsNoTokenAndTheAnnouncementGivesAddressAndSize) {
    TempFolder folder(L"announce");
    const CString file = folder / L"pages.txt";
    SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST_FILE", file);
    CTestHtmlDlg dlg;
    const BOOL created = dlg.Create(IDD_HTML_TEST);
    SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST_FILE", nullptr);
    ASSERT_TRUE(created);
    HWND host = dlg.GetPageHost()->GetSafeHwnd();

    // "<id>\t<address>\t<width>\t<height>\n"
    std::string content = ReadBytes(file);
    ASSERT_TRUE(!content.empty() && content.back() == '\n') << content;
    content.pop_back();
    std::vector<std::string> fields;
    std::istringstream line(content);
    for (std::string field; std::getline(line, field, '\t');)
        fields.push_back(field);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], std::to_string(IDH_HTML_TEST));
    const std::string& address = fields[1];
    const size_t at = address.find("/p/");
    ASSERT_NE(at, std::string::npos) << address;
    const std::string token = address.substr(at + 3, address.find('/', at + 3) - at - 3);
    EXPECT_EQ(token.size(), 64u);
    RECT client;
    GetClientRect(host, &client);
    EXPECT_EQ(fields[2], std::to_string(client.right));
    EXPECT_EQ(fields[3], std::to_string(client.bottom));

    wchar_t text[512] = L"";
    GetWindowTextW(host, text, 512);
    const std::string shown(WideToMultiByte(text, CP_UTF8).GetString());
    EXPECT_NE(shown.find(address.substr(7, at - 7)), std::string::npos) << shown;  // the server
    EXPECT_EQ(shown.find(token), std::string::npos) << shown;
    dlg.DestroyWindow();
}

}  // namespace

namespace {

TEST(ResourceScriptTest, CarriesDialogsPagesIconsAndBitmaps) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    HICON icon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(IDI_HTML_TEST), IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(icon, nullptr);
    DestroyIcon(icon);
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(module, MAKEINTRESOURCEW(IDB_HTML_TEST), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 4);
    DeleteObject(bitmap);
    // The page is RT_HTML by number, its bytes as the file holds them.
    HRSRC page = FindResourceW(module, MAKEINTRESOURCEW(IDH_HTML_TEST), MAKEINTRESOURCEW(23));
    ASSERT_NE(page, nullptr);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(module, page))),
                           SizeofResource(module, page));
    EXPECT_NE(text.find("<title>Test page</title>"), std::string::npos);
}

}  // namespace
