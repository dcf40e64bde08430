// The two ways out to the network, HttpGet and DownloadFile, against a service that stops
// talking, trickles or redirects.
#include "core/Download.h"
#include "core/FileHelpers.h"
#include "core/ServiceClient.h"

#include "framework/internet/Internet.h"
#include "framework/internet/InternetRequest.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Printers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr DWORD kShortDeadlineMs = 1000;
// The bound for a whole HttpGet, kept above kShortDeadlineMs so a trickle that meets every step
// deadline still runs into it.
constexpr DWORD kShortRequestBoundMs = 2500;

// Shortens InternetRequest's step timeout for the object's life and puts kStepTimeoutMs back on
// destruction, so later tests see the normal value.
class ShortDeadline {
public:
    ShortDeadline() { InternetRequest::SetStepTimeoutForTests(kShortDeadlineMs); }
    ~ShortDeadline() { InternetRequest::SetStepTimeoutForTests(InternetRequest::kStepTimeoutMs); }
};

// The same for the service request bound, which goes back to kServiceRequestTimeoutMs.
class ShortRequestBound {
public:
    ShortRequestBound() { SetServiceRequestTimeoutForTests(kShortRequestBoundMs); }
    ~ShortRequestBound() { SetServiceRequestTimeoutForTests(kServiceRequestTimeoutMs); }
};

// A body that arrives one byte at a time, each well within a step's deadline.
LoopbackResponse Trickle(size_t bytes) {
    LoopbackResponse response = LoopbackResponse::Text(std::string(bytes, 'x'));
    // One piece per byte with 400 ms pauses: each under the 1000 ms step deadline, but 100 bytes
    // take far longer than the 2500 ms bound.
    response.pieces.assign(bytes, 1);
    response.pauseMs = 400;
    return response;
}

// That a call begun at start ended at its bound: not before it, nor long after.
void ExpectEndedAtBound(steady_clock::time_point start, DWORD boundMs) {
    const auto took = steady_clock::now() - start;
    // The window runs from 50 ms early to 1500 ms late: for a 1000 ms bound, 950 to 2500 ms.
    EXPECT_GE(took, milliseconds(boundMs - 50));
    EXPECT_LT(took, milliseconds(boundMs + 1500));
}

TEST(NetworkWaitTest, SilentServiceEndsEachCallWithinTheDeadline) {
    struct Case {
        const char* name;
        bool silentBeforeHead;
        std::optional<size_t> silentAfter;
    };
    const Case cases[] = {
        {"silent before the status line", true, std::nullopt},
        {"silent in the middle of the body", false, 1000},
    };
    ShortDeadline deadline;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        LoopbackResponse response = LoopbackResponse::Text(std::string(5000, 'x'));
        // The first case stalls before any status line; the second sends a head and then stops
        // partway through the 5000-byte body.
        response.silentBeforeHead = c.silentBeforeHead;
        response.silentAfter = c.silentAfter;
        server.Serve("/api/GetAllPlugins", response);
        server.Serve("/pack.zip", response);

        auto start = steady_clock::now();
        // HttpGet reports the timeout as an empty string rather than throwing.
        EXPECT_EQ(HttpGet({"127.0.0.1", server.Port()}, "api/GetAllPlugins"), CString());
        ExpectEndedAtBound(start, kShortDeadlineMs);

        TempFolder folder{L"silent"};
        CString fileName;
        float progress = 0.0f;
        start = steady_clock::now();
        try {
            // DownloadFile throws CInternetException instead, and must leave no partial pack.zip
            // behind.
            DownloadFile(fileName, &progress, server.WideUrl("/pack.zip").c_str(), folder.Path());
            ADD_FAILURE() << "a stalled download passed as complete";
        } catch (const CInternetException& error) {
            EXPECT_EQ(error.m_dwError, DWORD(ERROR_INTERNET_TIMEOUT));
        }
        ExpectEndedAtBound(start, kShortDeadlineMs);
        EXPECT_FALSE(FileExists(folder / L"pack.zip"));
    }
}

TEST(NetworkWaitTest, TricklingServiceEndsHttpGetWithinItsWholeBoundButNotADownload) {
    ShortDeadline deadline;
    ShortRequestBound bound;
    LoopbackHttpServer server;
    server.Serve("/api/GetAllPlugins", Trickle(100));
    server.Serve("/pack.zip", Trickle(10));

    auto start = steady_clock::now();
    // No step deadline is ever missed here, so only the 2500 ms whole-request bound ends this
    // call.
    EXPECT_EQ(HttpGet({"127.0.0.1", server.Port()}, "api/GetAllPlugins"), CString());
    ExpectEndedAtBound(start, kShortRequestBoundMs);

    // A package takes as long as it takes, as long as every read gets its bytes in time.
    TempFolder folder{L"trickle"};
    CString fileName;
    float progress = 0.0f;
    start = steady_clock::now();
    DownloadFile(fileName, &progress, server.WideUrl("/pack.zip").c_str(), folder.Path());
    // Ten bytes at 400 ms take longer than the HttpGet bound, yet the download completes:
    // DownloadFile has no bound on the whole transfer.
    EXPECT_GT(steady_clock::now() - start, milliseconds(kShortRequestBoundMs));
    EXPECT_EQ(ReadBytes(folder / L"pack.zip"), std::string(10, 'x'));
}

TEST(NetworkWaitTest, RedirectLoopEndsAfterTheCapAndNothingOfItGoesOn) {
    // What the user is owed: a loop costs a handful of requests, then stops for good.
    constexpr size_t kAtMostRequests = 6;
    struct Case {
        const char* name;
        bool absolute;
        int status;
    };
    const Case cases[] = {
        {"to itself by its whole address", true, 302},
        {"to itself by its path", false, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        // Each path redirects to itself, by its full URL or by its path, so following the
        // redirects never reaches any content.
        for (const std::string target : {"/api/GetAllPlugins", "/pack.zip"})
            server.Serve(target, LoopbackResponse::Redirect(
                                     c.absolute ? server.Url(target) : target, c.status));

        EXPECT_EQ(HttpGet({"127.0.0.1", server.Port()}, "api/GetAllPlugins"), CString());
        const size_t catalogueRequests = server.RequestCount("/api/GetAllPlugins");
        EXPECT_GT(catalogueRequests, 1u);  // the redirect was followed
        EXPECT_LE(catalogueRequests, kAtMostRequests);

        TempFolder folder{L"loop"};
        CString fileName;
        float progress = 0.0f;
        try {
            DownloadFile(fileName, &progress, server.WideUrl("/pack.zip").c_str(), folder.Path());
            ADD_FAILURE() << "a redirect loop passed as a download";
        } catch (const CInternetException& error) {
            // The loop ends the download with ERROR_HTTP_REDIRECT_FAILED once the redirect cap is
            // reached.
            EXPECT_EQ(error.m_dwError, DWORD(ERROR_HTTP_REDIRECT_FAILED));
        }
        const size_t packageRequests = server.RequestCount("/pack.zip");
        EXPECT_GT(packageRequests, 1u);
        EXPECT_LE(packageRequests, kAtMostRequests);
        EXPECT_FALSE(FileExists(folder / L"pack.zip"));

        // After a pause, the total must still equal the two counts above, so no request from
        // either loop is still being sent.
        Sleep(1000);
        EXPECT_EQ(server.Requests().size(), catalogueRequests + packageRequests);
    }
}

TEST(NetworkWaitTest, SingleRedirectIsFollowedOnTheSameHostAndToAnother) {
    LoopbackHttpServer service;
    LoopbackHttpServer other;
    // A second server reached under the name localhost, so the redirect crosses to another host
    // and port.
    const std::string otherHost = "http://localhost:" + std::to_string(other.Port());
    struct Case {
        const char* name;
        std::string catalogueLocation;
        std::string packageLocation;
        int status;
    };
    // In the same-host case the package's Location real.zip is relative and resolves against
    // /files/pack.zip to /files/real.zip; in the other-host case both targets are absolute URLs on
    // other.
    const Case cases[] = {
        {"same host", "/moved/catalogue.txt", "real.zip",
         302},  // the package's relative to /files/
        {"other host", otherHost + "/moved/catalogue.txt", otherHost + "/files/real.zip", 307},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.Serve("/api/GetAllPlugins",
                      LoopbackResponse::Redirect(c.catalogueLocation, c.status));
        service.Serve("/files/pack.zip", LoopbackResponse::Redirect(c.packageLocation, c.status));
        // Both servers answer on both targets, so the request counts at the end show which server
        // each redirect reached.
        for (LoopbackHttpServer* server : {&service, &other}) {
            server->Serve("/moved/catalogue.txt", LoopbackResponse::Text("catalogue"));
            server->Serve("/files/real.zip", LoopbackResponse::Text("package"));
        }

        EXPECT_EQ(HttpGet({"127.0.0.1", service.Port()}, "api/GetAllPlugins"), L"catalogue");
        TempFolder folder{L"moved"};
        CString fileName;
        float progress = 0.0f;
        DownloadFile(fileName, &progress, service.WideUrl("/files/pack.zip").c_str(),
                     folder.Path());
        // Named after the address asked for.
        EXPECT_EQ(fileName, L"pack.zip");
        EXPECT_EQ(ReadBytes(folder / L"pack.zip"), "package");
        EXPECT_EQ(progress, 1.0f);
    }
    // Across both cases each target was asked for once on each server: the same-host case on
    // service, the other-host case on other.
    EXPECT_EQ(service.RequestCount("/moved/catalogue.txt"), 1u);
    EXPECT_EQ(other.RequestCount("/moved/catalogue.txt"), 1u);
    EXPECT_EQ(service.RequestCount("/files/real.zip"), 1u);
    EXPECT_EQ(other.RequestCount("/files/real.zip"), 1u);
}

}  // namespace
