#include "core/AddonFolder.h"

#include "core/GameFacts.h"
#include "core/Settings.h"

#include <shlobj.h>

namespace {

bool PathPresent(const CString& path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

CString StoredLauncherFolder() {
    CString launcherPath;
    ReadIniString(settings::kSectionPath, settings::kKeyCustomPath, launcherPath);
    return LauncherFolder(launcherPath);
}

}  // namespace

CString DocumentsFolder() {
    wchar_t path[MAX_PATH] = {};
    // A failed call may still leave a path behind (one that does not exist); it is no folder.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return CString();
    return path;
}

CString LauncherFolder(const CString& launcherPath) {
    return launcherPath.Left(launcherPath.ReverseFind(L'\\') + 1);
}

CString AddonFolderForCheck() {
    // As the update run chooses: without a documents folder the candidate would name the root of
    // the current drive, and the test would look where no update ever puts the add-ons.
    const CString documents = DocumentsFolder();
    if (!documents.IsEmpty()) {
        const CString candidate = documents + L"\\" + game::kDocumentsAddonFolder;
        if (PathPresent(candidate)) return candidate;
    }
    return StoredLauncherFolder() + game::kAddonFolder;
}

std::optional<CString> AddonFolderForUpdate() {
    // Without a documents folder the candidate would name the root of the current drive.
    const CString documents = DocumentsFolder();
    if (!documents.IsEmpty()) {
        const CString candidate = documents + L"\\" + game::kDocumentsAddonFolder + L"\\";
        if (PathPresent(candidate)) return candidate;
    }
    const CString launcherFolder = StoredLauncherFolder();
    if (launcherFolder.IsEmpty()) return std::nullopt;
    // The launcher folder keeps its own backslash; the file system reads the two as one.
    return launcherFolder + L"\\" + game::kAddonFolder + L"\\";
}
