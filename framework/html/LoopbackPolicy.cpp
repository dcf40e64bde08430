#include "framework/html/LoopbackPolicy.h"

#include "framework/html/PageHost.h"

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <string_view>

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

std::string PageSecurityHeaders() {
    return "Content-Security-Policy: " + PageSecurityPolicy() +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
           "\r\nReferrer-Policy: no-referrer\r\n";
}
