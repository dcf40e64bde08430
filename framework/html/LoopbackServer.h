// The loopback page server behind the loopback page host (see PageHost.h).
//
// One server per process, on 127.0.0.1 and an ephemeral port, started by the first page. Each
// page is registered under a token of 256 random bits and served at
//   http://127.0.0.1:<port>/p/<token>/              the HTML resource, with its res: addresses
//                                                   rewritten to ours and the bridge injected
//   /p/<token>/res/<TYPE>/<ID>                      any other resource, by type and id
//   /p/<token>/bridge.js, /names, /call, /title     the window.external bridge
// Every request must carry Host "127.0.0.1:<port>" and a live token; a foreign Origin is
// refused, and the bridge's POSTs must come from the page's own origin. No CORS headers are
// ever sent. Refusals answer 403, decided on the request's head before any body is read. A
// token dies when its page is unregistered. Every reply carries the pages' security policy
// (LoopbackPolicy.h). Heads are parsed strictly (LoopbackHttp.h): whatever another parser might
// read differently is answered 400. Pages and their files come from the program's resources
// (LoopbackResources.h), rewritten for the browser (LoopbackRewrite.h).
//
// Requests run on a thread per connection. Bridge requests are carried to the page's window
// with SendMessage, so a method runs on the window's thread, and one that runs a modal dialog
// holds only its own connection while the others keep being served.
#pragma once

#include "framework/base/String.h"

#include <string>

// Sent to a registered page's window; lParam points to a LoopbackRequest.
constexpr UINT WM_LOOPBACK_REQUEST = WM_APP + 0x3a1;

struct LoopbackRequest {
    enum Kind { Names, Call, Title } kind;
    std::string token;  // the window checks it is still its own
    std::string body;   // UTF-8 JSON
    std::string reply;  // UTF-8 JSON, filled by the window
    bool handled = false;
};

class CLoopbackServer {
public:
    // The process's server, started on first use; null when it cannot listen.
    static CLoopbackServer* Get();

    // Registers a page of HTML resource htmlId whose bridge requests go to window; answers the
    // page's token. bridge: whether the page gets window.external.
    std::string Register(HWND window, UINT htmlId, bool bridge);
    void Unregister(const std::string& token);
    unsigned short GetPort() const;
    // The page's address.
    CString GetPageUrl(const std::string& token) const;

    struct State;
    explicit CLoopbackServer(State* state) : m_state(state) {}

private:
    State* m_state;
};
