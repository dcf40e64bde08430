// Facts about the running program's file.
#pragma once

#include "framework/base/String.h"

// Full path of the running program's file, however long; the empty text when the platform cannot
// give it whole.
CString AfxGetModuleFileName();

// The application's name: the program file's name without its extension ("Zandrel" for
// "C:\Games\Zandrel.exe"). Message boxes without a caption of their own show it.
CString AfxGetAppName();
