#include "core/ServiceClient.h"

#include <string>

#ifndef ZANDREL_SERVICE_HOST
#error "ZANDREL_SERVICE_HOST must name the add-on service host"
#endif
#ifndef ZANDREL_SERVICE_PORT
#error "ZANDREL_SERVICE_PORT must give the add-on service port"
#endif

namespace {

class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : m_handle(handle) {}
    ~InternetHandle() {
        if (m_handle) InternetCloseHandle(m_handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    operator HINTERNET() const { return m_handle; }

private:
    HINTERNET m_handle;
};

}  // namespace

ServiceEndpoint ConfiguredServiceEndpoint() {
    return ServiceEndpoint{ZANDREL_SERVICE_HOST, INTERNET_PORT(ZANDREL_SERVICE_PORT)};
}

CString HttpGet(const CStringA& path) { return HttpGet(ConfiguredServiceEndpoint(), path); }

CString HttpGet(const ServiceEndpoint& endpoint, const CStringA& path) {
    // Declared in this order so that they close in the reverse one: request, connection, session.
    InternetHandle session(
        InternetOpenA("User-Agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) return CString();
    InternetHandle connection(InternetConnectA(session, endpoint.host, endpoint.port, nullptr,
                                               nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return CString();
    InternetHandle request(HttpOpenRequestA(connection, "GET", path, "HTTP/1.1", nullptr, nullptr,
                                            INTERNET_FLAG_RELOAD, 0));
    if (!request) return CString();

    // A request that could not be sent shows up as a body that yields nothing.
    HttpSendRequestA(request, nullptr, 0, nullptr, 0);

    std::string body;
    char buffer[1024];
    DWORD read = 0;
    while (InternetReadFile(request, buffer, sizeof(buffer) - 1, &read) && read > 0)
        body.append(buffer, read);
    // Decoded once, so that a character split between two reads stays whole.
    return MultiByteToWide(body.data(), int(body.size()), CP_UTF8);
}

CStringA RequestPath(const CString& path) { return WideToMultiByte(path, CP_THREAD_ACP); }

void SavePluginStatics(CString counter) { SavePluginStatics(ConfiguredServiceEndpoint(), counter); }

void SavePluginStatics(const ServiceEndpoint& endpoint, CString counter) {
    CString path;
    path.Format(L"api/SavePluginStatics/%s/1", counter.GetString());
    HttpGet(endpoint, RequestPath(path));
}
