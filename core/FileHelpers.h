// Small file-system helpers shared by the engine and the windows.
#pragma once

#include "framework/base/String.h"

// Whether an entry (file or folder) of that name lies in the program's folder.
bool IsFileInAppDir(CString name);

// Whether an entry (file or folder) exists at the path. Wildcards in the last component match as
// in a directory search; a path of MAX_PATH (260) characters or more counts as missing.
bool FileExists(CString path);

// Whether a folder is at the path (not a file).
bool IsFolder(const CString& path);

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
