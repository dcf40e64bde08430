// Small file-system helpers shared by the engine and the windows.
#pragma once

#include "framework/base/String.h"

// Whether an entry (file or folder) of that name lies in the program's folder.
bool IsFileInAppDir(CString name);

// Whether an entry (file or folder) exists at the path. Wildcards in the last component match as
// in a directory search; a path of MAX_PATH (260) characters or more counts as missing.
bool FileExists(CString path);

// Whether a folder is at the path (not a file); a path of any length.
bool IsFolder(const CString& path);

// The longest path the plain file calls take (UTF-16 units without the terminator), and the
// longest a folder may be made at: room must stay for a file name of 8.3 form in it.
inline constexpr int kLongestPlainPath = MAX_PATH - 1;
inline constexpr int kLongestPlainFolder = MAX_PATH - 13;

// The path as file calls take it whatever its length: itself up to `longest` units, past that
// the "\\?\" form of its full path ("\\?\C:\..." or "\\?\UNC\server\..."), the empty text when
// the full path cannot be had.
CString LongPathForm(const CString& path, int longest = kLongestPlainPath);

// Creates or empties the file and writes the mark FF FE and the text as UTF-16LE, nothing else.
// Answers false when the file could not be written whole, with the reason as the thread's last
// error; a partly written file is removed then.
bool WriteUnicodeTextFile(CString text, CString path);

// The file's lines, each followed by "\n": 8-bit text in text mode, every byte widened to the
// code unit of the same value. The empty text when the file is missing or cannot be read.
CString ReadTextFile(CString path);

// Deletes every file directly inside the folder; subfolders and the folder itself stay. The
// empty text names no folder and deletes nothing.
void DeleteFilesInFolder(CString folder);
