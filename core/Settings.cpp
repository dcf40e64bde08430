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
    // A value is one line: whatever follows a line break would be read back as keys and
    // sections of their own, and no reader could see it as part of the value anyway.
    const int lineBreak = value.FindOneOf(L"\r\n");
    if (lineBreak >= 0) value = value.Left(lineBreak);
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
