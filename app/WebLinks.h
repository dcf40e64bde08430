// The web pages the program opens in the user's browser: the notification menu's three and any
// address a page asks for.
#pragma once

#include "framework/base/String.h"

// Whether the address is one the program hands to the browser: its scheme is http: or https:,
// in any letter case. Everything else (file:, local or network paths, script addresses) would
// let a page start programs through the shell.
bool IsWebAddress(const CString& address);

// Opens a web address with the shell's "open" verb; anything else is ignored. The shell's answer
// is not looked at.
void OpenWebAddress(const CString& address);
