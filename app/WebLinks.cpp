#include "app/WebLinks.h"

#include <shellapi.h>

#include <string_view>

namespace {

// The scheme, compared in ASCII letter case only: no locale or Unicode case rule may turn some
// other text into "http:".
bool HasScheme(const CString& address, std::wstring_view scheme) {
    if (size_t(address.GetLength()) < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        wchar_t c = address[int(i)];
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

}  // namespace

bool IsWebAddress(const CString& address) {
    return HasScheme(address, L"http:") || HasScheme(address, L"https:");
}

void OpenWebAddress(const CString& address) {
    if (!IsWebAddress(address)) return;
    ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
}
