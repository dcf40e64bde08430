/*
 * Implements the HTML dialog. At initialisation it resizes itself to the page, creates a page host
 * over the client area and loads the HTML resource; it also serves as the host's site, handing out
 * window.external and taking title changes. Keyboard messages go to the host first. Left-button
 * presses on the window or its descendants are recorded, so that DragWindowFromPage can turn a
 * move past the drag threshold into a caption drag. The host lives from OnInitDialog until
 * WM_DESTROY, and the external reference is held until it is replaced or the object is destroyed.
 */
#include "framework/html/DHtmlDialog.h"

#include <windowsx.h>

#include <cstdlib>

namespace {
// The id of the page host's child window.
constexpr UINT kHostId = 0xE900;

// The keys that the dialog manager turns into IDOK (Enter) or IDCANCEL (Escape).
bool IsEnterOrEscape(const MSG& msg) {
    // Only key-down counts, not the release or the character message.
    if (msg.message != WM_KEYDOWN) return false;
    switch (msg.wParam) {
        case VK_RETURN:
        case VK_EXECUTE:
        case VK_ESCAPE:
        case VK_CANCEL:
            return true;
        default:
            return false;
    }
}
}  // namespace

const MessageMapEntry CDHtmlDialog::kMessageMap[] = {
    OnMessage(WM_SIZE, &CDHtmlDialog::OnSize),
    OnMessage(WM_DESTROY, &CDHtmlDialog::OnDestroy),
};

const MessageMap* CDHtmlDialog::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CDialog::GetMessageMap());
    return &map;
}

CDHtmlDialog::CDHtmlDialog(UINT templateId, UINT htmlResId, CWnd* parent)
    : CDialog(templateId, parent), m_nHtmlResID(htmlResId) {}

CDHtmlDialog::~CDHtmlDialog() {
    m_host.reset();
    // The host is released first, then the reference taken in SetExternalDispatch.
    if (m_pExternal) m_pExternal->Release();
}

BOOL CDHtmlDialog::OnInitDialog() {
    // Base initialisation comes first, so the window exists at its template size before
    // FitWindowToPage measures it.
    CDialog::OnInitDialog();
    FitWindowToPage();
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    m_host = CreatePageHost(this);
    if (!m_host->Create(m_hWnd, client, kHostId)) {
        m_host.reset();
        return TRUE;
    }
    if (m_nHtmlResID) LoadFromResource(m_nHtmlResID);
    return TRUE;
}

void CDHtmlDialog::FitWindowToPage() {
    if (m_pageSize.cx <= 0 || m_pageSize.cy <= 0) return;
    // The page size is taken as the client area and grown by the frame for this style: if the
    // frame adds 16 across and 39 down, 400 by 300 becomes 416 by 339.
    RECT frame{0, 0, m_pageSize.cx, m_pageSize.cy};
    ::AdjustWindowRectEx(&frame, GetStyle(), FALSE, GetExStyle());
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT placed;
    GetWindowRect(&placed);
    // SetWindowPos places a child in its parent's client coordinates, so the screen rectangle is
    // mapped; both corners map, because the RECT is two POINTs.
    if (HWND parent = (GetStyle() & WS_CHILD) ? ::GetParent(m_hWnd) : nullptr)
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&placed), 2);
    int x = placed.left;
    int y = placed.top;
    if (GetStyle() & DS_CENTER) {
        // The dialog manager centred the template's size: the page's size keeps that centre.
        x = (placed.left + placed.right - width) / 2;
        y = (placed.top + placed.bottom - height) / 2;
    }
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CDHtmlDialog::SetExternalDispatch(IDispatch* dispatch) {
    // AddRef comes before Release, so setting the same object again cannot free it in between.
    if (dispatch) dispatch->AddRef();
    if (m_pExternal) m_pExternal->Release();
    m_pExternal = dispatch;
}

BOOL CDHtmlDialog::CanAccessExternal() {
    // Only the scheme is compared, ignoring case; an address shorter than four units compares
    // unequal.
    return m_host && m_host->GetLocationURL().Left(4).CompareNoCase(L"res:") == 0;
}

void CDHtmlDialog::LoadFromResource(UINT htmlResId) { Navigate(MakeResourceUrl(htmlResId)); }

void CDHtmlDialog::Navigate(LPCWSTR url) {
    if (m_host) m_host->Navigate(url);
}

BOOL CDHtmlDialog::PreTranslateMessage(MSG* msg) {
    // Every message is watched, even those the host consumes, so presses on the page are seen.
    WatchPagePress(*msg);
    if (m_host && m_host->PreTranslateMessage(msg)) return TRUE;
    // Dispatched as it is, to the page that has the focus.
    if (m_bPageTakesEnterAndEscape && IsEnterOrEscape(*msg)) return FALSE;
    return CDialog::PreTranslateMessage(msg);
}

void CDHtmlDialog::WatchPagePress(const MSG& msg) {
    if (msg.message != WM_LBUTTONDOWN && msg.message != WM_LBUTTONDBLCLK &&
        msg.message != WM_LBUTTONUP)
        return;
    // Only presses aimed at this window or one of its descendants count; presses in other windows
    // of the thread are ignored.
    if (msg.hwnd != m_hWnd && !::IsChild(m_hWnd, msg.hwnd)) return;
    // A press or double-click arms the drag; the release disarms it without recording a point.
    m_bPagePressed = msg.message != WM_LBUTTONUP;
    if (!m_bPagePressed) return;
    // lParam is in the client coordinates of msg.hwnd, so the point is converted from that window
    // and not from the dialog.
    m_pagePressPoint = {GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    ::ClientToScreen(msg.hwnd, &m_pagePressPoint);
}

bool CDHtmlDialog::DragWindowFromPage() {
    if (!m_bPagePressed) return false;
    // The logical left button: GetAsyncKeyState reads the physical buttons.
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    // If the button was released without passing the threshold, the press is forgotten, so later
    // moves without a button never start a move.
    if (!(GetAsyncKeyState(button) & 0x8000)) {
        m_bPagePressed = false;
        return false;
    }
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return false;
    // Within the drag metrics on both axes it stays a click: with a metric of 4, a move of 3
    // pixels answers false and a move of 5 starts the move.
    if (std::abs(cursor.x - m_pagePressPoint.x) <= GetSystemMetrics(SM_CXDRAG) &&
        std::abs(cursor.y - m_pagePressPoint.y) <= GetSystemMetrics(SM_CYDRAG))
        return false;
    // The flag is cleared before posting so one press starts one move at most; the posted caption
    // press lets the system run its move loop.
    m_bPagePressed = false;
    return PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0) != FALSE;
}

LRESULT CDHtmlDialog::OnSize(WPARAM, LPARAM) {
    if (m_host) m_host->FitToClientOf(m_hWnd);
    return Default();
}

void CDHtmlDialog::OnDestroy() {
    // The page goes with the window (the loopback host's token dies here).
    m_host.reset();
    Default();
}

IDispatch* CDHtmlDialog::GetPageExternal() {
    // A set object and CanAccessExternal are both checked at each request, so after navigating
    // away from a res: address the page loses access.
    return m_pExternal && CanAccessExternal() ? m_pExternal : nullptr;
}

void CDHtmlDialog::OnPageTitleChange(const CString& title) {
    if (m_bUseHtmlTitle && m_hWnd) SetWindowText(title);
}
