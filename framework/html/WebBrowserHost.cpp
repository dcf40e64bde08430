/*
 * Hosts the system's browser control in a window of the program. CWebBrowserHost creates a child
 * container window and starts OLE. It then creates the control in-process, in-place activates it
 * with a CBrowserSite as client site, and advises that site as the DWebBrowserEvents2 sink. The
 * site answers the control's container callbacks and hands the page its window.external from the
 * page site. It also vets events: BeforeNavigate2 through IsNavigationAllowed unless the host
 * itself is navigating, and NewWindow3, always cancelled and possibly passed to the shell.
 * Teardown runs once, at WM_NCDESTROY or in the destructor, whichever comes first: unadvise, drop
 * the control, clear its client site, then detach and release the site.
 */
#include "framework/html/WebBrowserHost.h"

#include "framework/base/ComPtr.h"
#include "framework/base/Exception.h"
#include "framework/base/Module.h"

#include <exdispid.h>
#include <ocidl.h>
#include <shellapi.h>
#include <new>

#include <utility>

// ----- the client site -----

CBrowserSite::CBrowserSite(HWND container, IPageHostSite* pageSite, bool dialogStyle)
    : m_container(container), m_pageSite(pageSite), m_dialogStyle(dialogStyle) {}

// After this the site answers as if it had no window: GetWindow and GetWindowContext fail,
// CanInPlaceActivate says S_FALSE, GetExternal gives null and title changes are dropped. With no
// top-level identity, every navigation counts as top-level, the stricter case.
void CBrowserSite::Detach() {
    m_container = nullptr;
    m_pageSite = nullptr;
    m_topLevelBrowser = nullptr;
}

HRESULT CBrowserSite::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // IUnknown is answered through IOleClientSite alone, so every query for it returns the same
    // pointer, as COM identity requires.
    if (riid == IID_IUnknown || riid == IID_IOleClientSite)
        *ppv = static_cast<IOleClientSite*>(this);
    else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
        *ppv = static_cast<IOleInPlaceSite*>(this);
    else if (riid == IID_IOleInPlaceUIWindow || riid == IID_IOleInPlaceFrame)
        *ppv = static_cast<IOleInPlaceFrame*>(this);
    else if (riid == IID_IDocHostUIHandler)
        *ppv = static_cast<IDocHostUIHandler*>(this);
    else if (riid == IID_IOleCommandTarget)
        *ppv = static_cast<IOleCommandTarget*>(this);
    else if (riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2)
        *ppv = static_cast<IDispatch*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CBrowserSite::AddRef() { return ULONG(InterlockedIncrement(&m_refs)); }

// The count starts at 1, the host's own reference, and the object deletes itself when the control
// and the host have both let go.
ULONG CBrowserSite::Release() {
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return ULONG(refs);
}

HRESULT CBrowserSite::SaveObject() { return E_NOTIMPL; }
HRESULT CBrowserSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}
HRESULT CBrowserSite::GetContainer(IOleContainer** container) {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
}
HRESULT CBrowserSite::ShowObject() { return S_OK; }
HRESULT CBrowserSite::OnShowWindow(BOOL) { return S_OK; }
HRESULT CBrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

HRESULT CBrowserSite::GetWindow(HWND* hwnd) {
    if (!hwnd) return E_POINTER;
    *hwnd = m_container;
    return m_container ? S_OK : E_FAIL;
}
HRESULT CBrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT CBrowserSite::CanInPlaceActivate() { return m_container ? S_OK : S_FALSE; }
HRESULT CBrowserSite::OnInPlaceActivate() { return S_OK; }
HRESULT CBrowserSite::OnUIActivate() { return S_OK; }

// The outputs are cleared before the container check, so a failing call never leaves stale
// pointers for the caller.
HRESULT CBrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                       LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    if (!frame || !document || !position || !clip || !info) return E_POINTER;
    *document = nullptr;
    *frame = nullptr;
    if (!m_container) return E_FAIL;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
    GetClientRect(m_container, position);
    GetClientRect(m_container, clip);
    info->fMDIApp = FALSE;
    // The frame window reported is the top-level window that holds the container, not the
    // container itself.
    info->hwndFrame = GetAncestor(m_container, GA_ROOT);
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

HRESULT CBrowserSite::Scroll(SIZE) { return S_OK; }
HRESULT CBrowserSite::OnUIDeactivate(BOOL) { return S_OK; }
HRESULT CBrowserSite::OnInPlaceDeactivate() { return S_OK; }
HRESULT CBrowserSite::DiscardUndoState() { return S_OK; }
HRESULT CBrowserSite::DeactivateAndUndo() { return S_OK; }
HRESULT CBrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

// No toolbar space is ever granted, so the control keeps no border tools of its own.
HRESULT CBrowserSite::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }
HRESULT CBrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
HRESULT CBrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return S_OK; }
HRESULT CBrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }
HRESULT CBrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return S_OK; }
HRESULT CBrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
HRESULT CBrowserSite::RemoveMenus(HMENU) { return S_OK; }
HRESULT CBrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT CBrowserSite::EnableModeless(BOOL) { return S_OK; }
// S_FALSE means the frame translated nothing, so the control goes on handling the key itself.
HRESULT CBrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }

HRESULT CBrowserSite::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) {
    // A page of the program is no web page: no browser context menu on it.
    return m_dialogStyle ? S_OK : S_FALSE;
}

HRESULT CBrowserSite::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!info) return E_POINTER;
    // The size is checked before any field is written, so a smaller structure from the caller is
    // never overrun.
    if (info->cbSize < sizeof(DOCHOSTUIINFO)) return E_INVALIDARG;
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER;
    if (m_dialogStyle) info->dwFlags |= DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_DIALOG;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    info->pchHostCss = nullptr;
    info->pchHostNS = nullptr;
    return S_OK;
}

HRESULT CBrowserSite::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                             IOleInPlaceUIWindow*) {
    return S_OK;
}
HRESULT CBrowserSite::HideUI() { return S_OK; }
HRESULT CBrowserSite::UpdateUI() { return S_OK; }
HRESULT CBrowserSite::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT CBrowserSite::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT CBrowserSite::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT CBrowserSite::TranslateAccelerator(LPMSG msg, const GUID*, DWORD) {
    // Ctrl+N would show the document again in a new window of the browser's own, a bare one
    // without the program, and need not come through NewWindow3 to get there.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == 'N' && GetKeyState(VK_CONTROL) < 0)
        return S_OK;
    return S_FALSE;
}
HRESULT CBrowserSite::GetOptionKeyPath(LPOLESTR* key, DWORD) {
    if (key) *key = nullptr;
    return S_FALSE;
}
HRESULT CBrowserSite::GetDropTarget(IDropTarget*, IDropTarget** target) {
    if (target) *target = nullptr;
    return E_NOTIMPL;
}

namespace {

// What a COM method answers for the exception being handled; no exception leaves a COM call.
HRESULT HResultOfCurrentException() noexcept {
    try {
        throw;
    } catch (const CMemoryException&) {
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace

// The page's window.external: the window's dispatch object, when the window allows it (the
// page site answers null otherwise).
HRESULT CBrowserSite::GetExternal(IDispatch** dispatch) {
    if (!dispatch) return E_POINTER;
    *dispatch = nullptr;
    try {
        *dispatch = m_pageSite ? m_pageSite->GetPageExternal() : nullptr;
    } catch (...) {
        return HResultOfCurrentException();
    }
    // S_FALSE with null is the answer for "no window.external", whether there is no page site, it
    // has been detached, or it returns null.
    if (!*dispatch) return S_FALSE;
    (*dispatch)->AddRef();
    return S_OK;
}

HRESULT CBrowserSite::TranslateUrl(DWORD, LPWSTR, LPWSTR* out) {
    if (out) *out = nullptr;
    return S_FALSE;
}
HRESULT CBrowserSite::FilterDataObject(IDataObject*, IDataObject** out) {
    if (out) *out = nullptr;
    return S_FALSE;
}

namespace {

// The group of the commands that the browser's documents send their host
// (CGID_DocHostCommandHandler).
constexpr GUID kDocHostCommandHandler = {
    0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

// An event's argument, counted from the first as the event declares them (the array holds them
// last first); null when there are fewer.
VARIANT* EventArgument(const DISPPARAMS& params, UINT index) {
    // Arguments are stored last first. With BeforeNavigate2's 7 arguments, index 6 (Cancel) is
    // rgvarg[0] and index 1 (URL) is rgvarg[5].
    return params.rgvarg && index < params.cArgs ? &params.rgvarg[params.cArgs - 1 - index]
                                                 : nullptr;
}

// An event's text argument, given by value or by reference; empty when it is none.
CString TextArgument(const DISPPARAMS& params, UINT index) {
    const VARIANT* value = EventArgument(params, index);
    // BeforeNavigate2 passes its URL as a VARIANT by reference; exactly one level is followed
    // before looking for a BSTR.
    if (value && V_VT(value) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(value))
        value = V_VARIANTREF(value);
    return value && V_VT(value) == VT_BSTR && V_BSTR(value) ? CString(V_BSTR(value)) : CString();
}

// Sets an event's by-reference Cancel argument.
void CancelEvent(VARIANT* cancel) {
    // Any other type, or a null reference, is left untouched, so a malformed Cancel argument
    // cancels nothing.
    if (cancel && V_VT(cancel) == (VT_BYREF | VT_BOOL) && V_BOOLREF(cancel))
        *V_BOOLREF(cancel) = VARIANT_TRUE;
}

}  // namespace

HRESULT CBrowserSite::QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) { return E_NOTIMPL; }

HRESULT CBrowserSite::Exec(const GUID* group, DWORD id, DWORD, VARIANT*, VARIANT* out) {
    // Only the show-script-error command of the doc-host group is taken; everything else reports
    // an unknown group or an unsupported command.
    if (!group || !IsEqualGUID(*group, kDocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP;
    if (id != OLECMDID_SHOWSCRIPTERROR) return OLECMDERR_E_NOTSUPPORTED;
    // No modal box for a script error, above all the remote frame's: the scripts go on.
    if (out) {
        VariantInit(out);
        V_VT(out) = VT_BOOL;
        // TRUE in the out value tells the control to keep running scripts after the error, without
        // showing its box.
        V_BOOL(out) = VARIANT_TRUE;
    }
    return S_OK;
}

HRESULT CBrowserSite::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
HRESULT CBrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}
HRESULT CBrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
}

HRESULT CBrowserSite::Invoke(DISPID id, REFIID riid, LCID, WORD, DISPPARAMS* params, VARIANT*,
                             EXCEPINFO*, UINT*) {
    // Invoke calls must come with IID_NULL; events without parameters have nothing to read and
    // succeed.
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return S_OK;
    // The last number is the Cancel argument's position, which Decide sets if the handler throws:
    // 6 for BeforeNavigate2, 1 for NewWindow3.
    if (id == DISPID_BEFORENAVIGATE2) return Decide(&CBrowserSite::OnBeforeNavigate, *params, 6);
    // A new window comes as NewWindow2, which names neither the address nor the document that
    // asks, then NewWindow3, which names both. A NewWindow2 cancelled would stop NewWindow3, so
    // it is left to NewWindow3 to decide.
    if (id == DISPID_NEWWINDOW3) return Decide(&CBrowserSite::OnNewWindow, *params, 1);
    if (id == DISPID_TITLECHANGE && m_pageSite) {
        const VARIANT* title = EventArgument(*params, 0);
        try {
            // Any other type, or a missing argument, leaves the title as it was; a null BSTR
            // reports an empty title.
            if (title && V_VT(title) == VT_BSTR)
                m_pageSite->OnPageTitleChange(V_BSTR(title) ? CString(V_BSTR(title)) : CString());
        } catch (...) {
            return HResultOfCurrentException();
        }
    }
    return S_OK;
}

HRESULT CBrowserSite::Decide(void (CBrowserSite::*handler)(const DISPPARAMS&),
                             const DISPPARAMS& params, UINT cancelIndex) {
    // Both cancellable events share this catch through a member pointer, so an exception in either
    // leaves the event cancelled rather than allowed.
    try {
        (this->*handler)(params);
        return S_OK;
    } catch (...) {
        // Undecided: nothing happens.
        CancelEvent(EventArgument(params, cancelIndex));
        return HResultOfCurrentException();
    }
}

// BeforeNavigate2 (pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel).
void CBrowserSite::OnBeforeNavigate(const DISPPARAMS& params) {
    VARIANT* browser = EventArgument(params, 0);
    VARIANT* cancel = EventArgument(params, 6);
    // Without a Cancel argument nothing could be refused, so the event is let through untouched.
    if (!cancel) return;
    // The browser object that navigates: the top-level one, or a frame's.
    bool topLevel = true;
    // The top-level test compares IUnknown pointers, which COM keeps equal for one object. If
    // either side is missing, topLevel stays true.
    if (browser && V_VT(browser) == VT_DISPATCH && V_DISPATCH(browser) && m_topLevelBrowser) {
        ComPtr<IUnknown> identity;
        topLevel =
            SUCCEEDED(V_DISPATCH(browser)->QueryInterface(IID_IUnknown, identity.PutVoid())) &&
            identity.Get() == m_topLevelBrowser;
    }
    // The exemption covers top-level navigations only; a frame's navigation still goes through
    // IsNavigationAllowed, which always passes it.
    if (topLevel && m_programNavigating) return;
    // The address is read with TextArgument, so a missing or non-text URL becomes empty and is
    // refused at the top level.
    if (!IsNavigationAllowed(TextArgument(params, 1), topLevel, AfxGetModuleFileName()))
        CancelEvent(cancel);
}

// NewWindow3 (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl): no window of the browser's own
// opens, whoever asks; what the remote content asks for at a web address opens in the user's
// browser instead, as a link to a new window does in a browser.
void CBrowserSite::OnNewWindow(const DISPPARAMS& params) {
    VARIANT* cancel = EventArgument(params, 1);
    // Without a Cancel to set, the browser opens its window whatever the answer: no second one.
    if (!cancel || V_VT(cancel) != (VT_BYREF | VT_BOOL) || !V_BOOLREF(cancel)) return;
    // The event is cancelled before the address is looked at, so even if ShellExecuteW fails, the
    // control opens no window.
    CancelEvent(cancel);
    const CString address = TextArgument(params, 4);
    // Argument 3 is the address of the document that asks and argument 4 is the target. Only
    // web-to-web requests reach the shell.
    if (OpensInUsersBrowser(address, TextArgument(params, 3)))
        ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
}

// ----- the host -----

namespace {

const wchar_t kContainerClass[] = L"WebBrowserPageHost";

class CWebBrowserHost final : public CPageHost {
public:
    CWebBrowserHost(IPageHostSite* site) : m_pageSite(site) {}
    // Close comes first, while the window still exists. The window's WM_NCDESTROY then finds
    // nothing left to close, and OLE is shut down last, only if this host started it.
    ~CWebBrowserHost() override {
        Close();
        DestroyPageHostWindow(m_hwnd);
        if (m_oleStarted) OleUninitialize();
    }
    CWebBrowserHost(const CWebBrowserHost&) = delete;
    CWebBrowserHost& operator=(const CWebBrowserHost&) = delete;

    // The container window must exist first, because the site is built around it and the control
    // is activated inside it.
    bool Create(HWND parent, const RECT& rect, UINT id) override {
        m_hwnd = CreatePageHostWindow(kContainerClass, &CWebBrowserHost::WindowProc, nullptr,
                                      WS_CLIPCHILDREN, parent, rect, id, this);
        if (!m_hwnd) return false;
        // OleInitialize also succeeds when OLE is already running on the thread, so every
        // successful call is balanced by one OleUninitialize in the destructor.
        m_oleStarted = SUCCEEDED(OleInitialize(nullptr));

        // The site starts with one reference owned by this host; a page site makes it dialog
        // style.
        m_site = new CBrowserSite(m_hwnd, m_pageSite, m_pageSite != nullptr);
        if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    m_object.PutVoid())))
            return false;
        // The client site is set before DoVerb so the control can ask it for its window and frame
        // during activation.
        m_object->SetClientSite(static_cast<IOleClientSite*>(m_site));
        RECT client;
        GetClientRect(m_hwnd, &client);
        if (FAILED(m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                    static_cast<IOleClientSite*>(m_site), 0, m_hwnd, &client)) ||
            FAILED(m_object->QueryInterface(IID_IWebBrowser2, m_browser.PutVoid()))) {
            Close();
            return false;
        }
        ComPtr<IUnknown> identity;
        // The identity is stored uncounted: the site only compares it and never calls it.
        if (SUCCEEDED(m_browser->QueryInterface(IID_IUnknown, identity.PutVoid())))
            m_site->SetTopLevelBrowser(identity.Get());
        // A file dropped on the window would replace the page.
        m_browser->put_RegisterAsDropTarget(VARIANT_FALSE);
        ComPtr<IConnectionPointContainer> points;
        if (SUCCEEDED(m_object->QueryInterface(IID_IConnectionPointContainer, points.PutVoid())) &&
            SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, m_events.Put())) &&
            FAILED(m_events->Advise(static_cast<IDispatch*>(m_site), &m_cookie)))
            m_events.Reset();
        return true;
    }

    void Navigate(const CString& url) override {
        // The address is recorded even with no browser, so GetLocationURL still reports it.
        m_location = url;
        if (!m_browser) return;
        BSTR address = url.AllocSysString();
        // The flag exempts only the BeforeNavigate2 the control raises while this call runs;
        // navigations the page starts later are vetted.
        if (m_site) m_site->SetProgramNavigating(true);
        m_browser->Navigate(address, nullptr, nullptr, nullptr, nullptr);
        if (m_site) m_site->SetProgramNavigating(false);
        SysFreeString(address);
    }

    void SetRect(const RECT& rect) override {
        if (!m_hwnd) return;
        MoveWindow(m_hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   TRUE);
        ComPtr<IOleInPlaceObject> inPlace;
        if (m_object &&
            SUCCEEDED(m_object->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid()))) {
            RECT client;
            GetClientRect(m_hwnd, &client);
            // The control is told its new rectangles in the container's client coordinates, the
            // same ones GetWindowContext reports.
            inPlace->SetObjectRects(&client, &client);
        }
    }

    HWND GetSafeHwnd() const override { return m_hwnd; }

    bool PreTranslateMessage(MSG* msg) override {
        // Only keyboard messages are offered, and only those aimed at the container or one of its
        // descendants.
        if (!m_object || !m_hwnd || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST)
            return false;
        if (msg->hwnd != m_hwnd && !IsChild(m_hwnd, msg->hwnd)) return false;
        ComPtr<IOleInPlaceActiveObject> active;
        return SUCCEEDED(m_object->QueryInterface(IID_IOleInPlaceActiveObject, active.PutVoid())) &&
               active->TranslateAccelerator(msg) == S_OK;
    }

    // The control's live address is preferred; the last requested address is the fallback when
    // there is no control or it reports none.
    CString GetLocationURL() const override {
        BSTR address = nullptr;
        if (m_browser && SUCCEEDED(m_browser->get_LocationURL(&address)) && address) {
            CString url(address);
            SysFreeString(address);
            return url;
        }
        return m_location;
    }

private:
    // Every member is reset as it is released, so a second call does nothing. The sink is
    // unadvised and the control's client site cleared before the site is detached and its
    // reference released.
    void Close() {
        if (m_events) {
            m_events->Unadvise(m_cookie);
            m_events.Reset();
        }
        m_browser.Reset();
        if (m_object) {
            m_object->Close(OLECLOSE_NOSAVE);
            m_object->SetClientSite(nullptr);
            m_object.Reset();
        }
        if (m_site) {
            m_site->Detach();
            // Detach runs before Release because the control may still hold references and call
            // the site after this.
            std::exchange(m_site, nullptr)->Release();
        }
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CWebBrowserHost*>(PageHostOfWindow(hwnd, message, lParam));
        // WM_NCDESTROY is the window's last message. Clearing m_hwnd here makes the destructor's
        // DestroyPageHostWindow skip a window that is already gone.
        if (self && message == WM_NCDESTROY) {
            self->Close();
            self->m_hwnd = nullptr;
            UnbindPageHostWindow(hwnd);
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    IPageHostSite* m_pageSite;
    HWND m_hwnd = nullptr;
    bool m_oleStarted = false;
    CBrowserSite* m_site = nullptr;
    ComPtr<IOleObject> m_object;
    ComPtr<IWebBrowser2> m_browser;
    ComPtr<IConnectionPoint> m_events;
    DWORD m_cookie = 0;
    CString m_location;
};

}  // namespace

std::unique_ptr<CPageHost> CreateWebBrowserHost(IPageHostSite* site) {
    // The caller owns the host, and destroying it tears down the control, its window and the
    // host's OLE start.
    return std::make_unique<CWebBrowserHost>(site);
}
