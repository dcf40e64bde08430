// The settings file "Zandrel.ini" beside the program, and the program's folder.
#pragma once

#include "framework/base/String.h"

// Sections and keys of the settings file.
namespace settings {
inline constexpr wchar_t kSectionZandrel[] = L"Zandrel";
inline constexpr wchar_t kKeyVersion[] = L"Version";
inline constexpr wchar_t kKeyAutoUpdatePlugin[] = L"AutoUpdatePlugin";
inline constexpr wchar_t kKeyAutoStartGame[] = L"AutoStartGame";
inline constexpr wchar_t kKeyPluginInfo[] = L"PluginInfo";
inline constexpr wchar_t kSectionPath[] = L"PATH";
inline constexpr wchar_t kKeyPathType[] = L"PathType";
inline constexpr wchar_t kKeyCustomPath[] = L"CustomPath";
inline constexpr wchar_t kSectionUpload[] = L"UPLOAD";
inline constexpr wchar_t kKeyUpload[] = L"Upload";
inline constexpr wchar_t kFileName[] = L"Zandrel.ini";
// A value reads back with at most this many characters.
inline constexpr int kMaxValueLength = 9999;
}  // namespace settings

// The folder of the running program, without a trailing backslash, however long its path. The
// empty text when the program's path cannot be had: no folder at all, never a wrong one.
// Compose paths in it with PathInAppDir, which keeps that empty.
CString GetAppDir();
// The folder part of a program path: everything before its last backslash; the empty text for
// a path without one.
CString FolderOfPath(CString path);
// folder + "\" + name; the empty text for an empty folder, which would otherwise give a path at
// the root of the current drive. The file routines find, read, write and delete nothing at the
// empty path.
CString PathInFolder(CString folder, CString name);
// PathInFolder(GetAppDir(), name).
CString PathInAppDir(CString name);
// GetAppDir() + "\Zandrel.ini", composed afresh at every call; empty without a program folder.
CString GetSettingsPath();

// The value as the profile store gives it back once written: each line break (CR LF, or a CR or
// LF alone) and each NUL becomes one blank, so that nothing behind it is lost and two words stay
// two, and the blanks and quotation marks that the store strips around a value are taken off.
CString StorableValue(const CString& value);

// Writes one value at once, cut at its first CR or LF. Answers whether the file holds it now; a
// write that fails (a full drive, a file that cannot be written) leaves the file as it was.
bool WriteIniString(CString section, CString key, CString value);
// Reads one value (at most 9999 characters); missing file, section or key read as empty.
// Answers the number of characters stored.
int ReadIniString(CString section, CString key, CString& value);
// Reads one value whole, whatever its length: for the values the service fills, the stored
// catalogue and its program version.
CString ReadIniStringWhole(CString section, CString key);
