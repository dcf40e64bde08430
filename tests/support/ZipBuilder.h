// Builds zip archives for the tests and benchmarks with the zip writer, entry by entry, so that
// each test shows the byte-level property it relies on.
#pragma once

#include "framework/base/String.h"

#include <cstdint>
#include <string>
#include <vector>

// Hosts of the "version made by" field.
inline constexpr unsigned kZipHostDos = 0;
inline constexpr unsigned kZipHostUnix = 3;

// 2020-06-15 12:30:40 as MS-DOS date (upper word) and time (lower word).
inline constexpr std::uint32_t kZipDefaultDosTime =
    ((40u << 9 | 6u << 5 | 15u) << 16) | (12u << 11 | 30u << 5 | 20u);

struct ZipEntry {
    std::string name;  // raw bytes, as stored
    std::string data;
    bool deflate = true;
    unsigned host = kZipHostDos;
    std::uint32_t externalAttributes = 0;
    std::uint32_t dosTime = kZipDefaultDosTime;
    std::string localExtra;  // the local header's extra field, as stored
    std::string password;    // traditional encryption when not empty

    // A folder entry: DOS directory attribute and a trailing "/".
    static ZipEntry Folder(std::string name);
};

// Writes the entries to a new archive at path; throws when the writer fails.
void WriteZip(const CString& path, const std::vector<ZipEntry>& entries);

// An archive of one stored entry whose zip64 end record announces `announced` entries; with a
// name of 11 bytes and 16 bytes of data it is 212 bytes long.
std::string ZipAnnouncingEntries(const std::string& name, const std::string& data,
                                 std::uint64_t announced);

// A "UT" extra block: the flags byte and the given times (seconds since 1970), data size as
// given (by default the bytes that follow the header).
std::string UnixTimeBlock(unsigned flags, const std::vector<std::int32_t>& times,
                          int dataSize = -1);

// Replaces every occurrence of from with to (same length) in the file; answers the count.
int PatchBytes(const CString& path, const std::string& from, const std::string& to);

// An add-on package as the service ships them: folder entries, nested folders, many small
// text files and a few binary ones. Fills entries; answers the uncompressed bytes.
std::uint64_t MakeAddonPackage(std::vector<ZipEntry>& entries, int addons, int filesPerAddon,
                               int largeFiles, std::size_t largeFileSize);
