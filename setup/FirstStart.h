// The first start: the settings file's first content and the first-run wizard around it.
#pragma once

#include "framework/base/File.h"
#include "framework/windows/PropertySheet.h"

#include <optional>

// Writes the settings file's first content ("[Zandrel]", a line feed, "Version=" and the
// program's version) and runs the first-run wizard modally over the hidden main window; returns
// when the wizard has ended. Finished, the main window shows and the settings stay. Left any
// other way, or when the wizard or the first content cannot be made, the main window is closed
// (which ends the program) and no settings file is left, so that the next start is a first start
// again.
void RunFirstStartWizard(const CString& programVersion);

// Runs a wizard sheet of the first start modally; a sheet that cannot be shown counts as
// abandoned. A settings file that could not be deleted is reported in the standard error box
// once the sheet is gone.
void RunFirstStartSheet(CPropertySheet& sheet);

// What leaving the first-run wizard unfinished does: closes the main window (ending its modal
// loop and the program) and deletes the settings file beside the program. Answers the error of a
// file that could not be deleted, which stays.
std::optional<CFileException> AbandonFirstStart(CWnd* mainWindow);
