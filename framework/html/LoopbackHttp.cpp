/*
 * Reads and writes HTTP/1.x messages on a connected socket. ReadHead gathers bytes into a pending
 * buffer owned by the caller until the blank line, then parses the request line and headers into
 * an HttpRequest. ReadBody then takes exactly Content-Length bytes, leaving any later bytes in
 * pending for the next request. All reads share one absolute deadline through ReceiveMore.
 * Malformed or ambiguous input is refused with a status for the caller to answer with, and
 * SendResponse writes a head with an explicit length and Connection header, followed by the body.
 */
#include "framework/html/LoopbackHttp.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Limits on the head up to its blank line (16 KiB) and on a declared body (1 MiB); going past
// either gives 413.
constexpr size_t kMaxHead = 16 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;

std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool IsTokenChar(char c) {
    // The zero check matters because strchr finds the terminator when asked for zero, which would
    // make a NUL byte a token character.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c));
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Visible characters, blanks and tabs: no control character, no lone CR or LF.
bool IsFieldValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto unit = static_cast<unsigned char>(c);
        // Tab is the only control character allowed, and DEL counts as one; bytes of 0x80 and
        // above pass.
        return (unit < 0x20 && unit != '\t') || unit == 0x7f;
    });
}

// A length is decimal digits and nothing else: no sign, no blank, no list of lengths.
bool ParseLength(const std::string& text, size_t& length, int& status) {
    // Status stays 400 unless the value is well formed but too large.
    status = 400;
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    length = 0;
    for (const char c : text) {
        length = length * 10 + size_t(c - '0');
        // The limit is checked at every digit, so length never exceeds ten times the limit plus
        // nine and cannot overflow: "1048577" gives 413, and "1048576" passes.
        if (length > kMaxBody) return status = 413, false;
    }
    return true;
}

bool SendAll(SOCKET socket, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const int n =
            send(socket, data.data() + sent, int(std::min<size_t>(data.size() - sent, 1 << 20)), 0);
        // A closed or failed socket stops sending and answers false.
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

}  // namespace

std::string HttpRequest::MediaType() const {
    const std::string* type = Header("content-type");
    // Parameters after ';' are dropped and the rest lower-cased: "Text/HTML; charset=utf-8" gives
    // "text/html". Blanks before the ';' are kept.
    return type ? Lower(type->substr(0, type->find(';'))) : std::string();
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Content Too Large";
        default:
            return "Error";
    }
}

bool ReceiveMore(SOCKET socket, std::string& pending, ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    // The deadline is absolute, so the wait shrinks with each call across a whole request.
    if (now >= deadline) return false;
    const DWORD wait = DWORD(deadline - now);
    // On Windows SO_RCVTIMEO takes milliseconds as a DWORD, the same unit as the tick count.
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    char buffer[8192];
    const int n = recv(socket, buffer, sizeof buffer, 0);
    // A peer close (0) and any error, a timeout included, all end the read.
    if (n <= 0) return false;
    pending.append(buffer, size_t(n));
    return true;
}

// What two parsers could read in two ways is refused rather than guessed at: a transfer coding
// (alone or beside a length), a blank before a header's colon, a length with a sign.
bool ReadHead(SOCKET socket, std::string& pending, ULONGLONG deadline, HttpRequest& request,
              int& status) {
    status = 0;
    size_t headEnd;
    // Bytes already in pending from an earlier request are parsed before anything new is received.
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        // The size is checked before each receive, so without a blank line pending stops growing
        // once it passes the limit.
        if (pending.size() > kMaxHead) return status = 413, false;
        if (!ReceiveMore(socket, pending, deadline)) return false;
    }
    // The blank line may come in the same read that overruns the limit, so its position is checked
    // as well.
    if (headEnd > kMaxHead) return status = 413, false;
    const std::string head = pending.substr(0, headEnd);
    // The head and its blank line are consumed; what follows stays in pending as the body or the
    // next request.
    pending.erase(0, headEnd + 4);

    status = 400;
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const size_t space1 = first.find(' ');
    const size_t space2 = space1 == std::string::npos ? space1 : first.find(' ', space1 + 1);
    // The first two spaces split method, target and version, and a line with fewer than two is
    // 400; any extra space ends up in the version, which then fails the comparison.
    if (space2 == std::string::npos) return false;
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    const std::string version = first.substr(space2 + 1);
    if (!IsToken(request.method) || request.target.empty() || !IsFieldValue(request.target) ||
        request.target.find('\t') != std::string::npos ||
        (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return false;

    request.headers.clear();
    // lineEnd starts at the end of the request line; each pass takes the next line, and the last
    // line has no CRLF because the blank line was cut off.
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = std::string_view(head).substr(
            start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        // The name runs up to the colon and is a token: a line without a colon, a folded line
        // and a name with a blank before its colon are all malformed.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
        std::string value(line.substr(colon + 1));
        // For an all-blank value the first erase empties it; find_last_not_of then answers npos,
        // and npos + 1 wraps to 0, so the second erase is harmless.
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (!IsFieldValue(value)) return false;
        // A repeated Host or Origin is suspicious: keep an impossible value so checks fail.
        const std::string name = Lower(line.substr(0, colon));
        // Names are compared lower-cased, so "Host" and "HOST" count as a repeat; the newline
        // fails any equality check against a real value.
        if (request.headers.count(name)) value = "\n";
        request.headers[name] = value;
    }
    const std::string* connection = request.Header("connection");
    // HTTP/1.0 always closes; HTTP/1.1 stays open unless the Connection value, in any case, is
    // "close".
    request.keepAlive = version == "HTTP/1.1" && !(connection && Lower(*connection) == "close");

    // Bodies come with a length only.
    if (request.Header("transfer-encoding")) return false;
    request.contentLength = 0;
    // A missing Content-Length means an empty body; a bad one leaves ParseLength's 400 or 413 in
    // status.
    if (const std::string* value = request.Header("content-length"))
        if (!ParseLength(*value, request.contentLength, status)) return false;
    // Zero marks success; a failed read that leaves status at 0 means the connection ended or
    // timed out.
    status = 0;
    return true;
}

bool ReadBody(SOCKET socket, std::string& pending, ULONGLONG deadline, HttpRequest& request) {
    // Waits until the whole declared body is buffered; bytes past it stay in pending.
    while (pending.size() < request.contentLength)
        if (!ReceiveMore(socket, pending, deadline)) return false;
    request.body = pending.substr(0, request.contentLength);
    pending.erase(0, request.contentLength);
    return true;
}

bool SendResponse(SOCKET socket, const HttpResponse& response, bool keepAlive,
                  std::string_view headers) {
    // Content-Length is taken from the body's real size, so the head always matches what follows.
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       ReasonPhrase(response.status) + "\r\nContent-Type: " + response.contentType +
                       "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\n";
    // Extra headers go in verbatim and must each end with CRLF, since Connection follows directly.
    head.append(headers);
    head += std::string("Connection: ") + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n";
    // Head and body are joined into one buffer and sent by SendAll.
    return SendAll(socket, head + response.body);
}
