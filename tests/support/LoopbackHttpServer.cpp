#include "tests/support/LoopbackHttpServer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace {

// Winsock stays started for as long as any server or port object lives.
class WinsockUser {
public:
    WinsockUser() {
        WSADATA data;
        // Throws if Winsock cannot be started, so no socket call ever runs without it.
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    }
    ~WinsockUser() { WSACleanup(); }
};

const WinsockUser& Winsock() {
    // A function-local static: started on first use and cleaned up at program exit; BindLoopback
    // calls it before making any socket.
    static WinsockUser user;
    return user;
}

// A TCP socket bound to 127.0.0.1 on an ephemeral port.
SOCKET BindLoopback(unsigned short& port) {
    Winsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads back which one it chose.
    address.sin_port = 0;
    int length = sizeof(address);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(s);
        throw std::runtime_error("bind failed");
    }
    port = ntohs(address.sin_port);
    return s;
}

bool SendAll(SOCKET s, const char* data, size_t size) {
    while (size > 0) {
        // At most 64 KiB per call, so the size always fits the int that send takes; a partial send
        // continues from where it stopped.
        const int sent = send(s, data, int(std::min<size_t>(size, 1 << 16)), 0);
        // A closed or failed connection makes this return false, and SendBody then stops.
        if (sent <= 0) return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    // Example: "  Host \t" becomes "Host"; text made only of blanks becomes empty.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Parses the request line and the headers; false for something that is not HTTP.
bool ParseRequest(const std::string& head, RecordedRequest& request) {
    size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    // With no first space the second search starts at 0, and the check below returns false either
    // way.
    const size_t space2 = line.find(' ', space1 == std::string::npos ? 0 : space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) return false;
    request.method = line.substr(0, space1);
    // Example: "GET /a HTTP/1.1" gives GET, /a and HTTP/1.1.
    request.target = line.substr(space1 + 1, space2 - space1 - 1);
    request.version = line.substr(space2 + 1);
    // Lines without a colon, such as the empty line that ends the head, are skipped.
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string header = head.substr(start, lineEnd - start);
        const size_t colon = header.find(':');
        if (colon == std::string::npos) continue;
        request.headers.emplace_back(Trim(header.substr(0, colon)), Trim(header.substr(colon + 1)));
    }
    return true;
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            // Any other status gets a generic phrase, while the status number is still sent
            // exactly as given.
            return "Status";
    }
}

// Waits ms milliseconds, or until the server stops.
void Pause(int ms, const std::atomic<bool>& stopping) {
    // stopping is checked at least every 20 ms, so a server that is stopping is not held for the
    // whole pause.
    for (const ULONGLONG end = GetTickCount64() + ULONGLONG(ms); !stopping;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) break;
        Sleep(DWORD(std::min<ULONGLONG>(end - now, 20)));
    }
}

// Silent for as long as the server runs, but at most 20 s: a client that waits without an end
// then fails its test instead of hanging it.
void HoldSilent(const std::atomic<bool>& stopping) { Pause(20000, stopping); }

// The body in the response's pieces, pausing after each piece; silent from silentAfter on.
void SendBody(SOCKET s, const LoopbackResponse& response, const std::atomic<bool>& stopping) {
    // Sending ends at silentAfter when it is set and smaller than the body. Example: a 10-byte
    // body, pieces {3, 4} and silentAfter 8 send 3 bytes, then 4, then 1, and then go silent.
    const size_t end = std::min(response.body.size(), response.silentAfter.value_or(SIZE_MAX));
    size_t offset = 0;
    for (const size_t piece : response.pieces) {
        // A piece that reaches past the end is cut down to what remains, which may be zero.
        const size_t size = std::min(piece, end - offset);
        if (!SendAll(s, response.body.data() + offset, size)) return;
        offset += size;
        if (response.pauseMs > 0) Pause(response.pauseMs, stopping);
    }
    if (!SendAll(s, response.body.data() + offset, end - offset)) return;
    if (response.silentAfter) HoldSilent(stopping);
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // Names match without regard to case, and the first matching header wins.
        if (Lower(key) == Lower(name)) return value;
    }
    return std::nullopt;
}

LoopbackResponse LoopbackResponse::Text(std::string body, int status) {
    LoopbackResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = "text/html; charset=utf-8";
    return response;
}

LoopbackResponse LoopbackResponse::Redirect(std::string location, int status) {
    // A small HTML body goes along with the Location header.
    LoopbackResponse response = Text("<html><body>moved</body></html>", status);
    response.location = std::move(location);
    return response;
}

LoopbackResponse LoopbackResponse::CloseDelimited(std::string body) {
    LoopbackResponse response;
    response.body = std::move(body);
    // No Content-Length: the client learns where the body ends only when the connection closes.
    response.declareLength = false;
    return response;
}

LoopbackHttpServer::LoopbackHttpServer() {
    m_listener = BindLoopback(m_port);
    if (listen(m_listener, SOMAXCONN) != 0) {
        closesocket(m_listener);
        throw std::runtime_error("listen failed");
    }
    // Started last, once the socket is listening, so the accept loop always has a valid listener.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Order matters here: the accept loop is stopped and joined first, then the listener is
    // closed, then the connection threads are joined.
    m_stopping = true;
    m_acceptThread.join();
    closesocket(m_listener);
    // No new connection threads start once the accept loop has ended.
    for (std::thread& thread : m_connectionThreads)
        thread.join();
}

std::string LoopbackHttpServer::Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + target;
}

std::wstring LoopbackHttpServer::WideUrl(const std::string& target) const {
    const std::string url = Url(target);
    // Widened one char at a time, which leaves an ASCII URL unchanged.
    return std::wstring(url.begin(), url.end());
}

void LoopbackHttpServer::Serve(const std::string& target, LoopbackResponse response) {
    std::lock_guard lock(m_mutex);
    // Replaces any earlier response for the same target.
    m_routes[target] = std::move(response);
}

void LoopbackHttpServer::SetDefaultHandler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_defaultHandler = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    // A copy taken under the lock, since connection threads may still be adding requests.
    return m_requests;
}

size_t LoopbackHttpServer::RequestCount(const std::string& target) const {
    std::lock_guard lock(m_mutex);
    return size_t(std::count_if(m_requests.begin(), m_requests.end(),
                                [&](const RecordedRequest& r) { return r.target == target; }));
}

void LoopbackHttpServer::AcceptLoop() {
    while (!m_stopping) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listener, &readable);
        // Each round waits at most 20 ms, so m_stopping is checked often.
        timeval wait{0, 20 * 1000};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        const SOCKET connection = accept(m_listener, nullptr, nullptr);
        if (connection == INVALID_SOCKET) continue;
        std::lock_guard lock(m_mutex);
        // One thread per connection; the destructor joins all of them.
        m_connectionThreads.emplace_back([this, connection] { HandleConnection(connection); });
    }
}

LoopbackResponse LoopbackHttpServer::Respond(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the response is chosen, so a request counts even when its response is
        // held back.
        m_requests.push_back(request);
        const auto route = m_routes.find(request.target);
        // The whole target must match exactly, query included, and a route wins over the default
        // handler.
        if (route != m_routes.end()) return route->second;
        handler = m_defaultHandler;
    }
    // The handler is called on a copy, outside the lock, so it may call back into the server, for
    // example Serve, without blocking on m_mutex.
    if (handler) return handler(request);
    return LoopbackResponse::Text("<html><body>404 Not Found</body></html>", 404);
}

void LoopbackHttpServer::HandleConnection(SOCKET connection) {
    // A client that stops talking cannot hold the server (and the test's end) for long.
    const DWORD timeoutMs = 5000;
    // On Windows SO_RCVTIMEO takes a DWORD count of milliseconds.
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof(timeoutMs));

    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head, until 64 KiB have arrived, or until the
    // client stops or times out.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
        const int got = recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        head.append(buffer, size_t(got));
    }
    RecordedRequest request;
    // Without a complete head that parses, no response is written and the connection is just
    // closed.
    if (head.find("\r\n\r\n") != std::string::npos && ParseRequest(head, request)) {
        const LoopbackResponse response = Respond(request);
        // With silentBeforeHead the head is never sent: the connection stays silent for up to 20 s
        // and is then closed.
        if (response.silentBeforeHead) HoldSilent(m_stopping);
        std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " +
                            ReasonPhrase(response.status) + "\r\n";
        reply += "Content-Type: " + response.contentType + "\r\n";
        reply += "Connection: close\r\n";
        if (response.location) reply += "Location: " + *response.location + "\r\n";
        if (response.declareLength) {
            // declaredLength can claim a length other than the body's, for clients that must
            // notice a body that is short or long.
            const size_t declared = response.declaredLength.value_or(response.body.size());
            reply += "Content-Length: " + std::to_string(declared) + "\r\n";
        }
        reply += "\r\n";
        if (!response.silentBeforeHead && SendAll(connection, reply.data(), reply.size()))
            SendBody(connection, response, m_stopping);
    }
    // Shutting down the sending side tells the client the response has ended, which is how a
    // close-delimited body is finished.
    shutdown(connection, SD_SEND);
    closesocket(connection);
}

// Bound but never listening, so a connection to m_port is refused.
RefusingPort::RefusingPort() { m_socket = BindLoopback(m_port); }

RefusingPort::~RefusingPort() { closesocket(m_socket); }
