// A small HTTP/1.1 server on 127.0.0.1 for tests: it stands in for the add-on service and for the
// hosts that serve packages. It listens on an ephemeral port, answers on its own threads (one per
// connection, each closed after one reply) and records every request it receives.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <winsock2.h>

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent, e.g. "/api/GetAllPlugins"
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header of that name (case-insensitive); nullopt when absent.
    std::optional<std::string> Header(const std::string& name) const;
};

struct LoopbackResponse {
    int status = 200;
    std::string body;
    // Content-Length: the body's size unless declaredLength says otherwise; a declared length
    // larger than the body makes the connection close early. Without declareLength no length is
    // sent and the body ends where the connection closes.
    bool declareLength = true;
    std::optional<size_t> declaredLength;
    // Send the body in pieces of these sizes (the rest in one last piece), pausing pauseMs after
    // each piece.
    std::vector<size_t> pieces;
    int pauseMs = 0;
    // A server that accepts and then says nothing: it holds the connection open, silent, until
    // it stops (20 s at most); before the status line when silentBeforeHead, else after
    // silentAfter bytes of the body when that is set.
    bool silentBeforeHead = false;
    std::optional<size_t> silentAfter;
    std::string contentType = "application/octet-stream";
    // Sent as the Location header when set.
    std::optional<std::string> location;

    static LoopbackResponse Text(std::string body, int status = 200);
    // A redirect to location (as given: absolute or relative) with a short body.
    static LoopbackResponse Redirect(std::string location, int status = 302);
    // No Content-Length: the body ends where the connection closes.
    static LoopbackResponse CloseDelimited(std::string body);
};

class LoopbackHttpServer {
public:
    using Handler = std::function<LoopbackResponse(const RecordedRequest&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    unsigned short Port() const { return m_port; }
    // "http://127.0.0.1:<port>" + target (target starts with "/").
    std::string Url(const std::string& target) const;
    std::wstring WideUrl(const std::string& target) const;

    // Answers requests for exactly this target (path and query as sent).
    void Serve(const std::string& target, LoopbackResponse response);
    // Asked for targets without a route of their own; without a handler they get a 404.
    void SetDefaultHandler(Handler handler);

    // The requests received so far, in order of arrival.
    std::vector<RecordedRequest> Requests() const;
    size_t RequestCount(const std::string& target) const;

private:
    void AcceptLoop();
    void HandleConnection(SOCKET connection);
    LoopbackResponse Respond(const RecordedRequest& request);

    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    std::vector<std::thread> m_connectionThreads;
    std::map<std::string, LoopbackResponse> m_routes;
    Handler m_defaultHandler;
    std::vector<RecordedRequest> m_requests;
};

// A loopback port on which nothing listens for as long as the object lives: connections to it are
// refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    unsigned short Port() const { return m_port; }

private:
    SOCKET m_socket = INVALID_SOCKET;
    unsigned short m_port = 0;
};
