#include "framework/LoopbackServer.h"
#include "framework/PageHost.h"
#include "framework/WebBrowserHost.h"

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
    for (const auto& c : cases)
        EXPECT_EQ(InjectIntoHead(c.html, "B"), c.expected) << c.html;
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
        SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", c.value);
        EXPECT_EQ(GetPageHostKind(), c.kind) << (c.value ? c.value : L"(unset)");
    }
    SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", nullptr);

    const CString url = MakeResourceUrl(104);
    EXPECT_EQ(url.Left(6), L"res://");
    EXPECT_EQ(url.Right(4), L"/104");
    EXPECT_NE(url.Find(L".exe/"), -1);
}

}  // namespace
