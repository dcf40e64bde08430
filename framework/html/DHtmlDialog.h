// CDHtmlDialog: a dialog whose client area shows an HTML resource in a page host (see
// PageHost.h), with the window's dispatch object as the page's window.external.
//
//   class CMyDlg : public CDHtmlDialog {
//   public:
//       CMyDlg() : CDHtmlDialog(IDD_MY, IDR_HTML_MY) { EnableAutomation(); m_bUseHtmlTitle = TRUE;
//       } BOOL OnInitDialog() override {
//           CDHtmlDialog::OnInitDialog();              // creates the host, loads the page
//           SetExternalDispatch(GetIDispatch(FALSE));  // the page's window.external
//           return TRUE;
//       }
//       BOOL CanAccessExternal() override { return TRUE; }
//       std::span<const DispatchEntry> GetDispatchMap() const override;  // see Dispatch.h
//   };
#pragma once

#include "framework/html/PageHost.h"
#include "framework/windows/Dialog.h"

#include <memory>

class CDHtmlDialog : public CDialog, private IPageHostSite {
public:
    CDHtmlDialog() = default;
    // templateId: the dialog template; htmlResId: the HTML resource (type 23) shown at
    // initialisation, 0 for none.
    CDHtmlDialog(UINT templateId, UINT htmlResId = 0, CWnd* parent = nullptr);
    ~CDHtmlDialog() override;

    // Creates the page host over the whole client area and loads the HTML resource.
    BOOL OnInitDialog() override;

    // The object the page sees as window.external; this window takes its own reference.
    void SetExternalDispatch(IDispatch* dispatch);
    // Whether the page may use window.external. The base allows it only while the document
    // shown is one of the program's own resources (a res: address); windows whose pages call
    // the program answer TRUE.
    virtual BOOL CanAccessExternal();
    // Shows HTML resource id, or any address.
    void LoadFromResource(UINT htmlResId);
    void Navigate(LPCWSTR url);
    // The page host (null before OnInitDialog and after the window is gone).
    CPageHost* GetPageHost() const { return m_host.get(); }
    // The page seen by this window as an IPageHostSite (what its page host calls).
    IPageHostSite* GetPageHostSite() { return this; }

    // The page has the first look at keyboard messages, then the dialog's navigation. Presses of
    // the left button on the window or its page are noted for DragWindowFromPage.
    BOOL PreTranslateMessage(MSG* msg) override;
    // For a page that moves its captionless window on its own mouse moves: starts an interactive
    // move of the window once the left button, pressed on the window or its page, has left the
    // system's drag rectangle (SM_CXDRAG, SM_CYDRAG on either side of the press), so that a click
    // that moves by a pixel stays a click. A press starts one move at most; a mouse move without
    // a pressed button never grabs the mouse. Answers whether it started one.
    bool DragWindowFromPage();
    const MessageMap* GetMessageMap() const override;

    // When set, the window's title follows the page's title.
    BOOL m_bUseHtmlTitle = FALSE;
    UINT m_nHtmlResID = 0;
    // The page's size in pixels, for a page laid out in pixels. When set, the client area takes
    // it at initialisation, whatever the template's dialog units come to under the dialog font;
    // a centred window stays centred.
    SIZE m_pageSize{0, 0};
    // When set, Enter and Escape go to the page as any other key and never to the dialog
    // manager, which would make IDOK or IDCANCEL of them: for windows that no key may end.
    BOOL m_bPageTakesEnterAndEscape = FALSE;

protected:
    LRESULT OnSize(WPARAM wParam, LPARAM lParam);
    // Gives the client area the page's size (m_pageSize), when there is one.
    void FitWindowToPage();
    void OnDestroy();

private:
    IDispatch* GetPageExternal() override;
    void OnPageTitleChange(const CString& title) override;
    // Notes where a press of the left button on the window or its page went, and forgets it at
    // the release.
    void WatchPagePress(const MSG& msg);

    static const MessageMapEntry kMessageMap[];

    std::unique_ptr<CPageHost> m_host;
    IDispatch* m_pExternal = nullptr;
    // A press that may still become a move, and where it went (screen coordinates).
    bool m_bPagePressed = false;
    POINT m_pagePressPoint{};
};
