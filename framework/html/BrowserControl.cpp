/*
 * Registers the window class that lets dialog templates hold a browser control. It implements that
 * control as a child window whose page host is made at the first Navigate and sized to the client
 * area. Size messages refit the host and WM_DESTROY drops it. The other members forward to the
 * host when there is one.
 */
#include "framework/html/BrowserControl.h"

namespace {
constexpr UINT kHostId = 0xE901;
}  // namespace

BOOL AfxEnableControlContainer() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // When the class is already registered in this module the answer is TRUE, so calling this
    // again is harmless.
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kBrowserControlClass, &wc)) return TRUE;
    wc.cbSize = sizeof wc;
    wc.style = 0;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = kBrowserControlClass;
    return RegisterClassExW(&wc) != 0;
}

const MessageMapEntry CBrowserControl::kMessageMap[] = {
    OnMessage(WM_SIZE, &CBrowserControl::OnSize),
    OnMessage(WM_DESTROY, &CBrowserControl::OnDestroy),
};

const MessageMap* CBrowserControl::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CWnd::GetMessageMap());
    return &map;
}

CBrowserControl::~CBrowserControl() { m_host.reset(); }

BOOL CBrowserControl::Create(LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                             UINT id) {
    return CWnd::Create(windowName, style | WS_CHILD | WS_CLIPCHILDREN, rect, parent, id);
}

void CBrowserControl::Navigate(LPCWSTR url) {
    // Before Create there is no window to put a browser in, so the call does nothing.
    if (!m_hWnd) return;
    if (!m_host) {
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        // The host gets no site, so its page has no window.external; a host that fails to create
        // is dropped, so the next Navigate tries again.
        m_host = CreatePageHost(nullptr);
        if (!m_host->Create(m_hWnd, client, kHostId)) {
            m_host.reset();
            return;
        }
    }
    m_host->Navigate(url);
}

CString CBrowserControl::GetLocationURL() const {
    return m_host ? m_host->GetLocationURL() : CString();
}

BOOL CBrowserControl::PreTranslateMessage(MSG* msg) {
    return m_host && m_host->PreTranslateMessage(msg);
}

LRESULT CBrowserControl::OnSize(WPARAM, LPARAM) {
    // The host is refitted before default handling, so the browser tracks every size change of
    // this window.
    if (m_host) m_host->FitToClientOf(m_hWnd);
    return Default();
}

void CBrowserControl::OnDestroy() {
    m_host.reset();
    Default();
}
