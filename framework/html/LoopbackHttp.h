// Reading requests from, and writing replies to, a connection of the loopback page server.
// Heads are parsed strictly: whatever another parser might read differently is refused.
#pragma once

#include <winsock2.h>

#include <map>
#include <string>
#include <string_view>

struct HttpRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    size_t contentLength = 0;
    std::string body;
    bool keepAlive = true;

    const std::string* Header(const char* name) const {
        auto it = headers.find(name);
        return it == headers.end() ? nullptr : &it->second;
    }
    // The Content-Type without its parameters, in lower case; empty when there is none.
    std::string MediaType() const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
};

// The reason phrase of a status the server answers with.
const char* ReasonPhrase(int status);

// Appends what arrives next to pending, waiting until deadline at most. False when the
// connection ends or the time is up.
bool ReceiveMore(SOCKET socket, std::string& pending, ULONGLONG deadline);

// Reads one request's head, which must be complete by deadline; pending keeps the bytes after
// it. Answers false when the connection ends or the time is up (status 0), or with the status
// to answer a malformed or oversized head with.
bool ReadHead(SOCKET socket, std::string& pending, ULONGLONG deadline, HttpRequest& request,
              int& status);

// Reads the body that the head announced, which must be complete by deadline.
bool ReadBody(SOCKET socket, std::string& pending, ULONGLONG deadline, HttpRequest& request);

// Sends the reply whole; headers are further header lines, each ending in CR LF.
bool SendResponse(SOCKET socket, const HttpResponse& response, bool keepAlive,
                  std::string_view headers);
