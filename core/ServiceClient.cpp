#include "core/ServiceClient.h"

#include "framework/internet/Internet.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#ifndef ZANDREL_SERVICE_HOST
#error "ZANDREL_SERVICE_HOST must name the add-on service host"
#endif
#ifndef ZANDREL_SERVICE_PORT
#error "ZANDREL_SERVICE_PORT must give the add-on service port"
#endif

namespace {

std::atomic<DWORD> g_requestTimeoutMs{kServiceRequestTimeoutMs};

// The reply's declared body length (the end a seek finds); nullopt when it declares none, or
// nothing that reads as a length.
std::optional<ULONGLONG> DeclaredLength(CHttpFile& reply) {
    try {
        const ULONGLONG length = reply.SeekToEnd();
        reply.SeekToBegin();
        return length;
    } catch (const CInternetException&) {
        return std::nullopt;
    }
}

// The body of the reply, at most kMaxServiceReplyBytes; nullopt when the request failed as a
// whole: it stalled, outran its deadline, grew past the limit, or ended short of the length it
// declared (a dropped connection reads like the end of the body).
std::optional<std::string> ReadReply(CHttpFile& reply) {
    const std::optional<ULONGLONG> declared = DeclaredLength(reply);
    if (declared && *declared > kMaxServiceReplyBytes) return std::nullopt;
    std::string body;
    char buffer[1024];
    for (;;) {
        UINT read = 0;
        try {
            read = reply.Read(buffer, sizeof(buffer) - 1);
        } catch (const CInternetException& error) {
            // A reply that stalls is a failure, not a shorter text; any other failed read ends
            // the body where it stands, and its declared length then tells it is cut.
            if (error.m_dwError == ERROR_INTERNET_TIMEOUT) return std::nullopt;
            break;
        }
        if (read == 0) break;
        body.append(buffer, read);
        if (body.size() > kMaxServiceReplyBytes) return std::nullopt;
    }
    if (declared && body.size() < *declared) return std::nullopt;
    return body;
}

}  // namespace

ServiceEndpoint ConfiguredServiceEndpoint() {
    return ServiceEndpoint{ZANDREL_SERVICE_HOST, INTERNET_PORT(ZANDREL_SERVICE_PORT)};
}

void SetServiceRequestTimeoutForTests(DWORD ms) { g_requestTimeoutMs = ms; }

CString HttpGet(const CStringA& path) { return HttpGet(ConfiguredServiceEndpoint(), path); }

CString HttpGet(const ServiceEndpoint& endpoint, const CStringA& path) {
    CString address;
    address.Format(L"http://%s:%u/%s", CString(endpoint.host).GetString(), unsigned(endpoint.port),
                   MultiByteToWide(path, path.GetLength(), CP_THREAD_ACP).GetString());
    try {
        // Asynchronous underneath only so that each wait has an end; the call still blocks.
        CInternetSession session(L"User-Agent", 0, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                 0);
        session.SetDeadline(GetTickCount64() + g_requestTimeoutMs);
        // Asked afresh every time, and kept out of the user's browser cache.
        const std::unique_ptr<CHttpFile> reply = session.OpenURL(
            address, 0, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, nullptr, 0);
        const std::optional<std::string> body = ReadReply(*reply);
        if (!body) return CString();
        // Decoded once, so that a character split between two reads stays whole.
        return MultiByteToWide(body->data(), int(body->size()), CP_UTF8);
    } catch (const CException&) {
        // Not sent, no reply in time, or redirected past the cap: nothing.
        return CString();
    }
}

CStringA RequestPath(const CString& path) { return WideToMultiByte(path, CP_THREAD_ACP); }

void SavePluginStatics(CString counter) { SavePluginStatics(ConfiguredServiceEndpoint(), counter); }

void SavePluginStatics(const ServiceEndpoint& endpoint, CString counter) {
    CString path;
    path.Format(L"api/SavePluginStatics/%s/1", counter.GetString());
    HttpGet(endpoint, RequestPath(path));
}
