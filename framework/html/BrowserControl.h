// CBrowserControl: a plain browser in a child window, showing a document by address (for
// example "res://<program>/<id>", an HTML resource of the program). It has no window.external.
// The browser is the page host of PageHost.h: the system's browser control, or the loopback
// host where ZANDREL_PAGE_HOST is "loopback".
//
// In a dialog template the control is a custom control of class "BrowserControl" (registered by
// AfxEnableControlContainer); DDX_Control binds the object to it. Created by code, Create makes
// the window.
#pragma once

#include "framework/html/PageHost.h"
#include "framework/windows/Wnd.h"

#include <memory>

// The window class of browser controls in dialog templates.
constexpr wchar_t kBrowserControlClass[] = L"BrowserControl";

// Makes dialog templates able to hold browser controls; call it once before such a dialog is
// created (the application's InitInstance). FALSE when the class cannot be registered.
BOOL AfxEnableControlContainer();

class CBrowserControl : public CWnd {
public:
    CBrowserControl() = default;
    ~CBrowserControl() override;

    BOOL Create(LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Shows the document at url; the browser is made inside this window at the first call.
    void Navigate(LPCWSTR url);
    // The address of the document shown.
    CString GetLocationURL() const;

    BOOL PreTranslateMessage(MSG* msg) override;
    const MessageMap* GetMessageMap() const override;

protected:
    LRESULT OnSize(WPARAM wParam, LPARAM lParam);
    void OnDestroy();

private:
    static const MessageMapEntry kMessageMap[];

    std::unique_ptr<CPageHost> m_host;
};
