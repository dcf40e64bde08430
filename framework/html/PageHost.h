// The page host: the thing that shows an HTML resource inside a window and hands the page its
// window.external. Two implementations share this interface:
//   - the WebBrowser host (the default): the system's browser control, hosted in COM;
//   - the loopback host (ZANDREL_PAGE_HOST=loopback): a small HTTP server on 127.0.0.1 serves
//     the page to an outside browser and carries its window.external calls back here. It is
//     what shows pages where the system has no HTML engine.
#pragma once

#include "framework/base/String.h"

#include <memory>

// What a page host needs from the window that owns it. All calls come on the window's thread.
class IPageHostSite {
public:
    // The object the page sees as window.external (borrowed), or null when there is none or
    // the window does not allow it.
    virtual IDispatch* GetPageExternal() = 0;
    // The page's title changed.
    virtual void OnPageTitleChange(const CString& title) = 0;

protected:
    ~IPageHostSite() = default;
};

class CPageHost {
public:
    virtual ~CPageHost() = default;
    // Creates the host's child window over rect (client coordinates of parent).
    virtual bool Create(HWND parent, const RECT& rect, UINT id) = 0;
    // Loads an address; "res://<module>/<id>" names an HTML resource of this program.
    virtual void Navigate(const CString& url) = 0;
    virtual void SetRect(const RECT& rect) = 0;
    virtual HWND GetSafeHwnd() const = 0;
    // The address of the document shown (as last navigated).
    virtual CString GetLocationURL() const = 0;
    // Gives the page a keyboard message of the window's loop first (its Tab, Enter and
    // shortcuts); true when the page took it.
    virtual bool PreTranslateMessage(MSG*) { return false; }

    // Lays the host over the whole client area of the window that owns it.
    void FitToClientOf(HWND owner) {
        RECT client;
        ::GetClientRect(owner, &client);
        SetRect(client);
    }
};

// A host's own child window over rect, of a window class registered on first use, bound to the
// host object (host) until the window is destroyed; null on failure.
HWND CreatePageHostWindow(const wchar_t* className, WNDPROC windowProc, HCURSOR cursor, DWORD style,
                          HWND parent, const RECT& rect, UINT id, void* host);
// The host object bound to hwnd, binding it at WM_NCCREATE; null before that and after
// UnbindPageHostWindow.
void* PageHostOfWindow(HWND hwnd, UINT message, LPARAM lParam);
void UnbindPageHostWindow(HWND hwnd);
// Unbinds and destroys a host's window, leaving hwnd null.
void DestroyPageHostWindow(HWND& hwnd);

enum class PageHostKind { WebBrowser, Loopback };
// Loopback when the environment variable ZANDREL_PAGE_HOST is "loopback", else WebBrowser.
PageHostKind GetPageHostKind();
// A host of the kind above. site may be null: a plain browser without window.external.
std::unique_ptr<CPageHost> CreatePageHost(IPageHostSite* site);
std::unique_ptr<CPageHost> CreateWebBrowserHost(IPageHostSite* site);
std::unique_ptr<CPageHost> CreateLoopbackHost(IPageHostSite* site);

// The origins ("http://host" or "https://host:port", several separated by blanks) from which
// pages shown by the loopback host may load frames; none until this is called. A program that
// frames a remote page calls it once at start. False, with nothing changed, when an entry is not
// such an origin.
bool SetPageFrameSources(const CString& origins);

// "res://<this program's path>/<id>": the address of HTML resource id (type 23).
CString MakeResourceUrl(UINT htmlId);

// Whether a browser that shows the program's pages follows a navigation to address. A frame goes
// where its page sends it (a page may frame a remote one); the top-level document stays one of
// the program's own pages: a res: address of the module at modulePath, named by its path or its
// file name (any case, either slash, "%xx" escapes), with a resource behind it. Anything else at
// the top (a dropped file, an address a key or a script opens) would leave a window without its
// page.
bool IsNavigationAllowed(const CString& address, bool topLevel, const CString& modulePath);

// Whether the address is one a page may hand to the user's browser: its scheme is http: or
// https:, in any letter case. Everything else (file:, local or network paths, script addresses)
// would let a page start programs through the shell.
bool IsWebAddress(const CString& address);

// Whether a new window that a document in the browser asks for opens in the user's browser: a
// web address that a web document asks for (the remote content a page frames). The program's
// own pages (res: addresses) open no windows, nor does a document of unknown address; and no
// new window ever opens in a browser of the program's: it would be a bare one without the
// program.
bool OpensInUsersBrowser(const CString& address, const CString& opener);
