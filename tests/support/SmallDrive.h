// The drives of a small-drive fixture (zandrel_small_drive in tests/CMakeLists.txt): a tmpfs that
// fills up, and the same files through a drive that refuses every write. A test writes its files
// through the first and fills it, or runs a program from the second:
//
//   const SmallDrive drive = WritableSmallDrive();
//   if (!drive.missing.empty()) GTEST_SKIP() << drive.missing;
//   ... drive.root + L"Zandrel" ...; FillDrive(drive.root, 64 * 1024);
#pragma once

#include "framework/base/String.h"

#include <string>

struct SmallDrive {
    // The drive's root, "M:\" for example.
    CString root;
    // Why the drive cannot be used here, for the skip message; empty when it can.
    std::string missing;
};

// The drive that fills up (ZANDREL_SMALL_DRIVE).
SmallDrive WritableSmallDrive();
// The same files, read-only (ZANDREL_READ_ONLY_DRIVE).
SmallDrive ReadOnlySmallDrive();

// Removes everything on the drive.
void EmptyDrive(const CString& root);
// Fills the drive with the file "filler" until at most about `leave` bytes are free (the drive
// counts in pages); answers the bytes left free.
ULONGLONG FillDrive(const CString& root, ULONGLONG leave);
