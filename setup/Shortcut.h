// Shell links: the program's shortcut on the user's desktop.
#pragma once

#include "framework/base/String.h"

// Writes a shell link at linkPath (replacing one that is there) whose target is the full path of
// target and whose description is "Zandrel"; nothing else is set. A target or link path of
// MAX_PATH characters or more is refused (HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)), never
// cut. Answers the first failing platform result, or Save's.
HRESULT CreateShortcut(const CString& target, const CString& linkPath);

// Writes "Zandrel.lnk" for target into the user's desktop folder. Answers
// HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) and writes nothing when the desktop folder cannot be
// found.
HRESULT CreateDesktopShortcut(const CString& target);
