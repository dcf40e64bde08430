/*
 * Implements CWnd: it binds C++ objects to window handles, registers the framework's window class,
 * wraps Win32 window calls and dispatches messages through message-map chains. StaticWindowProc is
 * the procedure of every bound window. It finds the object through the property that Bind sets, or
 * binds it at WM_NCCREATE from the create parameter that CreateEx passes. DispatchToObject then
 * calls the virtual WindowProc, which records the current message for Default, tries OnWndMsg and
 * otherwise falls back to DefWindowProc, the original procedure of a subclassed window. At
 * WM_NCDESTROY the object is unbound before PostNcDestroy runs, and handles with no bound object
 * get per-thread wrappers from FromHandle.
 */
#include "framework/windows/Wnd.h"

#include "framework/base/Boundary.h"
#include "framework/base/Module.h"
#include "framework/windows/Controls.h"
#include "framework/windows/WinApp.h"

#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// Name of the window property that holds the bound object's pointer; Bind sets it, Unbind removes
// it and FromHandlePermanent reads it.
constexpr wchar_t kObjectProperty[] = L"Framework.CWnd";
// The class that RegisterFrameworkClass registers and CreateEx creates windows of.
constexpr wchar_t kWindowClass[] = L"FrameworkWnd";

// Stored handlers go back to their own type before the call; both types have the same
// representation, so the bytes are copied unchanged.
template <typename To>
To HandlerAs(MessageMapEntry::GenericHandler handler) {
    // A pointer-to-member type of another size fails to compile here instead of being copied
    // partly.
    static_assert(sizeof(To) == sizeof(handler));
    To result;
    std::memcpy(static_cast<void*>(&result), static_cast<const void*>(&handler), sizeof(result));
    return result;
}

// Wrappers for windows that no object is bound to, per thread. They live until the thread ends:
// a caller may keep the pointer across messages, past the window's end or past a later binding
// of the window. They only carry the handle, so one that outlives its window does no harm, and
// a handle the system gives out again reuses its wrapper.
std::unordered_map<HWND, std::unique_ptr<CWnd>>& TemporaryWindows() {
    // thread_local gives each thread its own map, so no lock is needed and the wrappers are freed
    // when their thread ends.
    thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> map;
    return map;
}

void RegisterFrameworkClass() {
    // The static local runs the registration at most once per process; if it fails, the atom stays
    // 0 and it is not tried again, so CreateWindowExW in CreateEx fails and CreateEx answers
    // FALSE.
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        // Every window of this class starts in StaticWindowProc, which is what lets WM_NCCREATE
        // bind the object passed by CreateEx.
        wc.lpfnWndProc = CWnd::StaticWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A system colour index plus one is the Win32 form for using that colour as the class
        // background brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kWindowClass;
        return RegisterClassExW(&wc);
    }();
    (void)atom;
}

}  // namespace

// These objects only carry the insert-after values for SetWindowPos; Bind is never called on them,
// so their destructors find no property naming them and leave everything alone.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::~CWnd() {
    // Only the object bound to the handle acts here; wrappers from FromHandle and objects merely
    // constructed with a handle never destroy the window.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        // The window goes with its object; a window of another thread cannot be destroyed from
        // here, so it is only released.
        if (GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId())
            ::DestroyWindow(m_hWnd);
        // ::DestroyWindow leads to WM_NCDESTROY, which unbinds the object and clears m_hWnd; a
        // handle still set here belongs to another thread's window or was not unbound that way, so
        // it is released directly.
        if (m_hWnd) {
            if (m_pfnSuper)
                UnsubclassWindow();
            else
                Unbind();
        }
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (!hWnd) return nullptr;
    DWORD process = 0;
    GetWindowThreadProcessId(hWnd, &process);
    // Only windows of this process are looked up, because a property of another process's window
    // is not a pointer into this one.
    if (process != GetCurrentProcessId()) return nullptr;
    return static_cast<CWnd*>(GetPropW(hWnd, kObjectProperty));
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hWnd)) return wnd;
    // operator[] inserts an empty slot the first time a handle is seen; later calls with the same
    // handle value get the same wrapper back.
    auto& slot = TemporaryWindows()[hWnd];
    if (!slot) slot = std::make_unique<CWnd>(hWnd);
    return slot.get();
}

void CWnd::Bind(HWND hWnd) {
    m_hWnd = hWnd;
    // The property is the only link from handle to object, so it must be set before
    // StaticWindowProc is to route the window's messages here.
    SetPropW(hWnd, kObjectProperty, this);
}

void CWnd::Unbind() {
    if (m_hWnd) RemovePropW(m_hWnd, kObjectProperty);
    m_hWnd = nullptr;
    // Clearing m_pfnSuper loses the original procedure, so UnsubclassWindow restores it before
    // calling this.
    m_pfnSuper = nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id) {
    // An object binds at most one window; a second create fails and leaves the first window alone.
    if (m_hWnd) return FALSE;
    RegisterFrameworkClass();
    // For a child window the menu parameter carries the control id, so an id of 1001 with WS_CHILD
    // makes GetDlgCtrlID answer 1001; top-level windows get no menu.
    const HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(UINT_PTR(id)) : nullptr;
    // this arrives as lpCreateParams at WM_NCCREATE, where StaticWindowProc binds it, so m_hWnd is
    // already set by the time CreateWindowExW returns and is not stored here.
    HWND hWnd =
        CreateWindowExW(exStyle, kWindowClass, windowName, style, rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top,
                        parent ? parent->m_hWnd : nullptr, menu, GetModuleHandleW(nullptr), this);
    return hWnd != nullptr;
}

BOOL CWnd::Create(LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // WS_CHILD is always added, so the id becomes the control id.
    return CreateEx(0, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    // Fails when this object is already bound, the handle is null, or another object is already
    // bound to the window.
    if (m_hWnd || !hWnd || FromHandlePermanent(hWnd)) return FALSE;
    // Binding comes before the procedure swap, so the first message through StaticWindowProc
    // already finds the object.
    Bind(hWnd);
    auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StaticWindowProc)));
    // Keeping StaticWindowProc as the super procedure would make DefWindowProc call back into it,
    // so that case falls back to DefWindowProcW.
    m_pfnSuper = old == StaticWindowProc ? nullptr : old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    // A null parent fails here; an id with no item gives a null handle, which SubclassWindow
    // rejects.
    return parent ? SubclassWindow(::GetDlgItem(parent->m_hWnd, int(id))) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    HWND hWnd = m_hWnd;
    // Only a window whose procedure was replaced gets it back; an attached window is only unbound.
    // The handle is returned either way.
    if (hWnd && m_pfnSuper)
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    Unbind();
    return hWnd;
}

BOOL CWnd::Attach(HWND hWnd) {
    // Same checks as SubclassWindow, but the procedure is left in place, so the object sees
    // messages only if the window already runs StaticWindowProc.
    if (m_hWnd || !hWnd || FromHandlePermanent(hWnd)) return FALSE;
    Bind(hWnd);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    Unbind();
    return hWnd;
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

BOOL CWnd::ShowWindow(int cmdShow) { return ::ShowWindow(m_hWnd, cmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const {
    // GetWindowPlacement expects the length member to be filled in before the call.
    placement->length = sizeof(WINDOWPLACEMENT);
    return ::GetWindowPlacement(m_hWnd, placement);
}
BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* placement) {
    // Works on a copy, so the caller's const structure is not written while its length is set.
    WINDOWPLACEMENT copy = *placement;
    copy.length = sizeof(WINDOWPLACEMENT);
    return ::SetWindowPlacement(m_hWnd, &copy);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}
void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
// A RECT lies in memory as two POINTs, top-left then bottom-right, so mapping two points converts
// both corners.
void CWnd::ScreenToClient(LPRECT rect) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(rect), 2);
}
void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
void CWnd::ClientToScreen(LPRECT rect) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(rect), 2);
}

// A null text sets the window text to empty.
void CWnd::SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text ? text : L""); }
int CWnd::GetWindowText(LPWSTR buffer, int maxCount) const {
    return ::GetWindowTextW(m_hWnd, buffer, maxCount);
}
void CWnd::GetWindowText(CString& text) const {
    const int length = ::GetWindowTextLengthW(m_hWnd);
    // The buffer holds length characters and GetWindowTextW is given length + 1 for the
    // terminator; ReleaseBuffer uses the count actually copied, since the text may turn out
    // shorter than the reported length.
    const int copied = ::GetWindowTextW(m_hWnd, text.GetBufferSetLength(length), length + 1);
    text.ReleaseBuffer(copied);
}
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

// An item with no bound object comes back as a per-thread wrapper; a missing id gives nullptr.
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
void CWnd::SetDlgItemText(int id, LPCWSTR text) { ::SetDlgItemTextW(m_hWnd, id, text); }
int CWnd::GetDlgItemText(int id, CString& text) const {
    // Emptied first, so a missing item leaves an empty text and a result of 0.
    text.Empty();
    if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
    return text.GetLength();
}
void CWnd::CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
void CWnd::CheckRadioButton(int firstId, int lastId, int checkId) {
    ::CheckRadioButton(m_hWnd, firstId, lastId, checkId);
}
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }

void CWnd::SetFont(HFONT font, BOOL redraw) {
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw, 0));
}
void CWnd::SetFont(const CFont* font, BOOL redraw) {
    SetFont(font ? font->m_hObject : nullptr, redraw);
}
HFONT CWnd::GetFont() const {
    return reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
}
HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(::SendMessageW(
        m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

DWORD CWnd::GetStyle() const { return DWORD(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return DWORD(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

namespace {
BOOL ModifyLong(HWND hWnd, int index, DWORD remove, DWORD add, UINT flags) {
    const DWORD style = DWORD(::GetWindowLongW(hWnd, index));
    // Bits are removed first, then added, so a bit in both masks ends up set; for example, style
    // 0x10 with remove 0x10 and add 0x10 stays 0x10, and the call answers FALSE without writing
    // anything.
    const DWORD changed = (style & ~remove) | add;
    if (changed == style) return FALSE;
    ::SetWindowLongW(hWnd, index, LONG(changed));
    // With flags of 0 no SetWindowPos follows; the fixed flags keep the size, position, Z order
    // and activation as they are.
    if (flags)
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                       flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}
}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    return ModifyLong(m_hWnd, GWL_STYLE, remove, add, flags);
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    return ModifyLong(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}
BOOL CWnd::SetLayeredWindowAttributes(COLORREF key, BYTE alpha, DWORD flags) {
    return ::SetLayeredWindowAttributes(m_hWnd, key, alpha, flags);
}

BOOL CWnd::RedrawWindow(LPCRECT update, HRGN region, UINT flags) {
    return ::RedrawWindow(m_hWnd, update, region, flags);
}
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) {
    return ::SetTimer(m_hWnd, id, elapse, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
    // Without a caption the box shows the application object's name, or AfxGetAppName when there
    // is no application object.
    if (!caption) {
        CWinApp* app = AfxGetApp();
        const CString name = app ? CString(app->m_pszAppName) : AfxGetAppName();
        return ::MessageBoxW(m_hWnd, text, name, type);
    }
    return ::MessageBoxW(m_hWnd, text, caption, type);
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
    HWND owner = GetActiveWindow();
    CWinApp* app = AfxGetApp();
    // The main window becomes the owner only when there is no active window and it lives on the
    // calling thread; otherwise the box has no owner.
    if (!owner && app && app->m_pMainWnd && app->m_pMainWnd->m_hWnd &&
        GetWindowThreadProcessId(app->m_pMainWnd->m_hWnd, nullptr) == GetCurrentThreadId())
        owner = app->m_pMainWnd->m_hWnd;
    const CString caption = app ? CString(app->m_pszAppName) : AfxGetAppName();
    return MessageBoxW(owner, text, caption, type);
}

const MessageMap* CWnd::GetMessageMap() const {
    // CWnd's map has no entries and no base, so it ends every chain.
    static const MessageMap map(nullptr, nullptr);
    return &map;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    using Kind = MessageMapEntry::Kind;
    using Signature = MessageMapEntry::Signature;
    // Derived maps are searched before their bases, and the first match wins, so a derived entry
    // overrides a base entry for the same message.
    for (const MessageMap* map = GetMessageMap(); map; map = map->m_base) {
        for (std::size_t i = 0; i < map->m_count; ++i) {
            const MessageMapEntry& entry = map->m_entries[i];
            bool match = false;
            switch (entry.kind) {
                case Kind::message:
                    match = entry.message == message;
                    break;
                case Kind::registeredMessage:
                    // An id still 0 matches nothing, so an entry whose variable is not yet set
                    // never takes WM_NULL.
                    match = *entry.registeredMessage != 0 && *entry.registeredMessage == message;
                    break;
                case Kind::command: {
                    // Menus and buttons send code 0, accelerators code 1 without a control.
                    const UINT code = HIWORD(wParam);
                    // For id 1037 this matches a menu pick (code 0, lParam 0), a button click
                    // (BN_CLICKED, lParam the button) and an accelerator (code 1, lParam 0), but
                    // not another notification code such as an edit change.
                    match = message == WM_COMMAND && LOWORD(wParam) == entry.message &&
                            (code == BN_CLICKED || (code == 1 && lParam == 0));
                    break;
                }
            }
            if (!match) continue;
            switch (entry.signature) {
                case Signature::wParamLParam:
                    *result = (this->*HandlerAs<LRESULT (CWnd::*)(WPARAM, LPARAM)>(entry.handler))(
                        wParam, lParam);
                    break;
                case Signature::noArgs:
                    (this->*entry.handler)();
                    *result = 0;
                    break;
                case Signature::windowPos:
                    (this->*HandlerAs<void (CWnd::*)(WINDOWPOS*)>(entry.handler))(
                        reinterpret_cast<WINDOWPOS*>(lParam));
                    *result = 0;
                    break;
            }
            // A matched entry ends the lookup and keeps DefWindowProc from running; a handler that
            // also wants the default processing must call Default.
            return TRUE;
        }
    }
    return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const CurrentMessage current{message, wParam, lParam};
    // Restore puts back the previous message on every exit, exceptions included, so after a nested
    // message handled inside a handler, Default still sees the outer message.
    struct Restore {
        CWnd* wnd;
        const CurrentMessage* previous;
        ~Restore() { wnd->m_pCurrentMsg = previous; }
    } restore{this, m_pCurrentMsg};
    m_pCurrentMsg = &current;
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed window's messages go to its original procedure through CallWindowProcW.
    if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Outside message handling there is no message to pass on, so the result is 0.
    if (!m_pCurrentMsg) return 0;
    return DefWindowProc(m_pCurrentMsg->message, m_pCurrentMsg->wParam, m_pCurrentMsg->lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslate(MSG* msg) {
    // Goes from the target up through its parents, asking only bound objects; after the first
    // window without WS_CHILD, the top-level one, has had its turn, the walk stops.
    for (HWND hWnd = msg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
        if (CWnd* wnd = FromHandlePermanent(hWnd)) {
            if (wnd->PreTranslateMessage(msg)) return TRUE;
        }
        if (!(::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)) break;
    }
    return FALSE;
}

LRESULT CWnd::DispatchToObject(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Exceptions are caught here so that none leaves through the system's call of the window
    // procedure; the message then answers 0.
    try {
        return wnd->WindowProc(message, wParam, lParam);
    } catch (...) {
        // A paint that failed leaves the window invalid, and the box's message loop would
        // send WM_PAINT again at once.
        if (message == WM_PAINT && wnd->m_hWnd) ::ValidateRect(wnd->m_hWnd, nullptr);
        AfxReportCurrentException();
    }
    return 0;
}

LRESULT CALLBACK CWnd::StaticWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = FromHandlePermanent(hWnd);
    // An unbound window is bound at WM_NCCREATE from the create parameter; a message that comes
    // before it goes straight to DefWindowProcW.
    if (!wnd && message == WM_NCCREATE) {
        wnd = static_cast<CWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (wnd) wnd->Bind(hWnd);
    }
    if (!wnd) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    const LRESULT result = DispatchToObject(wnd, message, wParam, lParam);
    // Unbinding follows dispatch, so the object still handles WM_NCDESTROY; the handle check skips
    // an object that a handler already detached. Nothing touches wnd after PostNcDestroy, so an
    // override may delete the object.
    if (message == WM_NCDESTROY && wnd->m_hWnd == hWnd) {
        wnd->UnsubclassWindow();
        wnd->PostNcDestroy();
    }
    return result;
}
