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

// Through a proxy a request carries the whole address, also the requests that follow a redirect
// (here to the same host and to another one); the proxy here is the loopback server.
TEST(ProxyTest, RequestsReachTheProxyWithTheWholeAddress) {
    const std::string mirrorHost = "http://mirror.zandrel.example";
    const std::string mirror = mirrorHost + "/files/real.zip";
    LoopbackHttpServer proxy;
    proxy.SetDefaultHandler([&](const RecordedRequest& request) {
        const auto endsWith = [&](const std::string& tail) {
            return request.target.size() >= tail.size() &&
                   request.target.compare(request.target.size() - tail.size(), tail.size(), tail) ==
                       0;
        };
        if (endsWith("/api/GetAllPlugins")) return LoopbackResponse::Redirect("/api/moved");
        if (endsWith("/files/pack.zip")) return LoopbackResponse::Redirect(mirror);
        return LoopbackResponse::Text("via");
    });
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
    const auto onMirror = [&](const std::string& target, const std::string& path) {
        return target == mirrorHost + path || target == mirrorHost + ":80" + path;
    };
    const std::vector<RecordedRequest> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_PRED2(absolute, requests[0].target, "/api/GetAllPlugins");
    EXPECT_EQ(requests[0].Header("User-Agent"), "User-Agent");
    EXPECT_PRED2(absolute, requests[1].target, "/api/moved");
    EXPECT_PRED2(absolute, requests[2].target, "/files/pack.zip");
    EXPECT_PRED2(onMirror, requests[3].target, "/files/real.zip");
}

}  // namespace
