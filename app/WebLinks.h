// The web pages the program opens in the user's browser: the notification menu's three and any
// address a page asks for.
#pragma once

#include "framework/base/String.h"

// Opens a web address (IsWebAddress) with the shell's "open" verb; anything else is ignored. The
// shell's answer is not looked at.
void OpenWebAddress(const CString& address);
