#include "framework/base/Module.h"

namespace {

// The platform's longest path, in UTF-16 units with the terminator.
constexpr DWORD kLongestPath = 32768;

}  // namespace

CString AfxGetModuleFileName() {
    // A program may live in a folder deeper than MAX_PATH: the buffer grows until the whole path
    // fits, since a path cut short names one of the program's parent folders instead.
    for (DWORD size = MAX_PATH;; size = size * 2 < kLongestPath ? size * 2 : kLongestPath) {
        CString path;
        const DWORD length = GetModuleFileNameW(nullptr, path.GetBufferSetLength(int(size)), size);
        if (length > 0 && length < size) {
            path.ReleaseBuffer(int(length));
            return path;
        }
        if (length == 0 || size == kLongestPath) return CString();
    }
}

CString AfxGetAppName() {
    CString name = AfxGetModuleFileName();
    const int slash = name.ReverseFind(L'\\');
    if (slash >= 0) name = name.Mid(slash + 1);
    const int dot = name.ReverseFind(L'.');
    if (dot > 0) name = name.Left(dot);
    return name;
}
