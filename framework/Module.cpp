#include "framework/Module.h"

CString AfxGetModuleFileName() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return CString(path, int(length < MAX_PATH ? length : MAX_PATH - 1));
}

CString AfxGetAppName() {
    CString name = AfxGetModuleFileName();
    const int slash = name.ReverseFind(L'\\');
    if (slash >= 0) name = name.Mid(slash + 1);
    const int dot = name.ReverseFind(L'.');
    if (dot > 0) name = name.Left(dot);
    return name;
}
