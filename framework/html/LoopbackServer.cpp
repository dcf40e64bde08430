#include "framework/html/LoopbackServer.h"

#include "framework/html/LoopbackHttp.h"
#include "framework/html/LoopbackPolicy.h"
#include "framework/html/LoopbackResources.h"
#include "framework/html/LoopbackRewrite.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An idle keep-alive connection ends after this long.
constexpr DWORD kIdleTimeoutMs = 60 * 1000;
// A new connection must have sent a request's whole head within this, and a kept-alive one
// within this of the head's first byte. A browser sends a head at once; a connection that sends
// nothing, or a byte now and then, would otherwise sit on the connection cap.
constexpr DWORD kHeadTimeoutMs = 5 * 1000;
// A request, from the start of its head to the end of its body, must arrive within this;
// otherwise a client sending a byte now and then would hold its connection for ever.
constexpr DWORD kRequestTimeoutMs = 30 * 1000;
// A reply that the client does not take in is given up after this.
constexpr DWORD kSendTimeoutMs = 30 * 1000;
// Connections served at once (a browser opens a handful per host). A connection past it takes
// the place of the oldest one that has not shown a live token, or is closed at once when every
// one has.
constexpr size_t kMaxConnections = 64;
// Connections whose threads may still be running, those closed to make room included: a closed
// connection's thread ends at once, or within the head's time at the most.
constexpr size_t kMaxConnectionThreads = 2 * kMaxConnections;
// The accept loop's pause after a failure, doubled on each failure in a row up to the most.
constexpr DWORD kFirstBackOffMs = 10;
constexpr DWORD kMaxBackOffMs = 1000;

std::string Hex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string result;
    for (size_t i = 0; i < count; ++i) {
        result += digits[bytes[i] >> 4];
        result += digits[bytes[i] & 15];
    }
    return result;
}

std::string NewToken() {
    unsigned char bytes[32];
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    return Hex(bytes, sizeof bytes);
}

}  // namespace

struct CLoopbackServer::State {
    struct Page {
        std::string token;
        HWND window;
        UINT htmlId;
        bool bridge;
    };

    SOCKET listener = INVALID_SOCKET;
    unsigned short port = 0;
    std::string host;    // "127.0.0.1:<port>"
    std::string origin;  // "http://127.0.0.1:<port>"
    std::mutex lock;
    std::vector<Page> pages;
    std::thread acceptThread;
    std::atomic<bool> stopping{false};

    // A connection being served. Only its own thread closes its socket, after taking it out of
    // the list: a socket found in the list under connectionsLock is open.
    struct Connection {
        SOCKET socket;
        bool trusted = false;  // it has shown a live token
        bool evicted = false;  // closed to make room: no longer counted
    };
    using ConnectionList = std::list<Connection>;
    std::mutex connectionsLock;
    ConnectionList connections;  // in the order accepted

    // Every page's token is compared in full, so that how long a lookup takes tells a guesser
    // nothing about how much of a guess was right.
    bool FindPage(std::string_view token, Page& page) {
        std::lock_guard<std::mutex> guard(lock);
        bool found = false;
        for (const Page& candidate : pages) {
            if (SameToken(candidate.token, token)) {
                page = candidate;
                found = true;
            }
        }
        return found;
    }

    // Equal, in a time that depends on the lengths alone.
    static bool SameToken(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        unsigned char difference = 0;
        for (size_t i = 0; i < a.size(); ++i)
            difference |= static_cast<unsigned char>(a[i] ^ b[i]);
        return difference == 0;
    }
};

namespace {

using StatePtr = std::shared_ptr<CLoopbackServer::State>;

// A request that passed the checks of its head.
struct Admitted {
    std::string token;
    std::string rest;  // the path after the token, without query or fragment
    CLoopbackServer::State::Page page;
};

HttpResponse Refuse() { return HttpResponse{403, "text/plain; charset=utf-8", "Forbidden"}; }
HttpResponse NotFound() { return HttpResponse{404, "text/plain", "Not Found"}; }
HttpResponse WrongMethod() { return HttpResponse{405, "text/plain", "Method Not Allowed"}; }

// Host, Origin and the token in the path: all in the head, so a request is refused before its
// body is read.
bool Admit(CLoopbackServer::State& state, const HttpRequest& request, Admitted& admitted) {
    const std::string* host = request.Header("host");
    if (!host || *host != state.host) return false;
    const std::string* origin = request.Header("origin");
    if (origin && *origin != state.origin) return false;

    // /p/<token>/<rest>
    const std::string& target = request.target;
    if (target.compare(0, 3, "/p/") != 0) return false;
    const size_t slash = target.find('/', 3);
    if (slash == std::string::npos) return false;
    admitted.token = target.substr(3, slash - 3);
    if (admitted.token.empty() || !state.FindPage(admitted.token, admitted.page)) return false;
    admitted.rest = target.substr(slash + 1);
    admitted.rest = admitted.rest.substr(0, admitted.rest.find_first_of("?#"));
    return true;
}

HttpResponse ForwardToWindow(const StatePtr& state, const std::string& token,
                             LoopbackRequest::Kind kind, const std::string& body) {
    CLoopbackServer::State::Page page;
    if (!state->FindPage(token, page) || !page.bridge) return Refuse();
    LoopbackRequest request{kind, token, body, {}, false};
    // Blocks until the window's thread has run the request, a nested modal loop included.
    SendMessageW(page.window, WM_LOOPBACK_REQUEST, 0, reinterpret_cast<LPARAM>(&request));
    if (!request.handled) return Refuse();  // the window went away meanwhile
    return HttpResponse{200, "application/json; charset=utf-8", request.reply};
}

// The page itself ("") or one of its resources ("res/<TYPE>/<ID>"), as the browser gets it.
HttpResponse ServeResource(const std::string& token, const std::string& rest,
                           const CLoopbackServer::State::Page& page) {
    std::string type = "23", id = std::to_string(page.htmlId);
    if (rest.compare(0, 4, "res/") == 0) {
        if (!ParseResourcePath(std::string_view(rest).substr(4), type, id)) return NotFound();
    } else if (!rest.empty()) {
        return NotFound();
    }
    ProgramResource resource;
    if (!LoadProgramResource(type, id, resource)) return NotFound();
    HttpResponse response{200, resource.contentType, std::move(resource.bytes)};
    if (resource.text) response.body = RewriteResourceUrls(response.body, "/p/" + token + "/res/");
    if (rest.empty() && page.bridge)
        response.body =
            InjectIntoHead(response.body, "<script src=\"/p/" + token + "/bridge.js\"></script>");
    return response;
}

HttpResponse Route(const StatePtr& state, const HttpRequest& request, const Admitted& admitted) {
    const std::string& token = admitted.token;
    const std::string& rest = admitted.rest;
    if (rest == "call" || rest == "title") {
        // Only the page's own scripts post here.
        if (!request.Header("origin") || request.MediaType() != "application/json") return Refuse();
        if (request.method != "POST") return WrongMethod();
        return ForwardToWindow(state, token,
                               rest == "call" ? LoopbackRequest::Call : LoopbackRequest::Title,
                               request.body);
    }
    if (request.method != "GET") return WrongMethod();
    if (rest == "names") return ForwardToWindow(state, token, LoopbackRequest::Names, {});
    if (rest == "bridge.js") {
        if (!admitted.page.bridge) return NotFound();
        return HttpResponse{200, "text/javascript; charset=utf-8", std::string(BridgeScript())};
    }
    return ServeResource(token, rest, admitted.page);
}

// Takes a new connection into the list, closing the oldest connection that has not shown a
// live token when the list is full; false when there is no room. Idle sockets of anyone on
// this machine so cannot hold a page's own requests out.
bool TakeConnection(CLoopbackServer::State& state, SOCKET socket,
                    CLoopbackServer::State::ConnectionList::iterator& taken) {
    std::lock_guard<std::mutex> guard(state.connectionsLock);
    auto& connections = state.connections;
    if (connections.size() >= kMaxConnectionThreads) return false;
    const auto counted = size_t(std::count_if(connections.begin(), connections.end(),
                                              [](const auto& c) { return !c.evicted; }));
    if (counted >= kMaxConnections) {
        const auto oldest = std::find_if(connections.begin(), connections.end(),
                                         [](const auto& c) { return !c.evicted && !c.trusted; });
        if (oldest == connections.end()) return false;
        oldest->evicted = true;
        // Ends its thread's wait: the shutdown fails every later call, the cancel a blocked one.
        shutdown(oldest->socket, SD_BOTH);
        CancelIoEx(reinterpret_cast<HANDLE>(oldest->socket), nullptr);
    }
    try {
        taken = connections.insert(connections.end(), CLoopbackServer::State::Connection{socket});
    } catch (...) {
        return false;  // out of memory: as if full
    }
    return true;
}

void ReleaseConnection(CLoopbackServer::State& state,
                       CLoopbackServer::State::ConnectionList::iterator connection) {
    SOCKET socket;
    {
        std::lock_guard<std::mutex> guard(state.connectionsLock);
        socket = connection->socket;
        state.connections.erase(connection);
    }
    shutdown(socket, SD_BOTH);
    closesocket(socket);
}

void Serve(StatePtr state, CLoopbackServer::State::ConnectionList::iterator connection) {
    const SOCKET socket = connection->socket;
    bool trusted = false;
    try {
        std::string pending;
        for (bool fresh = true;; fresh = false) {
            // Between requests a kept-alive connection may rest; a new one must speak at once.
            if (!fresh && pending.empty() &&
                !ReceiveMore(socket, pending, GetTickCount64() + kIdleTimeoutMs))
                break;
            const ULONGLONG start = GetTickCount64();
            HttpRequest request;
            int status = 0;
            if (!ReadHead(socket, pending, start + kHeadTimeoutMs, request, status)) {
                if (status)
                    SendResponse(socket, HttpResponse{status, "text/plain", ReasonPhrase(status)},
                                 false, PageSecurityHeaders());
                break;
            }
            Admitted admitted;
            HttpResponse response;
            if (!Admit(*state, request, admitted)) {
                response = Refuse();
            } else {
                if (!trusted) {
                    std::lock_guard<std::mutex> guard(state->connectionsLock);
                    connection->trusted = trusted = true;
                }
                if (!ReadBody(socket, pending, start + kRequestTimeoutMs, request)) break;
                response = Route(state, request, admitted);
            }
            const bool keepAlive = request.keepAlive && response.status == 200;
            if (!SendResponse(socket, response, keepAlive, PageSecurityHeaders()) || !keepAlive)
                break;
        }
    } catch (...) {
        // Out of memory on a request: drop the connection, keep the server.
    }
    ReleaseConnection(*state, connection);
}

// Accepts for as long as the server lives: the open pages keep its address, so a failure such
// as running out of handles or buffers (WSAEMFILE, WSAENOBUFS) only pauses it for a moment.
void AcceptLoop(StatePtr state) {
    DWORD backOff = 0;
    auto pause = [&] {
        backOff = std::clamp<DWORD>(backOff * 2, kFirstBackOffMs, kMaxBackOffMs);
        Sleep(backOff);
    };
    while (!state->stopping) {
        SOCKET socket = accept(state->listener, nullptr, nullptr);
        if (socket == INVALID_SOCKET) {
            const int error = WSAGetLastError();
            if (state->stopping) return;  // the listener was closed
            if (error != WSAEINTR && error != WSAECONNRESET) pause();
            continue;
        }
        CLoopbackServer::State::ConnectionList::iterator connection;
        if (!TakeConnection(*state, socket, connection)) {
            closesocket(socket);
            continue;
        }
        setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&kSendTimeoutMs),
                   sizeof kSendTimeoutMs);
        try {
            std::thread(Serve, state, connection).detach();
            backOff = 0;
        } catch (...) {
            ReleaseConnection(*state, connection);
            pause();
        }
    }
}

// Owns the process's server; its end stops the accept loop.
struct ServerHolder {
    StatePtr state;
    std::unique_ptr<CLoopbackServer> server;
    ServerHolder();
    ~ServerHolder() {
        if (!state) return;
        state->stopping = true;
        closesocket(state->listener);
        if (state->acceptThread.joinable()) state->acceptThread.join();
    }
};

StatePtr StartServer() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
    auto state = std::make_shared<CLoopbackServer::State>();
    state->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (state->listener == INVALID_SOCKET) return nullptr;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int size = sizeof address;
    // No other socket, of this process or another, may bind the same address and port and take
    // the browser's requests; without that guarantee the pages are not served.
    const BOOL exclusive = TRUE;
    if (setsockopt(state->listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0 ||
        bind(state->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(state->listener, SOMAXCONN) != 0 ||
        getsockname(state->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        closesocket(state->listener);
        return nullptr;
    }
    state->port = ntohs(address.sin_port);
    state->host = "127.0.0.1:" + std::to_string(state->port);
    state->origin = "http://" + state->host;
    try {
        state->acceptThread = std::thread(AcceptLoop, state);
    } catch (...) {
        closesocket(state->listener);
        return nullptr;
    }
    return state;
}

}  // namespace

ServerHolder::ServerHolder() : state(StartServer()) {
    if (state) server.reset(new CLoopbackServer(state.get()));
}

CLoopbackServer* CLoopbackServer::Get() {
    static ServerHolder holder;
    return holder.server.get();
}

std::string CLoopbackServer::Register(HWND window, UINT htmlId, bool bridge) {
    std::string token = NewToken();
    if (token.empty()) return token;
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->pages.push_back(State::Page{token, window, htmlId, bridge});
    return token;
}

void CLoopbackServer::Unregister(const std::string& token) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    std::erase_if(m_state->pages,
                  [&](const State::Page& page) { return State::SameToken(page.token, token); });
}

unsigned short CLoopbackServer::GetPort() const { return m_state->port; }

CString CLoopbackServer::GetPageUrl(const std::string& token) const {
    CString url;
    url.Format(L"http://127.0.0.1:%u/p/%s/", unsigned(m_state->port),
               CString(token.c_str()).GetString());
    return url;
}
