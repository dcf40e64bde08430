#include "setup/Shortcut.h"

#include "framework/base/ComPtr.h"

#include <shlobj.h>
#include <shobjidl.h>

namespace {

constexpr wchar_t kLinkName[] = L"\\Zandrel.lnk";
constexpr wchar_t kDescription[] = L"Zandrel";
const HRESULT kPathTooLong = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

// The user's desktop folder; empty when the shell cannot name it.
CString DesktopFolder() {
    PIDLIST_ABSOLUTE location = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &location))) return CString();
    wchar_t folder[MAX_PATH] = L"";
    const BOOL found = SHGetPathFromIDListW(location, folder);
    CoTaskMemFree(location);
    return found ? CString(folder) : CString();
}

}  // namespace

HRESULT CreateShortcut(const CString& target, const CString& linkPath) {
    wchar_t fullTarget[MAX_PATH];
    const DWORD length = GetFullPathNameW(target, MAX_PATH, fullTarget, nullptr);
    if (length == 0) return E_FAIL;
    if (length >= MAX_PATH || linkPath.GetLength() >= MAX_PATH) return kPathTooLong;

    ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.PutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, file.PutVoid());
    if (FAILED(hr)) return hr;
    // A target that does not exist yet answers S_FALSE: the link is written all the same.
    hr = link->SetPath(fullTarget);
    if (FAILED(hr)) return hr;
    hr = link->SetDescription(kDescription);
    if (FAILED(hr)) return hr;
    return file->Save(linkPath, TRUE);
}

HRESULT CreateDesktopShortcut(const CString& target) {
    // Without a desktop folder the link path would be "\Zandrel.lnk", the root of the drive.
    const CString desktop = DesktopFolder();
    if (desktop.IsEmpty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    return CreateShortcut(target, desktop + kLinkName);
}
