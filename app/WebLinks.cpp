/*
 * Filters addresses through IsWebAddress before handing them to ShellExecuteW, so other strings
 * never reach the shell.
 */
#include "app/WebLinks.h"

#include "framework/html/PageHost.h"

#include <shellapi.h>

void OpenWebAddress(const CString& address) {
    if (!IsWebAddress(address)) return;
    ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
}
