#include "core/ServiceClient.h"

#include "framework/internet/InternetRequest.h"

#include <string>

#ifndef ZANDREL_SERVICE_HOST
#error "ZANDREL_SERVICE_HOST must name the add-on service host"
#endif
#ifndef ZANDREL_SERVICE_PORT
#error "ZANDREL_SERVICE_PORT must give the add-on service port"
#endif

ServiceEndpoint ConfiguredServiceEndpoint() {
    return ServiceEndpoint{ZANDREL_SERVICE_HOST, INTERNET_PORT(ZANDREL_SERVICE_PORT)};
}

CString HttpGet(const CStringA& path) { return HttpGet(ConfiguredServiceEndpoint(), path); }

CString HttpGet(const ServiceEndpoint& endpoint, const CStringA& path) {
    // Declared in this order so that they close in the reverse one: request, connection, session.
    // Asynchronous mode only lets each wait have an end (InternetRequest); the call still blocks.
    InternetHandle session(InternetOpenA("User-Agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                         nullptr, INTERNET_FLAG_ASYNC));
    if (!session.Get() || !InternetRequest::PrepareSession(session.Get())) return CString();
    InternetHandle connection(InternetConnectA(session.Get(), endpoint.host, endpoint.port, nullptr,
                                               nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection.Get()) return CString();
    InternetRequest request;
    const HINTERNET handle = HttpOpenRequestA(connection.Get(), "GET", path, "HTTP/1.1", nullptr,
                                              nullptr, INTERNET_FLAG_RELOAD, request.Context());
    if (!handle) return CString();
    request.Attach(handle);

    // A request that could not be sent, or whose reply did not come in time, yields nothing.
    if (request.SendRequest() != ERROR_SUCCESS) return CString();

    std::string body;
    char buffer[1024];
    DWORD read = 0;
    for (;;) {
        const DWORD error = request.Read(buffer, sizeof(buffer) - 1, read);
        // A reply that stalls is a failure, not a shorter text; any other failed read ends the
        // body where it stands.
        if (error == ERROR_INTERNET_TIMEOUT) return CString();
        if (error != ERROR_SUCCESS || read == 0) break;
        body.append(buffer, read);
    }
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
