/*
 * Picks which page host to build, builds res: addresses of the program's HTML resources, and
 * decides which navigations and new windows a host lets through. It also holds the window code
 * both hosts share. CreatePageHostWindow registers the class once and passes the host pointer as
 * the create parameter. PageHostOfWindow stores that pointer in GWLP_USERDATA at WM_NCCREATE and
 * reads it back on every later message. Unbinding clears it before destruction, so the window
 * procedure finds no host afterwards.
 */
#include "framework/html/PageHost.h"

#include "framework/base/Module.h"

#include <string>
#include <string_view>

PageHostKind GetPageHostKind() {
    wchar_t value[16] = L"";
    // The call returns 0 when the variable is unset, and the full size including the terminator
    // when the buffer is too small. Only a result below 16 means the value fit. "loopback" gives
    // 8.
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
    // The module path is put in unescaped, so it may hold backslashes and blanks;
    // IsNavigationAllowed turns slashes back into backslashes before it compares.
    url.Format(L"res://%s/%u", AfxGetModuleFileName().GetString(), htmlId);
    return url;
}

namespace {

// The address with its "%xx" escapes (UTF-8 bytes) decoded; a stray '%' stays as it is.
CString DecodeEscapes(const CString& address) {
    // Decoding works on UTF-8 bytes, so an escaped multi-byte character such as "%C3%A9" becomes
    // two bytes and is then read back as one wide character.
    const CStringA bytes = WideToMultiByte(address, CP_UTF8);
    std::string decoded;
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < bytes.GetLength(); ++i) {
        // The bound check keeps both hex digits inside the string. For "ab%4" the '%' is at i=2,
        // 2+2 < 4 fails, and the '%' is copied as it is.
        if (bytes[i] == '%' && i + 2 < bytes.GetLength() && hex(bytes[i + 1]) >= 0 &&
            hex(bytes[i + 2]) >= 0) {
            decoded += char(hex(bytes[i + 1]) * 16 + hex(bytes[i + 2]));
            i += 2;
        } else {
            decoded += bytes[i];
        }
    }
    return MultiByteToWide(decoded.c_str(), int(decoded.size()), CP_UTF8);
}

// The scheme, compared in ASCII letter case only: no locale or Unicode case rule may turn some
// other text into "http:".
bool HasScheme(const CString& address, std::wstring_view scheme) {
    if (size_t(address.GetLength()) < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        wchar_t c = address[int(i)];
        // Only 'A'..'Z' are folded, so the scheme argument must be given in lower case or it never
        // matches.
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

}  // namespace

bool IsWebAddress(const CString& address) {
    return HasScheme(address, L"http:") || HasScheme(address, L"https:");
}

bool OpensInUsersBrowser(const CString& address, const CString& opener) {
    // Both sides must be web addresses; a res: opener or an empty one, as TextArgument yields for
    // a missing argument, gives false.
    return IsWebAddress(address) && IsWebAddress(opener);
}

bool IsNavigationAllowed(const CString& address, bool topLevel, const CString& modulePath) {
    if (!topLevel) return true;
    CString rest = DecodeEscapes(address);
    if (rest.Left(6).CompareNoCase(L"res://") != 0) return false;
    rest = rest.Mid(6);
    rest.Replace(L'/', L'\\');
    CString module = modulePath;
    module.Replace(L'/', L'\\');
    const CString fileName = module.Mid(module.ReverseFind(L'\\') + 1);
    // The address may name the module by its full path or by its bare file name. With module
    // "C:\app\a.exe" and rest "a.exe\101", the file name matches: the length is 5, rest[5] is '\'
    // and the text after it is "101".
    for (const CString& name : {module, fileName}) {
        const int length = name.GetLength();
        // The separator must be followed by at least one character, so "a.exe\" alone, with no
        // resource after it, is refused.
        if (length > 0 && rest.GetLength() > length + 1 && rest[length] == L'\\' &&
            rest.Left(length).CompareNoCase(name) == 0)
            return true;
    }
    return false;
}

HWND CreatePageHostWindow(const wchar_t* className, WNDPROC windowProc, HCURSOR cursor, DWORD style,
                          HWND parent, const RECT& rect, UINT id, void* host) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The class is looked up first, so a second host of the same class reuses the registration,
    // with its first procedure and cursor.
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
    // Before WM_NCCREATE, for example at WM_GETMINMAXINFO, the slot is still zero and callers get
    // null.
    return reinterpret_cast<void*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void UnbindPageHostWindow(HWND hwnd) { SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0); }

void DestroyPageHostWindow(HWND& hwnd) {
    if (!hwnd) return;
    // The window is unbound before DestroyWindow, so the messages sent during destruction reach
    // the window procedure with a null host.
    UnbindPageHostWindow(hwnd);
    DestroyWindow(hwnd);
    hwnd = nullptr;
}
