/*
 * Tests the plain HTTP helpers against a LoopbackHttpServer on 127.0.0.1. HttpGet must return the
 * reply body as wide text decoded from UTF-8, whatever the status. It must return empty text when
 * nothing accepts the connection, when the body stops short of its declared length, or when the
 * body exceeds kMaxServiceReplyBytes. Each fixture test registers a response with server.Serve
 * before calling the helper, then checks the returned text or the requests the server recorded.
 * Two more cases check that HttpGet and DownloadFile leave no WinINet cache entry, and that
 * SavePluginStatics sends one bare GET per call.
 */
#include "core/ServiceClient.h"

#include "core/Download.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

class ServiceClientTest : public ::testing::Test {
protected:
    // The server binds its own port, so the endpoint is built from server.Port() on each call;
    // every fixture test sends to it.
    ServiceEndpoint Endpoint() const { return {"127.0.0.1", server.Port()}; }

    LoopbackHttpServer server;
};

// "x", then Chinese characters of three bytes each: every 1023-byte read boundary falls inside
// a character. 5000 bytes in all.
CString ChineseCatalogue() {
    // Worked size: "x" is 1 byte, the 1666 characters are 3 bytes each (4998), and "y" is 1 more,
    // for 5000 in all, which the test asserts after conversion. i % 10 cycles through the ten
    // characters of chars and never reaches its terminator.
    CString text = L"x";
    const wchar_t chars[] = L"插件目录更新下载完成";
    for (int i = 0; i < 1666; ++i)
        text += chars[i % 10];
    return text + L"y";
}

TEST(ServiceClientOfflineTest, NoServerListeningGivesEmptyText) {
    // Nothing accepts on this port, so the connection itself fails, and HttpGet must answer empty
    // text rather than report an error.
    RefusingPort port;
    EXPECT_EQ(HttpGet({"127.0.0.1", port.Port()}, "api/GetAllPlugins"), CString());
}

TEST_F(ServiceClientTest, ReplyBodyComesBackWholeWhateverTheStatus) {
    const CString catalogue = ChineseCatalogue();
    const CStringA utf8 = WideToMultiByte(catalogue, CP_UTF8);
    ASSERT_EQ(utf8.GetLength(), 5000);
    const CString notFound = L"<html><body>找不到</body></html>";

    struct Case {
        const char* name;
        LoopbackResponse response;
        CString expected;
    };
    // The same 5000 bytes are written in pieces of 1000, 7, 1 and 2501 bytes with 30 ms pauses
    // between them, so the client's reads end at odd offsets rather than at the server's buffer
    // size.
    LoopbackResponse inPieces = LoopbackResponse::Text(utf8.str());
    inPieces.pieces = {1000, 7, 1, 2501};
    inPieces.pauseMs = 30;
    const Case cases[] = {
        {"whole", LoopbackResponse::Text(utf8.str()), catalogue},
        {"odd pieces", inPieces, catalogue},
        {"no declared length", LoopbackResponse::CloseDelimited(utf8.str()), catalogue},
        {"404", LoopbackResponse::Text(WideToMultiByte(notFound, CP_UTF8).str(), 404), notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve("/api/GetAllPlugins", c.response);
        const CString reply = HttpGet(Endpoint(), "api/GetAllPlugins");
        // The length is compared first, so a mismatch shows as two counts instead of two long
        // strings.
        EXPECT_EQ(reply.GetLength(), c.expected.GetLength());
        // U+FFFD is the replacement character a UTF-8 decoder emits for a broken sequence. Finding
        // one here would mean a character split across two reads was decoded in halves.
        EXPECT_EQ(reply.Find(L'\xFFFD'), -1);
        EXPECT_TRUE(reply == c.expected);
    }
}

// A connection that drops before the declared end reads like the end of the body: the length
// tells. (A whole reply, and one without a declared length, are read above.)
TEST_F(ServiceClientTest, ReplyCutShortOfItsDeclaredLengthGivesEmptyText) {
    const std::string catalogue =
        "0^^Zandrel^^^^^^http://h/Zandrel.new.exe^^^^^^1.2.0||"
        "1^^Pack^^^^^^http://h/pack.zip^^Pack^^^^7";
    struct Case {
        const char* name;
        size_t sent;
    };
    const Case cases[] = {
        {"inside the last record", catalogue.size() - 5},
        {"inside an address", catalogue.find("pack.zip") + 4},
        {"one byte short", catalogue.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackResponse cut = LoopbackResponse::Text(catalogue.substr(0, c.sent));
        cut.declaredLength = catalogue.size();
        server.Serve("/api/GetAllPlugins", cut);
        EXPECT_EQ(HttpGet(Endpoint(), "api/GetAllPlugins"), CString());
    }
}

TEST_F(ServiceClientTest, ReplyLargerThanTheLimitGivesEmptyText) {
    // A string of exactly kMaxServiceReplyBytes bytes sits at the limit. One byte more must give
    // empty text, both when the length is declared and when it is only found by reading to the
    // close. Exactly the limit, undeclared, comes back whole.
    const std::string atTheLimit(kMaxServiceReplyBytes, 'x');
    struct Case {
        const char* name;
        LoopbackResponse response;
        int expectedLength;
    };
    const Case cases[] = {
        {"declared", LoopbackResponse::Text(atTheLimit + "x"), 0},
        {"not declared", LoopbackResponse::CloseDelimited(atTheLimit + "x"), 0},
        {"not declared, at the limit", LoopbackResponse::CloseDelimited(atTheLimit),
         int(kMaxServiceReplyBytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve("/api/GetAllPlugins", c.response);
        EXPECT_EQ(HttpGet(Endpoint(), "api/GetAllPlugins").GetLength(), c.expectedLength);
    }
}

TEST_F(ServiceClientTest, NeitherCatalogueNorDownloadGoesIntoTheBrowserCache) {
    server.Serve("/api/GetAllPlugins", LoopbackResponse::Text("catalogue"));
    server.Serve("/pack.zip", LoopbackResponse::Text("package"));
    ASSERT_EQ(HttpGet(Endpoint(), "api/GetAllPlugins"), L"catalogue");
    TempFolder folder{L"cache"};
    CString fileName;
    float progress = 0.0f;
    DownloadFile(fileName, &progress, server.WideUrl("/pack.zip").c_str(), folder.Path());

    for (const char* target : {"/api/GetAllPlugins", "/pack.zip"}) {
        DWORD size = 0;
        // With no buffer the call fails whether or not an entry exists. ERROR_FILE_NOT_FOUND,
        // rather than ERROR_INSUFFICIENT_BUFFER, is what shows that the URL has no cache entry.
        EXPECT_FALSE(GetUrlCacheEntryInfoW(server.WideUrl(target).c_str(), nullptr, &size));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND)) << target;
    }
}

TEST_F(ServiceClientTest, UsageCounterReachesTheServiceEveryTime) {
    // The same counter is sent twice, and both requests must reach the server, so the helper may
    // neither merge nor skip repeats.
    SavePluginStatics(Endpoint(), L"ClientStartCount");
    SavePluginStatics(Endpoint(), L"ClientStartCount");

    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);  // one request per counter, nothing held back
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.method, "GET");
        // The counter name goes into the path, followed by an increment of 1.
        EXPECT_EQ(request.target, "/api/SavePluginStatics/ClientStartCount/1");
        EXPECT_EQ(request.version, "HTTP/1.1");
        // The header's value is the literal text "User-Agent".
        EXPECT_EQ(request.Header("User-Agent"), "User-Agent");
        EXPECT_EQ(request.Header("Cookie"), std::nullopt);
        // An absent Content-Length and an explicit 0 both pass: the request carries no body.
        EXPECT_EQ(request.Header("Content-Length").value_or("0"), "0");
    }
}

}  // namespace
