// The two ways out to the network, HttpGet and DownloadFile, against a service that stops
// talking.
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

class ShortDeadline {
public:
    ShortDeadline() { InternetRequest::SetStepTimeoutForTests(kShortDeadlineMs); }
    ~ShortDeadline() { InternetRequest::SetStepTimeoutForTests(InternetRequest::kStepTimeoutMs); }
};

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
        response.silentBeforeHead = c.silentBeforeHead;
        response.silentAfter = c.silentAfter;
        server.Serve("/api/GetAllPlugins", response);
        server.Serve("/pack.zip", response);

        auto start = steady_clock::now();
        EXPECT_EQ(HttpGet({"127.0.0.1", server.Port()}, "api/GetAllPlugins"), CString());
        auto took = steady_clock::now() - start;
        EXPECT_GE(took, milliseconds(kShortDeadlineMs - 50));
        EXPECT_LT(took, milliseconds(kShortDeadlineMs + 1500));

        TempFolder folder{L"silent"};
        CString fileName;
        float progress = 0.0f;
        start = steady_clock::now();
        try {
            DownloadFile(fileName, &progress, server.WideUrl("/pack.zip").c_str(), folder.Path());
            ADD_FAILURE() << "a stalled download passed as complete";
        } catch (const CInternetException& error) {
            EXPECT_EQ(error.m_dwError, DWORD(ERROR_INTERNET_TIMEOUT));
        }
        took = steady_clock::now() - start;
        EXPECT_GE(took, milliseconds(kShortDeadlineMs - 50));
        EXPECT_LT(took, milliseconds(kShortDeadlineMs + 1500));
        EXPECT_FALSE(FileExists(folder / L"pack.zip"));
    }
}

}  // namespace
