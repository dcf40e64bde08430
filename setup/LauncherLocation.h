// The launcher location rule: where the game's launcher lies, checked and recorded in the
// settings ("PATH" / "PathType" and "CustomPath"). The wizard's location page and the settings
// dialog both apply it, from the same controls.
#pragma once

#include "framework/windows/Controls.h"

enum class LauncherMode {
    besideProgram,  // the launcher lies in the program's own folder
    chosenByHand,   // the user names the launcher's path
};

// Where the rule is applied. The settings dialog also accepts the launcher's name at the very
// start of a hand-chosen path; the location page wants at least one character before it.
enum class LauncherRulePlace { locationPage, settingsDialog };

// The mode that the radio button "beside the program" selects: only its checked state does;
// unchecked or indeterminate means chosen by hand.
LauncherMode LauncherModeOf(const CButton& besideProgram);

// The file-open dialog for the launcher (every file offered, default extension "exe"). Answers
// the picked file's full path, or the empty text when the user cancels.
CString BrowseForLauncher();

// Checks the location. When it passes, writes "PathType" ("0" beside the program, "1" chosen by
// hand) and then "CustomPath" (the launcher's full path) and answers true. When it fails, shows
// the rule's message box owned by owner, writes nothing and answers false.
//
// A hand-chosen path passes when it holds the launcher's name (exactly, at an allowed place),
// holds no wildcard, is shorter than MAX_PATH and names an existing file (not a folder); what is
// stored is its full path, so that a relative path or one written with "/" keeps naming the same
// file whatever the current folder is later.
bool ApplyLauncherLocationRule(CWnd* owner, LauncherMode mode, const CString& enteredPath,
                               LauncherRulePlace place);
