// The program's own block of "AddonSettings.lua" beside the program, shown by the add-on manager.
#pragma once

#include "framework/base/String.h"

namespace addon_settings {
inline constexpr wchar_t kFileName[] = L"AddonSettings.lua";
inline constexpr wchar_t kStartMarker[] = L"--zandrelstart";
inline constexpr wchar_t kEndMarker[] = L"--zandrelend";
// What the manager shows when the file holds no block.
inline constexpr wchar_t kNoBlock[] = L"Addons ={}";
}  // namespace addon_settings

// The text between the first start marker and the first end marker after it, both excluded,
// unchanged; "Addons ={}" without a start marker, the empty text without an end marker after it.
CString ReadAddonSettingsBlock();
