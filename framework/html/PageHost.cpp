#include "framework/html/PageHost.h"

#include "framework/base/Module.h"

PageHostKind GetPageHostKind() {
    wchar_t value[16] = L"";
    const DWORD length = GetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", value, 16);
    return length > 0 && length < 16 && wcscmp(value, L"loopback") == 0 ? PageHostKind::Loopback
                                                                        : PageHostKind::WebBrowser;
}

std::unique_ptr<CPageHost> CreatePageHost(IPageHostSite* site) {
    return GetPageHostKind() == PageHostKind::Loopback ? CreateLoopbackHost(site)
                                                       : CreateWebBrowserHost(site);
}

CString MakeResourceUrl(UINT htmlId) {
    CString url;
    url.Format(L"res://%s/%u", AfxGetModuleFileName().GetString(), htmlId);
    return url;
}

HWND CreatePageHostWindow(const wchar_t* className, WNDPROC windowProc, HCURSOR cursor, DWORD style,
                          HWND parent, const RECT& rect, UINT id, void* host) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(instance, className, &wc)) {
        wc.lpfnWndProc = windowProc;
        wc.hInstance = instance;
        wc.hCursor = cursor;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = className;
        if (!RegisterClassExW(&wc)) return nullptr;
    }
    return CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), instance, host);
}

void* PageHostOfWindow(HWND hwnd, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return reinterpret_cast<void*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void UnbindPageHostWindow(HWND hwnd) { SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0); }

void DestroyPageHostWindow(HWND& hwnd) {
    if (!hwnd) return;
    UnbindPageHostWindow(hwnd);
    DestroyWindow(hwnd);
    hwnd = nullptr;
}
