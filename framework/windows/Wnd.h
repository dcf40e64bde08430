// CWnd: the C++ object of a window, bound to its HWND, with message maps.
//
// One static window procedure serves every bound window. An object is bound to its HWND at the
// first message that carries it (WM_NCCREATE for windows we create, WM_INITDIALOG for dialogs,
// the PROPSHEETPAGE of a property page, or an explicit SubclassWindow); from then on every
// message goes to the virtual WindowProc, which looks the message up in the class's message map
// and its bases' maps, and hands what no entry takes to DefWindowProc, the one default routine.
//
// A message map is a static table next to the class:
//
//   const MessageMapEntry CMyDlg::kMessageMap[] = {
//       OnMessage(WM_WINDOWPOSCHANGING, &CMyDlg::OnWindowPosChanging),
//       OnCommand(1037, &CMyDlg::OnMenuStart),
//       OnMessage(WM_USER + 1, &CMyDlg::OnTrayNotify),
//   };
//   const MessageMap* CMyDlg::GetMessageMap() const {
//       static const MessageMap map(kMessageMap, CDialog::GetMessageMap());
//       return &map;
//   }
//
// Handlers may have these forms:
//   LRESULT Handler(WPARAM, LPARAM)   any message; its result is the message's result
//   void Handler()                    any message (result 0) or a command
//   void Handler(WINDOWPOS*)          WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED
// A handler that wants the default processing as well calls Default() (or the base handler).
#pragma once

#include "framework/automation/CmdTarget.h"
#include "framework/base/String.h"

#include <cstddef>
#include <cstring>

class CFont;
class CWnd;

struct MessageMapEntry {
    enum class Kind { message, registeredMessage, command };
    enum class Signature { wParamLParam, noArgs, windowPos };
    // Every handler is stored as this type and cast back to its own before the call.
    using GenericHandler = void (CWnd::*)();

    Kind kind;
    UINT message;                   // the message, or the command id
    const UINT* registeredMessage;  // for registered messages: the variable that holds the id
    Signature signature;
    GenericHandler handler;
};

// Stored handlers keep their bytes; OnWndMsg copies them back into their own type.
template <typename Handler>
MessageMapEntry::GenericHandler ToGenericHandler(Handler handler) {
    static_assert(sizeof(Handler) == sizeof(MessageMapEntry::GenericHandler));
    MessageMapEntry::GenericHandler generic;
    std::memcpy(static_cast<void*>(&generic), static_cast<const void*>(&handler), sizeof(generic));
    return generic;
}

struct MessageMap {
    template <std::size_t N>
    MessageMap(const MessageMapEntry (&entries)[N], const MessageMap* base)
        : m_entries(entries), m_count(N), m_base(base) {}
    MessageMap(std::nullptr_t, const MessageMap* base) : m_base(base) {}

    const MessageMapEntry* m_entries = nullptr;
    std::size_t m_count = 0;
    const MessageMap* m_base = nullptr;
};

template <typename C>
MessageMapEntry OnMessage(UINT message, LRESULT (C::*handler)(WPARAM, LPARAM)) {
    return {MessageMapEntry::Kind::message, message, nullptr,
            MessageMapEntry::Signature::wParamLParam,
            ToGenericHandler(static_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(handler))};
}
template <typename C>
MessageMapEntry OnMessage(UINT message, void (C::*handler)()) {
    return {MessageMapEntry::Kind::message, message, nullptr, MessageMapEntry::Signature::noArgs,
            static_cast<MessageMapEntry::GenericHandler>(handler)};
}
template <typename C>
MessageMapEntry OnMessage(UINT message, void (C::*handler)(WINDOWPOS*)) {
    return {MessageMapEntry::Kind::message, message, nullptr, MessageMapEntry::Signature::windowPos,
            ToGenericHandler(static_cast<void (CWnd::*)(WINDOWPOS*)>(handler))};
}
// A message whose id RegisterWindowMessageW gave at run time; the entry reads the variable when
// a message arrives, so the table may be built before the id is known.
template <typename C>
MessageMapEntry OnRegisteredMessage(const UINT& message, LRESULT (C::*handler)(WPARAM, LPARAM)) {
    MessageMapEntry entry = OnMessage(0, handler);
    entry.kind = MessageMapEntry::Kind::registeredMessage;
    entry.registeredMessage = &message;
    return entry;
}
// WM_COMMAND from a menu item, an accelerator or a button click (BN_CLICKED) with this id.
template <typename C>
MessageMapEntry OnCommand(UINT id, void (C::*handler)()) {
    return {MessageMapEntry::Kind::command, id, nullptr, MessageMapEntry::Signature::noArgs,
            static_cast<MessageMapEntry::GenericHandler>(handler)};
}

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    explicit CWnd(HWND hWnd) : m_hWnd(hWnd) {}
    ~CWnd() override;

    // Insert-after values for SetWindowPos.
    static const CWnd wndTop, wndBottom, wndTopMost, wndNoTopMost;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    // The object bound to a window, or a wrapper of the handle that stays valid until the
    // calling thread ends; nullptr for null.
    static CWnd* FromHandle(HWND hWnd);
    // The object bound to a window, or nullptr.
    static CWnd* FromHandlePermanent(HWND hWnd);

    // Creates a window of the framework's own class, bound from WM_NCCREATE.
    BOOL CreateEx(DWORD exStyle, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id);
    BOOL Create(LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Binds this object to an existing window and routes its messages through the map; the
    // window's own procedure becomes the default routine.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    // Binds without taking over the window procedure (the object only wraps the handle).
    BOOL Attach(HWND hWnd);
    HWND Detach();
    virtual BOOL DestroyWindow();

    BOOL ShowWindow(int cmdShow);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    // Position and size in pixels: client coordinates of the parent for a child window.
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;

    void SetWindowText(LPCWSTR text);
    int GetWindowText(LPWSTR buffer, int maxCount) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    void SetDlgItemText(int id, LPCWSTR text);
    int GetDlgItemText(int id, CString& text) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    CWnd* GetParent() const;
    CWnd* GetOwner() const;

    void SetFont(HFONT font, BOOL redraw = TRUE);
    void SetFont(const CFont* font, BOOL redraw = TRUE);
    HFONT GetFont() const;
    HICON SetIcon(HICON icon, BOOL bigIcon);

    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // Removes then adds style bits; with flags, also SetWindowPos(flags | SWP_NOSIZE |
    // SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) so that the frame follows.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    BOOL SetLayeredWindowAttributes(COLORREF key, BYTE alpha, DWORD flags);

    BOOL RedrawWindow(LPCRECT update = nullptr, HRGN region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    CWnd* SetFocus();
    BOOL SetForegroundWindow();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // A message box owned by this window; without a caption it shows the application's name.
    int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK);

    // The message map of this class; derived classes with entries override it.
    virtual const MessageMap* GetMessageMap() const;
    // Called for every message of a bound window.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default routine: the window's original procedure, or DefWindowProcW.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs the default routine for the message now being handled.
    LRESULT Default();
    // Called by modal loops before a message is dispatched; TRUE when it was handled here.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Called after the window is gone (WM_NCDESTROY) and the object is unbound.
    virtual void PostNcDestroy() {}

    // Handlers that derived classes may map and chain to.
    void OnClose() { Default(); }
    void OnDestroy() { Default(); }
    void OnPaint() { Default(); }
    void OnWindowPosChanging(WINDOWPOS*) { Default(); }
    void OnWindowPosChanged(WINDOWPOS*) { Default(); }

    // The one window procedure of every bound window.
    static LRESULT CALLBACK StaticWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Runs the object's WindowProc for one message and keeps every exception inside:
    // the class library's errors are reported in the standard error box, others in a plain box.
    static LRESULT DispatchToObject(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Gives every bound window from the target up to its top-level window a chance at a
    // queued message; TRUE when one of them took it.
    static BOOL WalkPreTranslate(MSG* msg);

protected:
    // Binds object and handle (a window property refers to the object).
    void Bind(HWND hWnd);
    void Unbind();
    // Looks the message up in the map chain; TRUE and *result when an entry took it.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    WNDPROC m_pfnSuper = nullptr;

private:
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const CurrentMessage* m_pCurrentMsg = nullptr;
};

// Shows a message box owned by the active window of this thread (or the application's main
// window); its caption is the application's name.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
