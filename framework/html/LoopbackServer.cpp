#include "framework/html/LoopbackServer.h"

#include "framework/html/PageHost.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxHead = 16 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;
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
// Connections served at once; more are closed at once (a browser opens a handful per host).
constexpr int kMaxConnections = 64;
// The accept loop's pause after a failure, doubled on each failure in a row up to the most.
constexpr DWORD kFirstBackOffMs = 10;
constexpr DWORD kMaxBackOffMs = 1000;

// Defines window.external before the page's own scripts run. Every method is a synchronous
// POST of its name and arguments as JSON to /call; the program runs it on the window's thread
// and answers {"ok":true,"value":...} or {"ok":false,"error":"..."}; an error is thrown, so the
// calling script stops as it would on a script error.
//
// The property-read rule: a method without arguments is a getter. Reading it calls the method
// once and yields a callable value that stands for the result: it converts to the result
// (==, arithmetic, string joining, String()), and calling it returns the result the read
// fetched, so external.f() calls the method exactly once. A later call of the same value calls
// the method again. Since the value is a function, typeof gives "function", it is always truthy
// and === never matches: pages compare such reads with ==. Methods with arguments are plain
// functions; a read of them calls nothing.
constexpr char kBridgeScript[] = R"js((function () {
  'use strict';
  var base = new URL('.', document.currentScript.src).pathname;
  function request(method, path, body) {
    var x = new XMLHttpRequest();
    x.open(method, base + path, false);
    if (body !== undefined) x.setRequestHeader('Content-Type', 'application/json');
    x.send(body === undefined ? null : JSON.stringify(body));
    if (x.status !== 200) throw new Error('window.external: refused (' + x.status + ')');
    return JSON.parse(x.responseText);
  }
  function call(name, args) {
    var r = request('POST', 'call', [name].concat(args));
    if (!r.ok) throw new Error(r.error);
    return r.value;
  }
  var external = {};
  request('GET', 'names').forEach(function (m) {
    if (m.args > 0) {
      external[m.name] = function () { return call(m.name, Array.prototype.slice.call(arguments)); };
      return;
    }
    Object.defineProperty(external, m.name, {
      enumerable: true,
      get: function () {
        var value = call(m.name, []), fresh = true;
        var f = function () {
          if (fresh) { fresh = false; return value; }
          return call(m.name, []);
        };
        f.valueOf = f.toString = f[Symbol.toPrimitive] = function () { return value; };
        return f;
      }
    });
  });
  Object.defineProperty(window, 'external', { value: Object.freeze(external) });

  var reported = null;
  function reportTitle() {
    if (document.title === reported) return;
    reported = document.title;
    var x = new XMLHttpRequest();
    x.open('POST', base + 'title', true);
    x.setRequestHeader('Content-Type', 'application/json');
    x.send(JSON.stringify(reported));
  }
  document.addEventListener('DOMContentLoaded', function () {
    reportTitle();
    new MutationObserver(reportTitle).observe(document.documentElement,
        { subtree: true, childList: true, characterData: true });
  });
})();
)js";

std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string Upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A resource type or id as an address gives it: "#167" or "167" is a number, else a name.
bool IsResourceToken(std::string_view text) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return IsWordChar(c) || c == '.' || c == '-'; });
}

std::string ResourceTokenPart(std::string_view text) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    return Upper(text);
}

bool IsAddressEnd(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '(' ||
           c == ')' || c == '<' || c == '>';
}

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

// ----- resources -----

LPCWSTR ResourceName(const std::string& part, std::wstring& storage) {
    if (!part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        const unsigned long number = std::strtoul(part.c_str(), nullptr, 10);
        if (number == 0 || number > 0xffff) return nullptr;
        return MAKEINTRESOURCEW(WORD(number));
    }
    storage.assign(part.begin(), part.end());
    return storage.c_str();
}

bool LoadResourceBytes(LPCWSTR type, LPCWSTR name, std::string& out) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return false;
    out.assign(static_cast<const char*>(data), SizeofResource(module, found));
    return true;
}

const char* ContentType(const std::string& type, bool& text) {
    text = true;
    if (type == "23" || type == "HTML" || type == "HTM") return "text/html; charset=utf-8";
    if (type == "CSS") return "text/css; charset=utf-8";
    if (type == "JS") return "text/javascript; charset=utf-8";
    text = false;
    if (type == "PNG") return "image/png";
    if (type == "GIF") return "image/gif";
    if (type == "JPG" || type == "JPEG") return "image/jpeg";
    if (type == "BMP") return "image/bmp";
    if (type == "ICO") return "image/x-icon";
    return "application/octet-stream";
}

// ----- HTTP -----

struct Request {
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
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
};

const char* Reason(int status) {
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

bool SendAll(SOCKET socket, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const int n =
            send(socket, data.data() + sent, int(std::min<size_t>(data.size() - sent, 1 << 20)), 0);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

bool SendResponse(SOCKET socket, const Response& response, bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       Reason(response.status) + "\r\nContent-Type: " + response.contentType +
                       "\r\nContent-Length: " + std::to_string(response.body.size()) +
                       "\r\nContent-Security-Policy: " + PageSecurityPolicy() +
                       "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
                       "\r\nReferrer-Policy: no-referrer\r\nConnection: " +
                       (keepAlive ? "keep-alive" : "close") + "\r\n\r\n";
    return SendAll(socket, head + response.body);
}

// Appends what arrives next to pending, waiting until deadline at most. False when the
// connection ends or the time is up.
bool ReceiveMore(SOCKET socket, std::string& pending, ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const DWORD wait = DWORD(deadline - now);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    char buffer[8192];
    const int n = recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, size_t(n));
    return true;
}

bool IsTokenChar(char c) {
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
        return (unit < 0x20 && unit != '\t') || unit == 0x7f;
    });
}

// A length is decimal digits and nothing else: no sign, no blank, no list of lengths.
bool ParseLength(const std::string& text, size_t& length, int& status) {
    status = 400;
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    length = 0;
    for (const char c : text) {
        length = length * 10 + size_t(c - '0');
        if (length > kMaxBody) return status = 413, false;
    }
    return true;
}

// Reads one request's head, which must be complete by deadline; pending keeps the bytes after
// it. Answers false when the connection ends or the time is up (status 0), or with the status
// to answer a malformed or oversized head with. What two parsers could read in two ways is
// refused rather than guessed at: a transfer coding (alone or beside a length), a blank before a
// header's colon, a length with a sign.
bool ReadHead(SOCKET socket, std::string& pending, ULONGLONG deadline, Request& request,
              int& status) {
    status = 0;
    size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        if (pending.size() > kMaxHead) return status = 413, false;
        if (!ReceiveMore(socket, pending, deadline)) return false;
    }
    if (headEnd > kMaxHead) return status = 413, false;
    const std::string head = pending.substr(0, headEnd);
    pending.erase(0, headEnd + 4);

    status = 400;
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const size_t space1 = first.find(' ');
    const size_t space2 = space1 == std::string::npos ? space1 : first.find(' ', space1 + 1);
    if (space2 == std::string::npos) return false;
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    const std::string version = first.substr(space2 + 1);
    if (!IsToken(request.method) || request.target.empty() || !IsFieldValue(request.target) ||
        request.target.find('\t') != std::string::npos ||
        (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return false;

    request.headers.clear();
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
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (!IsFieldValue(value)) return false;
        // A repeated Host or Origin is suspicious: keep an impossible value so checks fail.
        const std::string name = Lower(line.substr(0, colon));
        if (request.headers.count(name)) value = "\n";
        request.headers[name] = value;
    }
    const std::string* connection = request.Header("connection");
    request.keepAlive = version == "HTTP/1.1" && !(connection && Lower(*connection) == "close");

    // Bodies come with a length only.
    if (request.Header("transfer-encoding")) return false;
    request.contentLength = 0;
    if (const std::string* value = request.Header("content-length"))
        if (!ParseLength(*value, request.contentLength, status)) return false;
    status = 0;
    return true;
}

// Reads the body that the head announced, which must be complete by deadline.
bool ReadBody(SOCKET socket, std::string& pending, ULONGLONG deadline, Request& request) {
    while (pending.size() < request.contentLength)
        if (!ReceiveMore(socket, pending, deadline)) return false;
    request.body = pending.substr(0, request.contentLength);
    pending.erase(0, request.contentLength);
    return true;
}

}  // namespace

// ----- rewriting -----

std::string RewriteResourceUrls(std::string_view text, std::string_view prefix) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const bool atWord = i == 0 || !IsWordChar(text[i - 1]);
        if (!atWord || i + 4 > text.size() || Lower(text.substr(i, 4)) != "res:") {
            out += text[i++];
            continue;
        }
        size_t p = i + 4;
        size_t slashes = 0;
        while (p < text.size() && text[p] == '/')
            ++slashes, ++p;
        size_t end = p;
        while (end < text.size() && !IsAddressEnd(text[end]))
            ++end;
        std::string_view rest = text.substr(p, end - p);
        bool ok = slashes >= 1 && slashes <= 3;
        if (ok && slashes >= 2) {
            // res://<module>/...: the module is always this program.
            const size_t slash = rest.find('/');
            ok = slash != std::string_view::npos && slash > 0;
            if (ok) rest.remove_prefix(slash + 1);
        }
        std::string_view type = "23", id = rest;
        if (ok) {
            const size_t slash = rest.find('/');
            if (slash != std::string_view::npos) {
                type = rest.substr(0, slash);
                id = rest.substr(slash + 1);
            }
            ok = IsResourceToken(type) && IsResourceToken(id);
        }
        if (!ok) {
            out.append(text.substr(i, 4));
            i += 4;
            continue;
        }
        out.append(prefix);
        out += ResourceTokenPart(type) + "/" + ResourceTokenPart(id);
        i = end;
    }
    return out;
}

std::string InjectIntoHead(std::string_view html, std::string_view markup) {
    const std::string lower = Lower(html);
    auto afterTag = [&](const char* tag) -> size_t {
        size_t at = 0;
        const size_t tagLength = strlen(tag);
        while ((at = lower.find(tag, at)) != std::string::npos) {
            const char next = at + tagLength < lower.size() ? lower[at + tagLength] : '\0';
            if (next == '>' || std::isspace(static_cast<unsigned char>(next))) {
                const size_t close = lower.find('>', at);
                return close == std::string::npos ? std::string::npos : close + 1;
            }
            at += tagLength;
        }
        return std::string::npos;
    };
    size_t at = afterTag("<head");
    if (at == std::string::npos) at = afterTag("<html");
    if (at == std::string::npos) at = afterTag("<!doctype");
    if (at == std::string::npos) at = html.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::string out(html.substr(0, at));
    out.append(markup);
    out.append(html.substr(at));
    return out;
}

void AnnouncePage(const CString& label, const CString& url) {
    wchar_t value[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(L"ZANDREL_PAGE_HOST_FILE", value, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) return;
    CString path = value;
    if (path[0] == L'/') {
        // Under Wine a Unix path is turned into the Windows path of the same file.
        using ToDos = LPWSTR(CDECL*)(LPCSTR);
        auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
        if (toDos) {
            const CStringA unixPath = WideToMultiByte(path, CP_UTF8);
            if (LPWSTR dos = toDos(unixPath.GetString())) {
                path = dos;
                HeapFree(GetProcessHeap(), 0, dos);
            }
        }
    }
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // One write per line, so that lines of several windows never mix.
    const CStringA line = WideToMultiByte(label + L"\t" + url + L"\n", CP_UTF8);
    DWORD written = 0;
    WriteFile(file, line.GetString(), DWORD(line.GetLength()), &written, nullptr);
    CloseHandle(file);
}

// ----- the page policy -----

namespace {

// Origins the pages may frame, separated by blanks; empty: none.
std::mutex g_frameSourcesLock;
std::string g_frameSources;

// "http://host" or "https://host:port", the host of letters, digits, dots and hyphens: nothing
// that could end a directive or the header it stands in.
bool IsOrigin(std::wstring_view text) {
    for (const std::wstring_view scheme : {L"http://", L"https://"}) {
        if (text.size() <= scheme.size() ||
            _wcsnicmp(text.data(), scheme.data(), scheme.size()) != 0)
            continue;
        std::wstring_view host = text.substr(scheme.size());
        std::wstring_view port;
        if (const size_t colon = host.find(L':'); colon != std::wstring_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
            if (port.empty() || port.size() > 5 ||
                !std::all_of(port.begin(), port.end(),
                             [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
                return false;
            const unsigned long number = std::wcstoul(std::wstring(port).c_str(), nullptr, 10);
            if (number == 0 || number > 65535) return false;
        }
        return !host.empty() && std::all_of(host.begin(), host.end(), [](wchar_t c) {
            return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') ||
                   (c >= L'a' && c <= L'z') || c == L'.' || c == L'-';
        });
    }
    return false;
}

}  // namespace

// Declared with the page hosts; the policy that uses it lives here.
bool SetPageFrameSources(const CString& origins) {
    std::string sources;
    const std::wstring_view text(origins.GetString(), size_t(origins.GetLength()));
    size_t at = 0;
    while ((at = text.find_first_not_of(L' ', at)) != std::wstring_view::npos) {
        const size_t end = std::min(text.find(L' ', at), text.size());
        const std::wstring_view origin = text.substr(at, end - at);
        if (!IsOrigin(origin)) return false;
        if (!sources.empty()) sources += ' ';
        sources.append(origin.begin(), origin.end());  // plain ASCII, checked above
        at = end;
    }
    std::lock_guard<std::mutex> guard(g_frameSourcesLock);
    g_frameSources = std::move(sources);
    return true;
}

// Scripts come only from the program's own resources ('self' is this server, and everything
// on it is the program's) and from inline blocks and event handlers, which the pages are
// written with and so must keep. Text that ends up in a page's markup can therefore load no
// script from elsewhere (an inline handler in it would still run, which is why pages put outside
// text in as text), and eval stays off. Styles likewise; pictures also as data: addresses;
// requests, forms and everything not named stay with this server. Frames come only from the
// origins the program names, none unless it names some. No site may frame the pages: another
// site must not wrap a window's page, with its window.external, and steer the user's clicks.
// Plugins and a <base> element are refused.
std::string PageSecurityPolicy() {
    std::string frames;
    {
        std::lock_guard<std::mutex> guard(g_frameSourcesLock);
        frames = g_frameSources;
    }
    return "default-src 'self'; script-src 'self' 'unsafe-inline'; "
           "style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
           "form-action 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
           "frame-src " +
           (frames.empty() ? std::string("'none'") : frames);
}

// ----- the server -----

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
    std::atomic<int> connections{0};
    std::atomic<bool> stopping{false};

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

Response Refuse() { return Response{403, "text/plain; charset=utf-8", "Forbidden"}; }

// Host, Origin and the token in the path: all in the head, so a request is refused before its
// body is read.
bool Admit(CLoopbackServer::State& state, const Request& request, Admitted& admitted) {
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

Response ForwardToWindow(const StatePtr& state, const std::string& token,
                         LoopbackRequest::Kind kind, const std::string& body) {
    CLoopbackServer::State::Page page;
    if (!state->FindPage(token, page) || !page.bridge) return Refuse();
    LoopbackRequest request{kind, token, body, {}, false};
    // Blocks until the window's thread has run the request, a nested modal loop included.
    SendMessageW(page.window, WM_LOOPBACK_REQUEST, 0, reinterpret_cast<LPARAM>(&request));
    if (!request.handled) return Refuse();  // the window went away meanwhile
    return Response{200, "application/json; charset=utf-8", request.reply};
}

Response Handle(const StatePtr& state, const Request& request, const Admitted& admitted) {
    const std::string& token = admitted.token;
    const std::string& rest = admitted.rest;
    const CLoopbackServer::State::Page& page = admitted.page;
    if (rest == "call" || rest == "title") {
        // Only the page's own scripts post here.
        const std::string* type = request.Header("content-type");
        if (!request.Header("origin") || !type ||
            Lower(type->substr(0, type->find(';'))) != "application/json")
            return Refuse();
        if (request.method != "POST") return Response{405, "text/plain", "Method Not Allowed"};
        return ForwardToWindow(state, token,
                               rest == "call" ? LoopbackRequest::Call : LoopbackRequest::Title,
                               request.body);
    }
    if (request.method != "GET") return Response{405, "text/plain", "Method Not Allowed"};
    if (rest == "names") return ForwardToWindow(state, token, LoopbackRequest::Names, {});
    if (rest == "bridge.js") {
        if (!page.bridge) return Response{404, "text/plain", "Not Found"};
        return Response{200, "text/javascript; charset=utf-8", kBridgeScript};
    }

    const std::string prefix = "/p/" + token + "/res/";
    std::string type = "23", id = std::to_string(page.htmlId);
    if (rest.compare(0, 4, "res/") == 0) {
        const std::string path = rest.substr(4);
        const size_t cut = path.find('/');
        if (cut == std::string::npos) return Response{404, "text/plain", "Not Found"};
        type = Upper(path.substr(0, cut));
        id = Upper(path.substr(cut + 1));
        if (!IsResourceToken(type) || !IsResourceToken(id))
            return Response{404, "text/plain", "Not Found"};
    } else if (!rest.empty()) {
        return Response{404, "text/plain", "Not Found"};
    }
    std::wstring typeStorage, idStorage;
    LPCWSTR typeName = ResourceName(type, typeStorage);
    LPCWSTR idName = ResourceName(id, idStorage);
    std::string bytes;
    if (!typeName || !idName || !LoadResourceBytes(typeName, idName, bytes))
        return Response{404, "text/plain", "Not Found"};
    bool text = false;
    Response response{200, ContentType(type, text), {}};
    if (text) bytes = RewriteResourceUrls(bytes, prefix);
    if (rest.empty() && page.bridge)
        bytes = InjectIntoHead(bytes, "<script src=\"/p/" + token + "/bridge.js\"></script>");
    response.body = std::move(bytes);
    return response;
}

void Serve(StatePtr state, SOCKET socket) {
    try {
        std::string pending;
        for (bool fresh = true;; fresh = false) {
            // Between requests a kept-alive connection may rest; a new one must speak at once.
            if (!fresh && pending.empty() &&
                !ReceiveMore(socket, pending, GetTickCount64() + kIdleTimeoutMs))
                break;
            const ULONGLONG start = GetTickCount64();
            Request request;
            int status = 0;
            if (!ReadHead(socket, pending, start + kHeadTimeoutMs, request, status)) {
                if (status)
                    SendResponse(socket, Response{status, "text/plain", Reason(status)}, false);
                break;
            }
            Admitted admitted;
            Response response;
            if (!Admit(*state, request, admitted)) {
                response = Refuse();
            } else if (!ReadBody(socket, pending, start + kRequestTimeoutMs, request)) {
                break;
            } else {
                response = Handle(state, request, admitted);
            }
            const bool keepAlive = request.keepAlive && response.status == 200;
            if (!SendResponse(socket, response, keepAlive) || !keepAlive) break;
        }
    } catch (...) {
        // Out of memory on a request: drop the connection, keep the server.
    }
    shutdown(socket, SD_BOTH);
    closesocket(socket);
    --state->connections;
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
        if (state->connections >= kMaxConnections) {
            closesocket(socket);
            continue;
        }
        setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&kSendTimeoutMs),
                   sizeof kSendTimeoutMs);
        ++state->connections;
        try {
            std::thread(Serve, state, socket).detach();
            backOff = 0;
        } catch (...) {
            --state->connections;
            closesocket(socket);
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
