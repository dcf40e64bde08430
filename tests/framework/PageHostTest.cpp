/*
 * Tests the pure helpers behind the HTML page hosts: rewriting res: addresses to a server path,
 * injecting a bridge script into a page's head, and the frame-src directive of the page security
 * policy. It also covers the choice of host kind from an environment variable, and which
 * navigations and browser openings are allowed. Most tests run tables of inputs against expected
 * outputs, one row at a time. The frame-source and environment tests change process-wide settings
 * and reset them at the end.
 */
#include "framework/base/Module.h"
#include "framework/html/LoopbackPolicy.h"
#include "framework/html/LoopbackRewrite.h"
#include "framework/html/LoopbackServer.h"
#include "framework/html/PageHost.h"
#include "framework/html/WebBrowserHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LoopbackRewriteTest, ResourceAddressesPointAtTheServer) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"(<link href="res:/css/#167">)", R"(<link href="/p/T/res/CSS/167">)"},
        {R"(<script src='res:/js/#196'></script>)", R"(<script src='/p/T/res/JS/196'></script>)"},
        {"url(res:/png/#12) url(RES:/Gif/logo)", "url(/p/T/res/PNG/12) url(/p/T/res/GIF/LOGO)"},
        // Module-qualified addresses name this program whatever module they give.
        {R"(<a href="res://Zandrel.exe/105">)", R"(<a href="/p/T/res/23/105">)"},
        {R"(<a href="res://C:\dir\app.exe/css/#5">)", R"(<a href="/p/T/res/CSS/5">)"},
        // Not addresses: left alone.
        {"progress:/x/#1 and res: alone", "progress:/x/#1 and res: alone"},
        {R"("res:/css/#1?x")", R"("res:/css/#1?x")"},
        {R"("res:///")", R"("res:///")"},
    };
    // Each type name is upper-cased and its "#" dropped, so res:/css/#167 becomes
    // /p/T/res/CSS/167. Whatever module is named is replaced by the given prefix, and a bare name
    // after a module gets type 23. Addresses with a query or with nothing after the slashes stay
    // as they are.
    for (const auto& c : cases)
        EXPECT_EQ(RewriteResourceUrls(c.text, "/p/T/res/"), c.expected) << c.text;
}

TEST(LoopbackRewriteTest, BridgeGoesBeforeThePagesOwnScripts) {
    struct Case {
        const char* html;
        const char* expected;
    } cases[] = {
        {"<!DOCTYPE html><html><HEAD lang=x><script>",
         "<!DOCTYPE html><html><HEAD lang=x>B<script>"},
        {"<html><header></header><script>", "<html>B<header></header><script>"},
        {"\xEF\xBB\xBF<!doctype html><script>", "\xEF\xBB\xBF<!doctype html>B<script>"},
        {"\xEF\xBB\xBF<script>",
         "\xEF\xBB\xBF"
         "B<script>"},
    };
    // The bridge goes just after the head tag, matched without regard to case and with attributes
    // allowed. "<header>" is not a head tag, so the bridge goes after <html>; with neither tag, it
    // goes after the doctype or the byte-order mark.
    for (const auto& c : cases)
        EXPECT_EQ(InjectIntoHead(c.html, "B"), c.expected) << c.html;
}

// Only plain origins reach the policy's frame-src; a refused list leaves the last one.
TEST(PageHostTest, FrameSourcesAreOriginsOnly) {
    // Cuts "frame-src …" up to the next ';', or yields the whole policy when the directive is
    // missing.
    const auto frameSrc = [] {
        const std::string policy = PageSecurityPolicy();
        const size_t at = policy.find("frame-src ");
        return at == std::string::npos ? policy : policy.substr(at, policy.find(';', at) - at);
    };
    EXPECT_EQ(frameSrc(), "frame-src 'none'");
    struct Case {
        const wchar_t* origins;
        const char* frameSrc;  // null: refused
    } cases[] = {
        {L"http://addons.zandrel.example", "frame-src http://addons.zandrel.example"},
        {L" HTTPS://a-b.example:8080  http://127.0.0.1:65535 ",
         "frame-src HTTPS://a-b.example:8080 http://127.0.0.1:65535"},
        {L"", "frame-src 'none'"},
        {L"http://a.example/", nullptr},
        {L"http://a.example:0", nullptr},
        {L"http://a.example:65536", nullptr},
        {L"http://", nullptr},
        {L"ftp://a.example", nullptr},
        {L"a.example", nullptr},
        {L"*", nullptr},
        {L"http://*.example", nullptr},
        {L"http://user@a.example", nullptr},
        {L"http://a.example;script-src *", nullptr},
        {L"http://a.example\r\nX-Injected: 1", nullptr},
        {L"http://ok.example http://a\u00e9.example", nullptr},
    };
    // A known value first, so that refused rows can be compared with it.
    ASSERT_TRUE(SetPageFrameSources(L"http://last.example"));
    for (const auto& c : cases) {
        const std::string before = frameSrc();
        // Surrounding spaces are trimmed and runs of spaces collapse, while scheme case is kept.
        // Ports must be 1 to 65535. Paths, wildcards, user names, separators, line breaks and
        // non-ASCII hosts are refused, and one bad origin refuses the whole list.
        EXPECT_EQ(SetPageFrameSources(c.origins), c.frameSrc != nullptr) << c.origins;
        EXPECT_EQ(frameSrc(), c.frameSrc ? c.frameSrc : before) << c.origins;
    }
    // Back to 'none' for later tests.
    SetPageFrameSources(L"");
}

TEST(PageHostTest, KindFollowsTheEnvironment) {
    struct Case {
        const wchar_t* value;
        PageHostKind kind;
    } cases[] = {
        {nullptr, PageHostKind::WebBrowser},
        {L"loopback", PageHostKind::Loopback},
        {L"Loopback", PageHostKind::WebBrowser},
        {L"loopback2", PageHostKind::WebBrowser},
    };
    for (const auto& c : cases) {
        // Only the exact lowercase "loopback" selects the loopback host; unset or any other value
        // gives WebBrowser.
        SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", c.value);
        EXPECT_EQ(GetPageHostKind(), c.kind) << (c.value ? c.value : L"(unset)");
    }
    SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", nullptr);

    const CString url = MakeResourceUrl(104);
    EXPECT_EQ(url.Left(6), L"res://");
    EXPECT_EQ(url.Right(4), L"/104");
    EXPECT_NE(url.Find(L".exe/"), -1);
}

TEST(PageHostTest, TopLevelNavigationsStayOnTheProgramsOwnPages) {
    const CString module = L"C:\\Program Files\\Zandrel\\Zandrel.exe";
    struct Case {
        const wchar_t* address;
        bool topLevelAllowed;
    } cases[] = {
        // The program's own pages, as the program and its pages name them.
        {L"res://C:\\Program Files\\Zandrel\\Zandrel.exe/105", true},
        {L"res://c:/program files/zandrel/ZANDREL.EXE/23/104", true},
        {L"RES://C:\\Program%20Files\\Zandrel\\Zandrel.exe/105", true},
        {L"res://Zandrel.exe/198", true},
        {L"res://C:\\Program Files\\Zandrel\\Zandrel.exe/105#", true},
        // Other modules' resources, or none.
        {L"res://ieframe.dll/navcancl.htm", false},
        {L"res://C:\\Other\\Zandrel.exe/105", false},
        {L"res://C:\\Program Files\\Zandrel\\Zandrel.exe.dll/105", false},
        {L"res://C:\\Program Files\\Zandrel\\Zandrel.exe/", false},
        {L"res://Zandrel.exe", false},
        // Away from the program: the web, a dropped file, a blank page.
        {L"http://addons.zandrel.example/main/zandrel/content.html", false},
        {L"https://127.0.0.1:8443/", false},
        {L"file:///C:/Users/me/Desktop/notes.txt", false},
        {L"C:\\Users\\me\\Desktop\\notes.txt", false},
        {L"about:blank", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        // Top-level navigation needs this module, by path or bare file name, and a resource after
        // it. Case, slash direction, %20 and a trailing empty fragment do not matter.
        EXPECT_EQ(IsNavigationAllowed(c.address, true, module), c.topLevelAllowed) << c.address;
        // A frame goes where its page sends it.
        EXPECT_TRUE(IsNavigationAllowed(c.address, false, module)) << c.address;
    }
    // This program's own address.
    EXPECT_TRUE(IsNavigationAllowed(MakeResourceUrl(105), true, AfxGetModuleFileName()));
}

TEST(WebAddressTest, OnlyHttpAndHttpsGoToTheBrowser) {
    struct Case {
        const wchar_t* address;
        bool web;
    };
    const Case cases[] = {
        {L"http://addons.zandrel.example/", true},
        {L"HTTPS://addons.zandrel.example/x?a=1", true},
        {L"hTtP:relative", true},
        {L"", false},
        {L"http", false},
        {L"httpx://host/", false},
        {L" http://host/", false},
        {L"file:///C:/Windows/notepad.exe", false},
        {L"C:\\Windows\\notepad.exe", false},
        {L"notepad.exe", false},
        {L"\\\\server\\share\\tool.exe", false},
        {L"javascript:alert(1)", false},
        {L"shell:startup", false},
        {L"http\x017F://host/", false},  // long s, which a Unicode rule folds to S
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStringA(c.address).GetString());
        // Only an ASCII "http" or "https" in any case, followed by ':' at the very start, counts
        // as web.
        EXPECT_EQ(IsWebAddress(c.address), c.web);
    }
}

TEST(PageHostTest, OnlyWebDocumentsOpenWebAddressesInTheUsersBrowser) {
    const wchar_t* const content = L"http://addons.zandrel.example/main/zandrel/content.html";
    struct Case {
        const wchar_t* address;
        const wchar_t* opener;
        bool opens;
    } cases[] = {
        // What the remote content asks for.
        {L"http://addons.zandrel.example/news.html", content, true},
        {L"HTTPS://www.quorvath.example/", L"https://addons.zandrel.example/", true},
        {L"file:///C:/Windows/notepad.exe", content, false},
        {L"javascript:alert(1)", content, false},
        {L"res://C:\\Program Files\\Zandrel\\Zandrel.exe/105", content, false},
        // The program's own pages, or a document whose address is not known.
        {L"http://addons.zandrel.example/", L"res://C:\\Program Files\\Zandrel\\Zandrel.exe/105",
         false},
        {L"http://addons.zandrel.example/", L"res://Zandrel.exe/198", false},
        {L"http://addons.zandrel.example/", L"about:blank", false},
        {L"http://addons.zandrel.example/", L"", false},
    };
    // Opens only when the address is web and the opener is itself a web document; the program's
    // own pages, about:blank and an empty opener never open it.
    for (const auto& c : cases)
        EXPECT_EQ(OpensInUsersBrowser(c.address, c.opener), c.opens)
            << c.address << " from " << c.opener;
}

}  // namespace
