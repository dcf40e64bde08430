#include "core/Settings.h"

#include "framework/base/Module.h"

#include <cwctype>

namespace {

// What the profile store takes off either end of a value when it reads it: blanks (0x1A, an old
// end-of-file mark, among them) and quotation marks. Stores differ on which quotation marks
// they take, so every one at either end goes.
bool IsStrippedAroundValue(wchar_t c) {
    return std::iswspace(c) || c == 0x1A || c == L'"' || c == L'\'';
}

}  // namespace

CString FolderOfPath(CString path) {
    const int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Left(slash);
}

CString GetAppDir() { return FolderOfPath(AfxGetModuleFileName()); }

CString PathInFolder(CString folder, CString name) {
    return folder.IsEmpty() ? CString() : folder + L"\\" + name;
}

CString PathInAppDir(CString name) { return PathInFolder(GetAppDir(), name); }

CString GetSettingsPath() { return PathInAppDir(settings::kFileName); }

CString StorableValue(const CString& value) {
    const int length = value.GetLength();
    std::wstring line;
    line.reserve(size_t(length));
    for (int i = 0; i < length; ++i) {
        const wchar_t c = value[i];
        if (c == L'\r' && i + 1 < length && value[i + 1] == L'\n') continue;  // one break
        line += c == L'\r' || c == L'\n' || c == L'\0' ? L' ' : c;
    }
    size_t first = 0;
    size_t end = line.size();
    while (first < end && IsStrippedAroundValue(line[first]))
        ++first;
    while (end > first && IsStrippedAroundValue(line[end - 1]))
        --end;
    return CString(std::wstring_view(line).substr(first, end - first));
}

void WriteIniString(CString section, CString key, CString value) {
    // A value is one line: whatever follows a line break would be read back as keys and
    // sections of their own, and no reader could see it as part of the value anyway.
    const int lineBreak = value.FindOneOf(L"\r\n");
    if (lineBreak >= 0) value = value.Left(lineBreak);
    const CString path = GetSettingsPath();
    if (path.IsEmpty()) return;
    WritePrivateProfileStringW(section, key, value, path);
}

int ReadIniString(CString section, CString key, CString& value) {
    const CString path = GetSettingsPath();
    if (path.IsEmpty()) {
        value.Empty();
        return 0;
    }
    constexpr DWORD kBufferSize = settings::kMaxValueLength + 1;
    const DWORD length = GetPrivateProfileStringW(
        section, key, L"", value.GetBufferSetLength(int(kBufferSize)), kBufferSize, path);
    value.ReleaseBuffer(int(length < kBufferSize ? length : kBufferSize - 1));
    return int(length);
}

CString ReadIniStringWhole(CString section, CString key) {
    // The profile store cuts a value to the buffer and answers size - 1 then: grow until the
    // answer leaves room to spare.
    constexpr DWORD kLargestBuffer = DWORD(1) << 24;
    CString value;
    const CString path = GetSettingsPath();
    if (path.IsEmpty()) return value;
    for (DWORD size = settings::kMaxValueLength + 1;; size *= 2) {
        const DWORD length = GetPrivateProfileStringW(
            section, key, L"", value.GetBufferSetLength(int(size)), size, path);
        value.ReleaseBuffer(int(length < size ? length : size - 1));
        if (length + 1 < size || size >= kLargestBuffer) return value;
    }
}
