/*
 * Cuts the program's block out of the settings file beside the program, from marker to marker.
 */
#include "core/AddonSettingsBlock.h"

#include "core/FileHelpers.h"
#include "core/Settings.h"

#include <cwchar>

CString ReadAddonSettingsBlock() {
    using namespace addon_settings;
    const CString text = ReadTextFile(PathInAppDir(kFileName));
    const int start = text.Find(kStartMarker);
    if (start < 0) return kNoBlock;
    // Searching only past the start skips any end marker before it.
    const CString tail = text.Mid(start + int(wcslen(kStartMarker)));
    const int end = tail.Find(kEndMarker);
    return end < 0 ? CString() : tail.Left(end);
}
