// What the program relies on of the game: the names of its files, processes and folders.
#pragma once

namespace game {

// The game's launcher; the launcher location rule accepts only a path holding this name.
inline constexpr wchar_t kLauncherName[] = L"quorvathpatchchinese.exe";
// The game client process.
inline constexpr wchar_t kClientProcessName[] = L"quorvath.exe";
// The login launcher process.
inline constexpr wchar_t kLoginProcessName[] = L"qzklogin.exe";
// The add-on folder inside the game folder.
inline constexpr wchar_t kAddonFolder[] = L"Interface\\Addons";
// The add-on folder's form inside the user's documents folder.
inline constexpr wchar_t kDocumentsAddonFolder[] = L"QUORVATH\\Interface\\Addons";

}  // namespace game
