// Names that stay names: the one rule by which a file or folder name that comes from outside (an
// archive entry, the last segment of a download address) is known to land, under that name,
// inside the folder it is put in.
#pragma once

#include <string_view>

// Whether one part of a path names a device rather than a file: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1 to COM9 and LPT1 to LPT9 (the superscript digits 1, 2 and 3 included), in any
// case, and alike with an extension or blanks after the name ("nul.txt", "com1 .lua").
bool IsDeviceName(std::wstring_view part);

// Whether one part of a path is a name of its own inside its folder: not empty, no separator, no
// ':' (a drive, or a file's alternate stream), no other character that no Windows name may carry
// (< > " | ? * and the control characters, which names from other systems may hold), not made
// only of dots and blanks (which path handling trims away or reads as a step up), and no device.
bool IsSafeNamePart(std::wstring_view part);
