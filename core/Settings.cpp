#include "core/Settings.h"

CString FolderOfPath(CString path) {
    const int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Left(slash);
}

CString GetAppDir() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return FolderOfPath(CString(path, int(length < MAX_PATH ? length : MAX_PATH - 1)));
}

CString GetSettingsPath() { return GetAppDir() + L"\\" + settings::kFileName; }

void WriteIniString(CString section, CString key, CString value) {
    WritePrivateProfileStringW(section, key, value, GetSettingsPath());
}

int ReadIniString(CString section, CString key, CString& value) {
    constexpr DWORD kBufferSize = settings::kMaxValueLength + 1;
    const DWORD length =
        GetPrivateProfileStringW(section, key, L"", value.GetBufferSetLength(int(kBufferSize)),
                                 kBufferSize, GetSettingsPath());
    value.ReleaseBuffer(int(length < kBufferSize ? length : kBufferSize - 1));
    return int(length);
}

CString ReadIniStringWhole(CString section, CString key) {
    // The profile store cuts a value to the buffer and answers size - 1 then: grow until the
    // answer leaves room to spare.
    constexpr DWORD kLargestBuffer = DWORD(1) << 24;
    CString value;
    for (DWORD size = settings::kMaxValueLength + 1;; size *= 2) {
        const DWORD length = GetPrivateProfileStringW(
            section, key, L"", value.GetBufferSetLength(int(size)), size, GetSettingsPath());
        value.ReleaseBuffer(int(length < size ? length : size - 1));
        if (length + 1 < size || size >= kLargestBuffer) return value;
    }
}
