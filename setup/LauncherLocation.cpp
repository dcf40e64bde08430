#include "setup/LauncherLocation.h"

#include "core/GameFacts.h"
#include "core/Settings.h"
#include "framework/windows/FileDialog.h"

namespace {

constexpr wchar_t kLauncherMissingText[] =
    L"请将Zandrel放至在游戏安装目录下或手动指定quorvathpatchchinese文件";
constexpr wchar_t kWrongLauncherText[] = L"客户端文件名必须为quorvathpatchchinese.exe";

// A file, not a folder, at a path shorter than MAX_PATH.
bool IsExistingFile(const CString& path) {
    if (path.IsEmpty() || path.GetLength() >= MAX_PATH) return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The full path of what the user entered; empty when it cannot be made or is too long.
CString FullPathOf(const CString& entered) {
    if (entered.IsEmpty() || entered.GetLength() >= MAX_PATH) return CString();
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(entered, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return CString();
    return CString(full, int(length));
}

bool IsAcceptedHandChosenPath(const CString& entered, const CString& fullPath,
                              LauncherRulePlace place) {
    // The name is compared exactly, letter case included, at any place in the path.
    const int nameAt = entered.Find(game::kLauncherName);
    const int firstAllowed = place == LauncherRulePlace::settingsDialog ? 0 : 1;
    if (nameAt < firstAllowed) return false;
    // A wildcard would match some other file in the existence test and be stored as it stands.
    if (entered.FindOneOf(L"*?") >= 0) return false;
    // "..\" after the name leads elsewhere: the file stored must still carry the name.
    if (fullPath.Find(game::kLauncherName) < 0) return false;
    return IsExistingFile(fullPath);
}

void Record(const wchar_t* pathType, const CString& path) {
    WriteIniString(settings::kSectionPath, settings::kKeyPathType, pathType);
    WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, path);
}

void Refuse(CWnd* owner, const wchar_t* text) {
    if (owner)
        owner->MessageBox(text, nullptr, MB_OK);
    else
        AfxMessageBox(text, MB_OK);
}

}  // namespace

LauncherMode LauncherModeOf(const CButton& besideProgram) {
    return besideProgram.GetCheck() == BST_CHECKED ? LauncherMode::besideProgram
                                                   : LauncherMode::chosenByHand;
}

CString BrowseForLauncher() {
    CFileDialog dialog(TRUE, L"exe", L"", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, nullptr);
    return dialog.DoModal() == IDOK ? dialog.GetPathName() : CString();
}

bool ApplyLauncherLocationRule(CWnd* owner, LauncherMode mode, const CString& enteredPath,
                               LauncherRulePlace place) {
    if (mode == LauncherMode::besideProgram) {
        const CString path = PathInAppDir(game::kLauncherName);
        if (!IsExistingFile(path)) {
            Refuse(owner, kLauncherMissingText);
            return false;
        }
        Record(L"0", path);
        return true;
    }
    const CString fullPath = FullPathOf(enteredPath);
    if (!IsAcceptedHandChosenPath(enteredPath, fullPath, place)) {
        Refuse(owner, kWrongLauncherText);
        return false;
    }
    Record(L"1", fullPath);
    return true;
}
