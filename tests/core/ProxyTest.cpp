// HttpGet and DownloadFile through the platform's proxy setting. WinINet reads the setting once,
// at a process's first session, so this program has no other test.
#include "core/Download.h"
#include "core/ServiceClient.h"

#include "framework/internet/Internet.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Printers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// http_proxy for WinINet's preconfigured proxy, for the object's life.
class ProxySetting {
public:
    explicit ProxySetting(const std::string& proxy) {
        SetEnvironmentVariableW(L"http_proxy", CString(proxy.c_str()));
    }
    ~ProxySetting() { SetEnvironmentVariableW(L"http_proxy", nullptr); }
};

// Through a proxy a request carries the whole address; the proxy here is the loopback server.
TEST(ProxyTest, RequestsReachTheProxyWithTheWholeAddress) {
    LoopbackHttpServer proxy;
    proxy.SetDefaultHandler([](const RecordedRequest&) { return LoopbackResponse::Text("via"); });
    const ProxySetting setting(proxy.Url(""));
    const ServiceEndpoint service = ConfiguredServiceEndpoint();
    const std::string host = "http://" + service.host.str();
    const std::string withPort = host + ":" + std::to_string(service.port);
    TempFolder folder{L"proxy"};
    CString fileName;
    float progress = 0.0f;

    EXPECT_EQ(HttpGet("api/GetAllPlugins"), CString(L"via"));
    DownloadFile(fileName, &progress, CString((withPort + "/files/pack.zip").c_str()),
                 folder.Path());
    EXPECT_EQ(ReadBytes(folder / L"pack.zip"), "via");

    // The default port may be left out.
    const auto absolute = [&](const std::string& target, const std::string& path) {
        return target == withPort + path || (service.port == 80 && target == host + path);
    };
    const std::vector<RecordedRequest> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_PRED2(absolute, requests[0].target, "/api/GetAllPlugins");
    EXPECT_EQ(requests[0].Header("User-Agent"), "User-Agent");
    EXPECT_PRED2(absolute, requests[1].target, "/files/pack.zip");
}

}  // namespace
