// What the start decides on its own: whether the program's folder can be written, the program
// version order, and the removal of the executable that the last program update left behind.
#pragma once

#include "framework/base/String.h"

// Whether the catalogue's program version is newer than the recorded one: the texts compared
// code unit by code unit, unsigned, a proper beginning being the smaller (so "1.0.10.0" is older
// than "1.0.9.0"). An empty recorded version is never out of date.
bool IsNewerProgramVersion(const CString& remote, const CString& local);

// How long the check waits for the previous program to let go of its file.
inline constexpr DWORD kOldProgramDeleteBoundMs = 5000;

// Deletes the file at path. Right after a program update the old process may still be ending
// and hold its file; the deletion is retried until boundMs have passed. Answers whether the file
// is gone (also when it was never there).
bool DeleteOldProgram(const CString& path, DWORD boundMs = kOldProgramDeleteBoundMs);

// At start: the program keeps its settings, its add-on downloads and its new versions in its own
// folder. When that folder cannot be written, the user is told once, in a box that names it and
// says what to do, and the answer is false: the program ends.
bool CheckProgramFolderWritable();
