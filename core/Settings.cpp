#include "core/Settings.h"

#include "framework/base/Module.h"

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
