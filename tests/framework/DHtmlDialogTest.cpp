/*
 * Tests the HTML dialog and the browser site it hosts, mostly by calling the site's COM methods
 * directly with hand-built event arguments. The checked behaviour covers one COM identity,
 * script-error answers, which navigations and new windows are allowed, Ctrl+N, when the external
 * object is handed out, title following, page-host layout and its announcement file, and the test
 * resources. Dialog tests use the HtmlDialogTest fixture, which selects the loopback page host
 * through an environment variable for its lifetime. Each site is made with new and freed through
 * its reference count, and most tests end by checking that the last Release returns 0.
 */
#include "framework/html/DHtmlDialog.h"
#include "framework/html/WebBrowserHost.h"

#include <exdispid.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "HtmlTestIds.h"
#include "tests/support/TempFolder.h"

namespace {

class CTestHtmlDlg : public CDHtmlDialog {
public:
    // Automation is enabled in the constructor so GetIDispatch has an object to hand out in
    // OnInitDialog, where it becomes the page's external object.
    explicit CTestHtmlDlg(UINT htmlId = IDH_HTML_TEST) : CDHtmlDialog(IDD_HTML_TEST, htmlId) {
        EnableAutomation();
    }
    BOOL OnInitDialog() override {
        CDHtmlDialog::OnInitDialog();
        SetExternalDispatch(GetIDispatch(FALSE));
        return TRUE;
    }
    // Lets a test switch access on and off through m_allowExternal.
    BOOL CanAccessExternal() override { return m_allowExternal; }

    int ping() { return 7; }
    std::span<const DispatchEntry> GetDispatchMap() const override;
    static const DispatchEntry kDispatchMap[];

    BOOL m_allowExternal = TRUE;
};
// Exposes ping under the script name "ping"; the map has this one entry.
const DispatchEntry CTestHtmlDlg::kDispatchMap[] = {DispMethod(L"ping", &CTestHtmlDlg::ping)};
std::span<const DispatchEntry> CTestHtmlDlg::GetDispatchMap() const { return kDispatchMap; }

// The windows of these tests use the loopback host: the system's browser control needs an HTML
// engine that this machine's Windows layer lacks.
class HtmlDialogTest : public ::testing::Test {
protected:
    // Set in the constructor and cleared in the destructor, so only this fixture's tests create
    // dialogs with the loopback host.
    HtmlDialogTest() { SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", L"loopback"); }
    ~HtmlDialogTest() override { SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", nullptr); }
};

// AddRef then Release leaves the count unchanged and returns it, so this reads the count without
// keeping a reference.
ULONG RefCount(IUnknown* unknown) {
    unknown->AddRef();
    return unknown->Release();
}

// Every container interface must lead back to the same IUnknown. The count of 3 is new's
// reference, the identity query's and the interface just found.
TEST(BrowserSiteTest, AnswersEveryContainerInterfaceWithOneIdentity) {
    CBrowserSite* site = new CBrowserSite(nullptr, nullptr, true);
    IUnknown* identity = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);

    const IID* interfaces[] = {
        &IID_IOleClientSite,    &IID_IOleWindow,          &IID_IOleInPlaceSite,
        &IID_IOleInPlaceFrame,  &IID_IOleInPlaceUIWindow, &IID_IDocHostUIHandler,
        &IID_IOleCommandTarget, &IID_IDispatch,           &DIID_DWebBrowserEvents2};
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

    // Starts non-null so the test can see that a failed query clears the out pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(identity->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(identity->QueryInterface(IID_IOleClientSite, nullptr), E_POINTER);
    // Releasing the identity leaves new's reference, and the last Release must free the site.
    EXPECT_EQ(identity->Release(), 1u);
    EXPECT_EQ(site->Release(), 0u);
}

// {F38BC242-B950-11D1-8918-00C04FC2C836}: the group of the documents' commands to their host.
constexpr GUID kDocHostCommands = {
    0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

// Exec with the document-host group and OLECMDID_SHOWSCRIPTERROR must answer S_OK and
// VARIANT_TRUE. Another command in the group must be unsupported, and a null group must be
// unknown.
TEST(BrowserSiteTest, AnswersScriptErrorsItselfSoThatNoBoxShows) {
    CBrowserSite* site = new CBrowserSite(nullptr, nullptr, true);
    IOleCommandTarget* commands = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&commands)),
              S_OK);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(commands->Exec(&kDocHostCommands, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &out), S_OK);
    EXPECT_EQ(V_VT(&out), VT_BOOL);
    EXPECT_EQ(V_BOOL(&out), VARIANT_TRUE);  // the scripts go on
    // Everything else the browser does as it would without us (an alert box included).
    EXPECT_EQ(commands->Exec(&kDocHostCommands, OLECMDID_SHOWMESSAGE, 0, nullptr, nullptr),
              OLECMDERR_E_NOTSUPPORTED);
    EXPECT_EQ(commands->Exec(nullptr, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, nullptr),
              OLECMDERR_E_UNKNOWNGROUP);
    commands->Release();
    EXPECT_EQ(site->Release(), 0u);
}

// Sends the site an event with arguments given first to last, the by-reference Cancel at
// cancelAt among them; answers whether the site cancelled.
bool SiteCancels(CBrowserSite* site, DISPID event, std::vector<VARIANT> arguments,
                 size_t cancelAt) {
    // Starts false, so only the site setting it counts as a cancel.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT cancelArgument;
    V_VT(&cancelArgument) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&cancelArgument) = &cancel;
    // Cancel is inserted at cancelAt and the list is reversed, because DISPPARAMS holds arguments
    // last to first. For example, six arguments with cancelAt 6 put Cancel last in order and at
    // index 0 in the array.
    arguments.insert(arguments.begin() + std::ptrdiff_t(cancelAt), cancelArgument);
    std::reverse(arguments.begin(), arguments.end());
    DISPPARAMS params{arguments.data(), nullptr, UINT(arguments.size()), 0};
    EXPECT_EQ(site->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    return cancel == VARIANT_TRUE;
}

TEST(BrowserSiteTest, KeepsTheTopLevelDocumentOnTheProgramsPages) {
    // Stand-ins for the control's top-level browser and a frame's browser object.
    CBrowserSite* topLevel = new CBrowserSite(nullptr, nullptr, true);
    CBrowserSite* frame = new CBrowserSite(nullptr, nullptr, true);
    CBrowserSite* site = new CBrowserSite(nullptr, nullptr, true);
    // Events that name topLevel as their browser count as top-level navigations; events that name
    // frame do not.
    site->SetTopLevelBrowser(static_cast<IOleClientSite*>(topLevel));

    // BeforeNavigate2 (pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel).
    const auto navigateCancelled = [&](CBrowserSite* browser, const CString& url) {
        VARIANT address;
        V_VT(&address) = VT_BSTR;
        // The BSTR is owned by address and freed by VariantClear after the call. addressRef only
        // points at it, as BeforeNavigate2 passes the URL by reference.
        V_BSTR(&address) = url.AllocSysString();
        VARIANT addressRef;
        V_VT(&addressRef) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&addressRef) = &address;
        VARIANT who;
        V_VT(&who) = VT_DISPATCH;
        // A borrowed pointer with no AddRef, so it is never cleared.
        V_DISPATCH(&who) = static_cast<IDispatch*>(browser);
        VARIANT empty;
        VariantInit(&empty);
        const bool cancelled = SiteCancels(site, DISPID_BEFORENAVIGATE2,
                                           {who, addressRef, empty, empty, empty, empty}, 6);
        VariantClear(&address);
        return cancelled;
    };
    const CString web = L"http://127.0.0.1:9/content.html";
    // The program's own resource page is allowed at top level, while a web or file address there
    // is cancelled. The same web address inside a frame is allowed.
    EXPECT_FALSE(navigateCancelled(topLevel, MakeResourceUrl(105)));
    EXPECT_TRUE(navigateCancelled(topLevel, web));
    EXPECT_TRUE(navigateCancelled(topLevel, L"file:///C:/dropped.txt"));
    EXPECT_FALSE(navigateCancelled(frame, web));
    // What the program itself asks for goes.
    site->SetProgramNavigating(true);
    // about:blank passes only while SetProgramNavigating(true) holds and is cancelled once it is
    // cleared.
    EXPECT_FALSE(navigateCancelled(topLevel, L"about:blank"));
    site->SetProgramNavigating(false);
    EXPECT_TRUE(navigateCancelled(topLevel, L"about:blank"));

    EXPECT_EQ(site->Release(), 0u);
    frame->Release();
    topLevel->Release();
}

// Makes a command the shell's "open" for http: and https: addresses, as long as it lives.
class WebAddressHandler {
public:
    // For each scheme, opens or creates the open-command key under HKLM, remembers any previous
    // default value, and writes the command. The destructor puts things back.
    explicit WebAddressHandler(const CString& command) {
        for (Scheme& scheme : m_schemes) {
            const CString key = L"Software\\Classes\\" + scheme.name + L"\\shell\\open\\command";
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                nullptr, &scheme.key, nullptr) != ERROR_SUCCESS) {
                ADD_FAILURE() << "cannot open a scheme's key";
                continue;
            }
            wchar_t previous[1024] = L"";
            // The size leaves room for one wchar_t, so the zero-filled buffer stays terminated
            // even when the value fills it.
            DWORD size = sizeof previous - sizeof(wchar_t);
            scheme.had =
                RegQueryValueExW(scheme.key, nullptr, nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(previous), &size) == ERROR_SUCCESS;
            scheme.previous = previous;
            Set(scheme.key, command);
        }
    }
    ~WebAddressHandler() {
        for (Scheme& scheme : m_schemes) {
            // A scheme whose key could not be opened was never changed, so it is skipped.
            if (!scheme.key) continue;
            if (scheme.had)
                Set(scheme.key, scheme.previous);
            else
                RegDeleteValueW(scheme.key, nullptr);
            RegCloseKey(scheme.key);
        }
    }
    WebAddressHandler(const WebAddressHandler&) = delete;
    WebAddressHandler& operator=(const WebAddressHandler&) = delete;

private:
    static void Set(HKEY key, const CString& command) {
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.GetString()),
                       DWORD((command.GetLength() + 1) * sizeof(wchar_t)));
    }
    struct Scheme {
        CString name;
        HKEY key = nullptr;
        bool had = false;
        CString previous;
    } m_schemes[2] = {{L"http", nullptr, false, CString()}, {L"https", nullptr, false, CString()}};
};

// The lines of a text file once there are count of them, or waitMs have passed.
std::vector<std::string> LinesOnce(const CString& path, size_t count, DWORD waitMs) {
    // Re-reads the whole file on each call. Trailing CR and spaces are trimmed and empty lines
    // dropped, so lines compare as plain addresses.
    const auto lines = [&] {
        std::vector<std::string> found;
        std::istringstream text(ReadBytes(path));
        for (std::string line; std::getline(text, line);) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            if (!line.empty()) found.push_back(line);
        }
        return found;
    };
    // Polls every 50 ms until count lines exist or time runs out, then returns what is there, so a
    // shortfall shows in the caller's comparison. A waitMs of 0 reads once.
    for (const ULONGLONG end = GetTickCount64() + waitMs;
         lines().size() < count && GetTickCount64() < end;)
        Sleep(50);
    return lines();
}

TEST(BrowserSiteTest, OpensNoWindowOfItsOwnAndHandsTheRemoteContentsToTheUsersBrowser) {
    // The shell's handler of web addresses becomes a recorder: the addresses are seen, and
    // nothing reaches a browser of this machine.
    TempFolder folder(L"opened");
    const CString record = folder / L"opened.txt";
    // The shell replaces %1 with the address, and cmd's echo appends it as one line to the record.
    const WebAddressHandler recorder(L"cmd.exe /c echo %1>>\"" + record + L"\"");

    CBrowserSite* site = new CBrowserSite(nullptr, nullptr, true);
    // NewWindow3 (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl): the document at opener asks
    // for a new window at address.
    const auto newWindowCancelled = [&](const CString& opener, const CString& address) {
        VARIANT none, flags, context, url;
        VariantInit(&none);
        V_VT(&flags) = VT_I4;
        V_I4(&flags) = 0x6;  // user-initiated, the first
        V_VT(&context) = VT_BSTR;
        V_BSTR(&context) = opener.AllocSysString();
        V_VT(&url) = VT_BSTR;
        V_BSTR(&url) = address.AllocSysString();
        const bool cancelled = SiteCancels(site, DISPID_NEWWINDOW3, {none, flags, context, url}, 1);
        VariantClear(&context);
        VariantClear(&url);
        return cancelled;
    };
    const CString content = L"http://addons.zandrel.example/main/zandrel/content.html";
    const CString page = MakeResourceUrl(105);
    const struct {
        const wchar_t* name;
        CString opener;
        CString address;
        bool opens;
    } cases[] = {
        {L"a link of the remote content", content, L"http://addons.zandrel.example/news.html",
         true},
        {L"a secure one", content, L"https://addons.zandrel.example/secure.html", true},
        {L"a program page asks", page, L"http://addons.zandrel.example/other.html", false},
        {L"an unknown document asks", L"", L"http://addons.zandrel.example/unknown.html", false},
    };
    std::vector<std::string> expected;
    // Every case must be cancelled. Only addresses opened from the remote content are expected in
    // the record, in this order.
    for (const auto& c : cases) {
        // None opens in a window of the browser itself.
        EXPECT_TRUE(newWindowCancelled(c.opener, c.address)) << c.name;
        if (!c.opens) continue;
        // Converted to UTF-8 to match the bytes the record's lines are read as.
        expected.push_back(WideToMultiByte(c.address, CP_UTF8).str());
        // One recorder at a time: two would write the record at once.
        EXPECT_EQ(LinesOnce(record, expected.size(), 20000), expected) << c.name;
    }
    // Nothing else comes.
    Sleep(2000);
    // After the pause, a single read with count 0 must show no address beyond the expected ones.
    EXPECT_EQ(LinesOnce(record, 0, 0), expected);

    // NewWindow2 (ppDisp, Cancel) names no address: NewWindow3, which follows, decides.
    VARIANT none;
    VariantInit(&none);
    // NewWindow2 must not cancel, since it carries no address to judge.
    EXPECT_FALSE(SiteCancels(site, DISPID_NEWWINDOW2, {none}, 1));
    EXPECT_EQ(site->Release(), 0u);
}

TEST(BrowserSiteTest, HoldsCtrlNBackFromTheBrowser) {
    CBrowserSite* site = new CBrowserSite(nullptr, nullptr, true);
    IDocHostUIHandler* handler = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&handler)),
              S_OK);
    // Saves the real keyboard state. taken() then sets only the Ctrl entry, where 0x80 marks a key
    // as down.
    BYTE keys[256] = {};
    ASSERT_TRUE(GetKeyboardState(keys));
    const auto taken = [&](bool control, WPARAM key) {
        BYTE pressed[256];
        std::copy(std::begin(keys), std::end(keys), pressed);
        pressed[VK_CONTROL] = control ? 0x80 : 0;
        SetKeyboardState(pressed);
        MSG msg{nullptr, WM_KEYDOWN, key, 0, 0, {}};
        const HRESULT answer = handler->TranslateAccelerator(&msg, nullptr, 0);
        // Restored before returning, so the next check and later tests see the real state.
        SetKeyboardState(keys);
        return answer == S_OK;
    };
    EXPECT_TRUE(taken(true, 'N'));
    // The page keeps every other key.
    EXPECT_FALSE(taken(false, 'N'));
    EXPECT_FALSE(taken(true, 'C'));
    handler->Release();
    EXPECT_EQ(site->Release(), 0u);
}

TEST_F(HtmlDialogTest, GetExternalHandsOverTheDispatchObjectOnlyWhenAllowed) {
    CTestHtmlDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_HTML_TEST));
    IDispatch* own = dlg.GetIDispatch(FALSE);
    // The site is tied to the dialog's window and page-host site, so the dialog's
    // CanAccessExternal decides what GetExternal gives.
    CBrowserSite* site = new CBrowserSite(dlg.GetSafeHwnd(), dlg.GetPageHostSite(), true);

    IDispatch* external = nullptr;
    EXPECT_EQ(site->GetExternal(nullptr), E_POINTER);
    // before is read with own already obtained, so a successful GetExternal must add exactly one
    // reference.
    const ULONG before = RefCount(own);
    ASSERT_EQ(site->GetExternal(&external), S_OK);
    EXPECT_EQ(external, own);
    EXPECT_EQ(RefCount(own), before + 1);
    external->Release();

    dlg.m_allowExternal = FALSE;
    // Preset to own so the refusal can be seen to clear the out pointer and add no reference.
    external = own;
    EXPECT_EQ(site->GetExternal(&external), S_FALSE);
    EXPECT_EQ(external, nullptr);
    EXPECT_EQ(RefCount(own), before);

    // Once its host lets go, the site hands out nothing.
    dlg.m_allowExternal = TRUE;
    // After Detach the site refuses GetExternal even though access is allowed, and GetWindow fails
    // with a null window.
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
    // CPlain keeps the base CanAccessExternal: false before Create, true on its own resource page,
    // and false after navigating to a web address.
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
        // A title-change event retitles the dialog only when m_bUseHtmlTitle is TRUE; otherwise
        // the dialog keeps its template's title.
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

    // Resizing the dialog must resize the host to the new client area. The host's screen rectangle
    // is mapped into dialog client coordinates for the comparison.
    dlg.SetWindowPos(nullptr, 0, 0, 500, 340, SWP_NOMOVE | SWP_NOZORDER);
    RECT client, hosted;
    dlg.GetClientRect(&client);
    GetWindowRect(host, &hosted);
    MapWindowPoints(nullptr, dlg.GetSafeHwnd(), reinterpret_cast<POINT*>(&hosted), 2);
    EXPECT_TRUE(EqualRect(&client, &hosted));

    dlg.DestroyWindow();
    // Destroying the dialog must clear the page-host pointer and destroy the host window.
    EXPECT_EQ(dlg.GetPageHost(), nullptr);
    EXPECT_FALSE(IsWindow(host));
}

// The page's address carries its token: the file that announces it has it, with the page's
// size; the window that stands where the page would be names the server, not the address.
TEST_F(HtmlDialogTest, StandInWindowShowsNoTokenAndTheAnnouncementGivesAddressAndSize) {
    TempFolder folder(L"announce");
    const CString file = folder / L"pages.txt";
    // The announcement path is set only around Create and cleared before the assert, so a failed
    // Create cannot leave it set.
    SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST_FILE", file);
    CTestHtmlDlg dlg;
    const BOOL created = dlg.Create(IDD_HTML_TEST);
    SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST_FILE", nullptr);
    ASSERT_TRUE(created);
    HWND host = dlg.GetPageHost()->GetSafeHwnd();

    // "<id>\t<address>\t<width>\t<height>\n"
    std::string content = ReadBytes(file);
    // One newline-ended line, which is stripped and split on tabs into exactly four fields.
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
    // The token is the text from just after "/p/" to the next slash. For example, with "/p/" at
    // index 8 it starts at 11, and its length is the next slash's index minus 11.
    const std::string token = address.substr(at + 3, address.find('/', at + 3) - at - 3);
    EXPECT_EQ(token.size(), 64u);
    RECT client;
    GetClientRect(host, &client);
    // The announced width and height must equal the host window's client size.
    EXPECT_EQ(fields[2], std::to_string(client.right));
    EXPECT_EQ(fields[3], std::to_string(client.bottom));

    wchar_t text[512] = L"";
    GetWindowTextW(host, text, 512);
    const std::string shown(WideToMultiByte(text, CP_UTF8).GetString());
    // substr(7, at - 7) skips a seven-character scheme prefix and keeps the part up to "/p/". That
    // part must appear in the window text, and the token must not.
    EXPECT_NE(shown.find(address.substr(7, at - 7)), std::string::npos) << shown;  // the server
    EXPECT_EQ(shown.find(token), std::string::npos) << shown;
    dlg.DestroyWindow();
}

}  // namespace

namespace {

// Loads the test icon at 16 by 16 and the test bitmap, which must be 4 pixels wide. The HTML page
// is read as raw bytes and must contain its title.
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
