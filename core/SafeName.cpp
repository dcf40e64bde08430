/*
 * Checks one name part from outside: IsSafeNamePart refuses empty names, separators, reserved and
 * control characters, and names made only of dots and blanks, then leaves the rest to
 * IsDeviceName, which cuts the name at its first dot, trims trailing blanks, upper-cases it and
 * matches the device list.
 */
#include "core/SafeName.h"

#include <algorithm>
#include <cwctype>
#include <string>

namespace {

// '0' is no device digit, so "COM0" passes as a plain name.
bool IsDeviceDigit(wchar_t ch) {
    return (ch >= L'1' && ch <= L'9') || ch == L'\u00B9' || ch == L'\u00B2' || ch == L'\u00B3';
}

}  // namespace

bool IsDeviceName(std::wstring_view part) {
    // The file system takes "nul", "nul.txt" and "nul .txt" alike as the device.
    part = part.substr(0, part.find(L'.'));
    while (!part.empty() && part.back() == L' ')
        part.remove_suffix(1);
    std::wstring upper(part);
    for (wchar_t& ch : upper)
        ch = wchar_t(std::towupper(ch));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN",    L"AUX",
                                              L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : kDevices)
        if (upper == device) return true;
    // The size of exactly 4 keeps "COM10" (five characters) and a bare "LPT" from counting as
    // devices.
    return upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) &&
           IsDeviceDigit(upper[3]);
}

bool IsSafeNamePart(std::wstring_view part) {
    if (part.empty() || part.find_first_of(L"\\/:<>\"|?*") != std::wstring_view::npos) return false;
    if (std::any_of(part.begin(), part.end(), [](wchar_t ch) { return ch < 0x20; })) return false;
    // Refuses names such as ".", ".." or ". ." before the device test.
    if (part.find_first_not_of(L". ") == std::wstring_view::npos) return false;
    return !IsDeviceName(part);
}
