/*
 * Finds the drives a small-drive fixture leaves behind and works on them. Both lookups read a
 * drive letter from an environment variable through DriveOf and return a SmallDrive whose missing
 * text explains a skip, so a caller checks missing before touching root. The read-only lookup also
 * tries a write and rejects the drive if it succeeds. EmptyDrive and FillDrive expect a root with
 * its trailing backslash and append names to it directly.
 */
#include "tests/support/SmallDrive.h"

#include "tests/support/TempFolder.h"

#include <vector>

namespace {

// root stays empty whenever missing is set. The buffer holds 8 characters, so a value of 8 or more
// makes GetEnvironmentVariableW return the size it needs, which the check treats like an unset
// variable; a value such as "M:" returns 2.
SmallDrive DriveOf(const wchar_t* variable) {
    SmallDrive drive;
    wchar_t letter[8] = {};
    const DWORD length = GetEnvironmentVariableW(variable, letter, 8);
    const std::string name = WideToMultiByte(variable, CP_UTF8).str();
    if (length == 0 || length >= 8) {
        drive.missing = name + " is not set: the test runs without its small-drive fixture";
        return drive;
    }
    // The backslash makes GetFileAttributesW look at the root folder, and root keeps it so that
    // callers can append file names.
    const CString root = CString(letter) + L"\\";
    const std::string shown = WideToMultiByte(root, CP_UTF8).str();
    const DWORD attributes = GetFileAttributesW(root);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        drive.missing = "no small drive at " + shown +
                        ": the fixture could not mount it on this machine (mounting a tmpfs "
                        "needs root; the fixture's output says why)";
        return drive;
    }
    drive.root = root;
    return drive;
}

}  // namespace

SmallDrive WritableSmallDrive() { return DriveOf(L"ZANDREL_SMALL_DRIVE"); }

SmallDrive ReadOnlySmallDrive() {
    SmallDrive drive = DriveOf(L"ZANDREL_READ_ONLY_DRIVE");
    if (!drive.missing.empty()) return drive;
    // A drive that takes a file is no test of one that refuses it.
    const CString probe = drive.root + L"write-probe";
    // CREATE_NEW also fails when write-probe already exists, so a leftover probe counts as a
    // refusal.
    const HANDLE file = CreateFileW(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        DeleteFileW(probe);
        drive.missing = "the read-only drive " + WideToMultiByte(drive.root, CP_UTF8).str() +
                        " takes writes here";
        // Clearing root keeps the rule that a drive with a reason in missing has no root.
        drive.root.Empty();
    }
    return drive;
}

void EmptyDrive(const CString& root) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(root + L"*", &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const CString name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const CString child = root + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveTree(child);
        } else {
            // Clearing the attributes first lets DeleteFileW remove read-only files.
            SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(child);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

ULONGLONG FillDrive(const CString& root, ULONGLONG leave) {
    ULARGE_INTEGER free{};
    GetDiskFreeSpaceExW(root, &free, nullptr, nullptr);
    const HANDLE file = CreateFileW(root + L"filler", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        // OPEN_ALWAYS and the seek to the end make a second call add to an existing filler, so
        // repeated calls keep shrinking free space.
        SetFilePointer(file, 0, nullptr, FILE_END);
        const std::vector<char> chunk(64 * 1024, 'f');
        // With 10 MiB free and leave 65536 it writes 10 MiB minus 65536 bytes in 64 KiB chunks;
        // with less free than leave it writes nothing.
        ULONGLONG toWrite = free.QuadPart > leave ? free.QuadPart - leave : 0;
        while (toWrite > 0) {
            const DWORD size = DWORD(toWrite < chunk.size() ? toWrite : chunk.size());
            DWORD written = 0;
            // A failed or empty write, as when the drive fills before the count is reached, ends
            // the loop.
            if (!WriteFile(file, chunk.data(), size, &written, nullptr) || written == 0) break;
            toWrite -= written;
        }
        CloseHandle(file);
    }
    // Free space is measured again because the drive allocates in pages, so the answer can differ
    // from leave.
    GetDiskFreeSpaceExW(root, &free, nullptr, nullptr);
    return free.QuadPart;
}
