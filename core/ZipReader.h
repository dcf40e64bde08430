// Reads add-on packages: a zip archive's entries with their sanitised names, attributes and
// times, and writes each entry to a target path with every missing folder on the way.
#pragma once

#include "framework/base/String.h"

#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <set>

// Result codes of the reader; bit values, 0 = success.
using ZipResult = std::uint32_t;
inline constexpr ZipResult kZipOk = 0;
// The archive cannot be opened or is not a zip archive; or an output file cannot be created
// (a name the reader refuses included).
inline constexpr ZipResult kZipCannotOpen = 0x200;
inline constexpr ZipResult kZipWriteFailed = 0x400;
// The entry's local header does not agree with its central-directory record (or the record
// itself cannot be read).
inline constexpr ZipResult kZipHeaderMismatch = 0x700;
inline constexpr ZipResult kZipExtraFieldUnreadable = 0x800;
inline constexpr ZipResult kZipEncrypted = 0x1000;
inline constexpr ZipResult kZipBadArgument = 0x10000;
inline constexpr ZipResult kZipNotAReader = 0x80000;
inline constexpr ZipResult kZipAlreadyOpen = 0x1000000;
// The entry's data cannot be decompressed, ends early, or fails its checksum.
inline constexpr ZipResult kZipCorruptData = 0x5000000;

// The result of the last operation that went through a handle.
extern std::atomic<ZipResult> g_nZipLastError;

// What a file is written as before it takes its target's place: the target's path and this.
inline constexpr wchar_t kZipPartSuffix[] = L".zandrel-part";

// The longest name and the attribute bits an entry's information can hold.
inline constexpr int kZipMaxName = MAX_PATH;  // UTF-16 units with the terminator
inline constexpr DWORD kZipAttributeMask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                           FILE_ATTRIBUTE_ARCHIVE;

struct ZipItemInfo {
    // The entry's position from 0; for the count query (index -1) the number of entries.
    int nIndex;
    // The sanitised name; "/" and "\" both stand as separators.
    wchar_t szName[kZipMaxName];
    // Only bits of kZipAttributeMask; the folder bit also for a name that ends in a separator.
    DWORD dwAttributes;
    FILETIME ftAccessTime;
    FILETIME ftCreationTime;
    FILETIME ftWriteTime;
    int nCompressedSize;
    int nUncompressedSize;
};

// One open archive.
class ZipReader {
public:
    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Opens the archive at path (shared for reading; it must exist) and remembers the current
    // folder as the root of relative targets.
    ZipResult Open(const wchar_t* path);
    // Index -1: the entry count in info.nIndex. Otherwise the entry's information. On failure
    // info is left as it was.
    ZipResult GetItem(int index, ZipItemInfo& info);
    // Writes the entry to target (absolute, or relative to the root), making missing folders;
    // paths of any length the file system takes. A file is written beside the target first and
    // takes the target's place only once its data was read whole and matched its checksum: on
    // any failure an earlier file stays as it was.
    ZipResult ExtractItem(int index, const wchar_t* target);

    // Whether the entry's name is refused by design (it would climb out of the target folder,
    // names a drive, a stream or a device, or holds a character no Windows name may carry):
    // such an entry is never written.
    bool IsRefused(int index) const { return m_refused.count(index) != 0; }
    // Whether the central directory could be walked to the entry; once it cannot, no later entry
    // can be reached either. Known for an entry once it was asked for.
    bool IsReachable(int index) const { return index < m_nUnreadableFrom; }

private:
    void CloseItemData();
    int EntryCount() const;
    ZipResult WalkTo(int index);
    // Reads the information of the entry the unzip state stands on into the cache.
    ZipResult CacheCurrentItem(int index);
    ZipResult WriteItemData(int index, HANDLE file, bool encrypted);
    ZipResult WriteFileItem(int index, const CString& output, const ZipItemInfo& info,
                            bool encrypted);

    void* m_hUnzip = nullptr;
    // An archive of no entries, which the unzip layer cannot open: open, with nothing in it.
    bool m_bEmptyArchive = false;
    // The first entry whose central record could not be read; the walk never passes it again.
    int m_nUnreadableFrom = INT_MAX;
    int m_nCurrentItem = -1;
    ZipItemInfo m_cachedInfo{};
    // Whether the cached entry is encrypted; extraction needs no other field of its record.
    bool m_bCachedEncrypted = false;
    int m_nCachedIndex = -1;
    // The entries whose names were refused by design.
    std::set<int> m_refused;
    std::unique_ptr<char[]> m_pszPassword;  // never set: entries are read without a password
    std::unique_ptr<char[]> m_pReadBuffer;
    CString m_szRootDir;
    // The folder part of the last file target whose folders were made.
    CString m_madeFolder;
};

// What OpenZipReader gives; the caller owns it until CloseZipReader.
struct ZipHandle {
    int nKind = 0;  // 1 for a zip reader
    std::unique_ptr<ZipReader> pReader;
};
inline constexpr int kZipHandleKind = 1;

// Opens an archive; null when it cannot be opened (g_nZipLastError tells why).
ZipHandle* OpenZipReader(const wchar_t* path);
// Index -1 gives the entry count in info->nIndex.
ZipResult GetZipItem(ZipHandle* handle, int index, ZipItemInfo* info);
ZipResult ExtractZipItem(ZipHandle* handle, int index, const wchar_t* target);
// What the codes do not tell the one who unpacks, after an item request for the entry failed:
// whether the reader refuses the entry's name by design (never written, no failure of the
// unpacking), and whether the entry can be reached at all (when not, neither can any later one:
// the directory ended before it, at a record that cannot be read or because the archive
// announces more entries than it holds). Both false for a bad handle.
bool IsZipItemRefused(ZipHandle* handle, int index);
bool IsZipItemReachable(ZipHandle* handle, int index);
// Closes the archive and frees the handle.
ZipResult CloseZipReader(ZipHandle* handle);

// Makes root (only that one folder, when missing) and then every missing folder of path under
// it, parent first. root may be null; failures are ignored.
void CreateDirectoryPath(const wchar_t* root, const wchar_t* path);

// The calendar time of an MS-DOS date and time as a file time, with no time-zone change.
// A date or time that is no calendar time gives 0.
FILETIME ZipDosTimeToFileTime(WORD dosDate, WORD dosTime);
