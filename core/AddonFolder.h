// The game's add-on folder: the one under the user's documents folder when it exists, else the
// one in the folder of the game's launcher ("PATH" / "CustomPath").
#pragma once

#include "framework/base/String.h"

#include <optional>

// The user's documents folder as the platform reports it, without a trailing backslash; the
// empty text when the platform cannot give it.
CString DocumentsFolder();

// The launcher path up to and including its last backslash; the empty text without one.
CString LauncherFolder(const CString& launcherPath);

// The form the update test appends "\<folder>" to, without a trailing backslash. The documents
// candidate counts only when there is a documents folder, as for the update run. Without a
// documents candidate and a launcher folder it is "Interface\Addons", relative to the current
// directory.
CString AddonFolderForCheck();

// The form the update run appends item names to, with a trailing backslash. nullopt when there
// is no add-on folder to be had: no documents candidate, and a launcher path without a
// backslash or whose folder is not there (the game was moved or removed); the run must then
// extract nothing rather than fall back on the drive's root or make the folders anew.
std::optional<CString> AddonFolderForUpdate();
