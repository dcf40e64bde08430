#include "core/AddonFolder.h"

#include "core/FileHelpers.h"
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

// The documents form of the add-on folder, without a trailing backslash; empty without a
// documents folder, where it would otherwise name a folder at the root of the current drive.
CString DocumentsCandidate() {
    return PathInFolder(DocumentsFolder(), game::kDocumentsAddonFolder);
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
    // As the update run chooses, so that the test looks where the update puts the add-ons.
    const CString candidate = DocumentsCandidate();
    if (!candidate.IsEmpty() && PathPresent(candidate)) return candidate;
    return StoredLauncherFolder() + game::kAddonFolder;
}

std::optional<CString> AddonFolderForUpdate() {
    const CString candidate = DocumentsCandidate();
    if (!candidate.IsEmpty() && PathPresent(candidate + L"\\")) return candidate + L"\\";
    const CString launcherFolder = StoredLauncherFolder();
    // A moved or removed game: its add-on folder is not made anew in the old place.
    if (launcherFolder.IsEmpty() || !IsFolder(launcherFolder)) return std::nullopt;
    // The launcher folder keeps its own backslash; the file system reads the two as one.
    return launcherFolder + L"\\" + game::kAddonFolder + L"\\";
}
