/*
 * Tests the archive reader through its C-style calls. OpenZipReader gives a handle. GetZipItem
 * with index -1 reports the entry count, and with an entry's index fills that entry's name,
 * attributes and times. ExtractZipItem writes one entry to a path, and CloseZipReader ends the
 * handle; the tests also check that g_nZipLastError holds the latest call's code. Each test builds
 * its archive with WriteZip inside a TempFolder, often damages chosen bytes, then checks the
 * result codes and, through Tree and ReadBytes, exactly what landed on disk. The ZipReader class
 * is used here only for its open-once rule.
 */
#include "core/ZipReader.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

using Handle = std::unique_ptr<ZipHandle, ZipResult (*)(ZipHandle*)>;

// Wraps a handle so CloseZipReader runs when it leaves scope, even after a failed ASSERT; tests
// that check the close's own result call release() first and close by hand.
Handle Open(const CString& path) { return Handle(OpenZipReader(path), &CloseZipReader); }

// Joins the two 32-bit halves into one count of 100-nanosecond ticks, so times compare as plain
// numbers.
std::uint64_t Ticks(const FILETIME& time) {
    return std::uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

ZipEntry File(std::string name, std::string data) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    return entry;
}

// The UTC file time of the builder's default DOS time, read as local time.
std::uint64_t DefaultDosTicks() {
    // Fields in SYSTEMTIME order: 2020, June, day of week 0 (not used by the conversion), the
    // 15th, 12:30:40.000. Converting as local time and then shifting to UTC matches how a DOS
    // stamp, which carries no zone, is read.
    SYSTEMTIME calendar{2020, 6, 0, 15, 12, 30, 40, 0};
    FILETIME local{}, utc{};
    SystemTimeToFileTime(&calendar, &local);
    LocalFileTimeToFileTime(&local, &utc);
    return Ticks(utc);
}

// January 1, 1970 as a FILETIME, in 100-nanosecond ticks since 1601; a Unix time in seconds
// becomes this plus seconds times 10,000,000.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;

struct FileTimes {
    std::uint64_t creation, access, write;
};

// Reads the three stamps of a file on disk; the handle is not checked, so for a file that cannot
// be opened the times stay zero.
FileTimes TimesOf(const CString& path) {
    FILETIME creation{}, access{}, write{};
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    GetFileTime(file, &creation, &access, &write);
    CloseHandle(file);
    return {Ticks(creation), Ticks(access), Ticks(write)};
}

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The add-on update's loop: information, then extraction to folder + name, codes unexamined.
void ExtractAll(ZipHandle* handle, const CString& folder) {
    ZipItemInfo info{};
    // Index -1 puts the entry count into nIndex instead of describing an entry.
    GetZipItem(handle, -1, &info);
    const int count = info.nIndex;
    for (int i = 0; i < count; ++i) {
        // A failed query leaves the record as it was, so these fields are cleared first; without
        // that a refused entry would be extracted under the previous entry's name. With the name
        // cleared, the target is the folder itself.
        info.nIndex = 0;
        info.szName[0] = L'\0';
        info.nUncompressedSize = 0;
        GetZipItem(handle, i, &info);
        CString target;
        // The folder must already end in a separator; the name is appended as it is, keeping any
        // "/" separators the sanitised name has.
        target.Format(L"%s%s", folder.GetString(), info.szName);
        ExtractZipItem(handle, i, target);
    }
}

}  // namespace

TEST(ZipReaderTest, CountsEntriesAndRejectsIndexesOutOfRange) {
    TempFolder folder;
    const CString zip = folder / L"three.zip";
    WriteZip(zip, {File("a.txt", "a"), File("b.txt", "b"), File("c.txt", "c")});
    Handle handle = Open(zip);
    ASSERT_TRUE(handle);
    EXPECT_EQ(g_nZipLastError, kZipOk);

    // Name and attributes are pre-filled with non-zero values to show that the count query clears
    // them.
    ZipItemInfo info{};
    info.szName[0] = L'x';
    info.dwAttributes = 7;
    ASSERT_EQ(GetZipItem(handle.get(), -1, &info), kZipOk);
    EXPECT_EQ(info.nIndex, 3);
    EXPECT_STREQ(info.szName, L"");
    EXPECT_EQ(info.dwAttributes, 0u);

    // The count itself (3) is already one past the last valid index, and -2 is below the count
    // query.
    for (int index : {-2, 3}) {
        info.nIndex = 99;
        EXPECT_EQ(GetZipItem(handle.get(), index, &info), kZipBadArgument) << index;
        EXPECT_EQ(info.nIndex, 99) << "a failed query leaves the record alone";
        EXPECT_EQ(g_nZipLastError, kZipBadArgument);
    }
    // ExtractZipItem has no count query, so -1 is as bad as 3 there, and neither call creates the
    // target.
    for (int index : {-1, 3})
        EXPECT_EQ(ExtractZipItem(handle.get(), index, folder / L"out.txt"), kZipBadArgument);
    EXPECT_EQ(GetFileAttributesW(folder / L"out.txt"), INVALID_FILE_ATTRIBUTES);
    // release() takes the handle out of the wrapper so the close's result can be checked without a
    // second close.
    EXPECT_EQ(CloseZipReader(handle.release()), kZipOk);
    EXPECT_EQ(g_nZipLastError, kZipOk);
}

TEST(ZipReaderTest, ArchiveWithoutEntriesOpensWithCountZero) {
    TempFolder folder;
    WriteZip(folder / L"empty.zip", {});
    Handle handle = Open(folder / L"empty.zip");
    ASSERT_TRUE(handle);
    EXPECT_EQ(g_nZipLastError, kZipOk);
    ZipItemInfo info{};
    info.nIndex = 7;
    // nIndex was 7 so that the count query visibly overwrites it with 0; with zero entries, index
    // 0 is already out of range.
    EXPECT_EQ(GetZipItem(handle.get(), -1, &info), kZipOk);
    EXPECT_EQ(info.nIndex, 0);
    EXPECT_EQ(GetZipItem(handle.get(), 0, &info), kZipBadArgument);
    EXPECT_EQ(ExtractZipItem(handle.get(), 0, folder / L"out.txt"), kZipBadArgument);
    EXPECT_EQ(CloseZipReader(handle.release()), kZipOk);

    // The same bytes with anything after the record are no archive.
    WriteBytes(folder / L"trailing.zip", ReadBytes(folder / L"empty.zip") + "x");
    // One extra byte after the end record is enough for the whole file to be refused, so the end
    // record must sit at the very end.
    EXPECT_EQ(OpenZipReader(folder / L"trailing.zip"), nullptr);
    EXPECT_EQ(g_nZipLastError, kZipCannotOpen);
}

TEST(ZipReaderTest, EntriesAnnouncedButMissingAreRefusedAndTheRealOnesStayReachable) {
    TempFolder folder;
    const CString zip = folder / L"short.zip";
    WriteZip(zip, {File("a.txt", "a"), File("b.txt", "b")});
    std::string bytes = ReadBytes(zip);
    const size_t end = bytes.rfind("PK\x05\x06");
    // In the end record the two-byte counts at offsets 8 (this disk) and 10 (total) are set
    // through their low bytes; with two entries the high bytes were already zero.
    bytes[end + 8] = bytes[end + 10] = 50;  // 50 entries announced, 2 there
    WriteBytes(zip, bytes);

    Handle handle = Open(zip);
    ASSERT_TRUE(handle);
    ZipItemInfo info{};
    ASSERT_EQ(GetZipItem(handle.get(), 1, &info), kZipOk);  // cached while the walks below fail
    ASSERT_EQ(GetZipItem(handle.get(), -1, &info), kZipOk);
    // The count comes from the end record, not from the records actually present.
    EXPECT_EQ(info.nIndex, 50);
    for (int index = 2; index < 50; ++index) {
        // Every announced but missing entry fails with kZipHeaderMismatch, counts as neither
        // reachable nor refused, and its extraction writes nothing.
        EXPECT_EQ(GetZipItem(handle.get(), index, &info), kZipHeaderMismatch) << index;
        EXPECT_FALSE(IsZipItemReachable(handle.get(), index)) << index;
        EXPECT_FALSE(IsZipItemRefused(handle.get(), index)) << index;
        EXPECT_EQ(ExtractZipItem(handle.get(), index, folder / L"x.txt"), kZipHeaderMismatch);
    }
    EXPECT_TRUE(IsZipItemReachable(handle.get(), 1));
    // A null handle is never reachable.
    EXPECT_FALSE(IsZipItemReachable(nullptr, 0));
    EXPECT_EQ(GetFileAttributesW(folder / L"x.txt"), INVALID_FILE_ATTRIBUTES);
    // Both real entries still extract, in reverse order, after 48 failed walks.
    EXPECT_EQ(ExtractZipItem(handle.get(), 1, folder / L"b.txt"), kZipOk);
    EXPECT_EQ(ExtractZipItem(handle.get(), 0, folder / L"a.txt"), kZipOk);
    EXPECT_EQ(ReadBytes(folder / L"b.txt"), "b");
}

TEST(ZipReaderTest, WhatIsNoArchiveGivesNoHandle) {
    TempFolder folder;
    // A text body saved under a .zip name, a path that does not exist and a folder all fail the
    // same way.
    WriteBytes(folder / L"page.zip", "<html>502 Bad Gateway</html>");
    for (const CString& path : {folder / L"page.zip", folder / L"missing.zip", folder.Path()}) {
        // Reset before each open so the code checked must come from that open, not from an earlier
        // one.
        g_nZipLastError = kZipOk;
        EXPECT_EQ(OpenZipReader(path), nullptr) << path.GetString();
        EXPECT_EQ(g_nZipLastError, kZipCannotOpen);
    }
}

TEST(ZipReaderTest, HandleChecksComeFirst) {
    ZipItemInfo info{};
    // A null handle is rejected with kZipBadArgument by all three calls, close included.
    EXPECT_EQ(GetZipItem(nullptr, -1, &info), kZipBadArgument);
    EXPECT_EQ(ExtractZipItem(nullptr, 0, L"x"), kZipBadArgument);
    EXPECT_EQ(CloseZipReader(nullptr), kZipBadArgument);
    EXPECT_EQ(g_nZipLastError, kZipBadArgument);

    TempFolder folder;
    WriteZip(folder / L"a.zip", {File("a.txt", "a")});
    ZipHandle* handle = OpenZipReader(folder / L"a.zip");
    ASSERT_NE(handle, nullptr);
    // A handle marked as another kind is refused by every call with kZipNotAReader, and extraction
    // writes nothing.
    handle->nKind = 2;
    EXPECT_EQ(GetZipItem(handle, -1, &info), kZipNotAReader);
    EXPECT_EQ(ExtractZipItem(handle, 0, folder / L"a.txt"), kZipNotAReader);
    EXPECT_EQ(CloseZipReader(handle), kZipNotAReader);
    EXPECT_EQ(g_nZipLastError, kZipNotAReader);
    EXPECT_EQ(GetFileAttributesW(folder / L"a.txt"), INVALID_FILE_ATTRIBUTES);
    // Restoring the kind shows the handle was still whole; this test owns the raw pointer, so the
    // real close below is what frees it.
    handle->nKind = kZipHandleKind;  // the refused close freed nothing
    EXPECT_EQ(GetZipItem(handle, 0, &info), kZipOk);
    EXPECT_EQ(CloseZipReader(handle), kZipOk);
}

TEST(ZipReaderTest, ReaderOpensOnce) {
    TempFolder folder;
    WriteZip(folder / L"a.zip", {File("a.txt", "a")});
    ZipReader reader;
    // A failed open leaves the reader unopened, so the next open is accepted; only a second
    // successful open is refused.
    EXPECT_EQ(reader.Open(folder / L"missing.zip"), kZipCannotOpen);
    EXPECT_EQ(reader.Open(folder / L"a.zip"), kZipOk);
    EXPECT_EQ(reader.Open(folder / L"a.zip"), kZipAlreadyOpen);
}

TEST(ZipReaderTest, ExtractsFilesAndFoldersMakingMissingParents) {
    TempFolder folder;
    const CString zip = folder / L"pack.zip";
    std::string big(100000, 'x');
    // 100,000 bytes with every seventh a letter from 'a' to 'z', so deflate finds repeats but the
    // data is not uniform.
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = char('a' + i % 26);
    // Five bytes including NUL, 0xFF, CR and LF, stored without compression, check that extraction
    // writes binary data byte for byte.
    ZipEntry stored = File("stored.bin", std::string("\0\x01\xFF\r\n", 5));
    stored.deflate = false;
    WriteZip(zip, {ZipEntry::Folder("Addon/Sub/Deeper/"), File("Addon/Big.lua", big), stored});
    Handle handle = Open(zip);
    ASSERT_TRUE(handle);

    const CString addons = folder / L"Interface\\Addons\\";
    // A folder entry's target may end in "/"; every missing parent from Interface down is created.
    EXPECT_EQ(ExtractZipItem(handle.get(), 0, addons + L"Addon/Sub/Deeper/"), kZipOk);
    EXPECT_TRUE(IsFolder(addons + L"Addon\\Sub\\Deeper"));

    // The target mixes "\" and "/" separators.
    const CString target = folder / L"x\\y/Big.lua";
    CreateDirectoryW(folder / L"x", nullptr);
    CreateDirectoryW(folder / L"x\\y", nullptr);
    // A file already at the target is replaced; comparing the whole content shows nothing of the
    // old one remains.
    WriteBytes(target, "an older, longer file that must be replaced whole");
    EXPECT_EQ(ExtractZipItem(handle.get(), 1, target), kZipOk);
    EXPECT_EQ(ReadBytes(target), big);

    // The "new" folder does not exist yet, so extraction must make it.
    EXPECT_EQ(ExtractZipItem(handle.get(), 2, folder / L"new\\stored.bin"), kZipOk);
    EXPECT_EQ(ReadBytes(folder / L"new\\stored.bin"), stored.data);

    // Tree lists paths relative to its root, with folders ending in a backslash.
    const std::vector<CString> tree = Tree(folder / L"Interface");
    EXPECT_EQ(tree, (std::vector<CString>{L"Addons\\", L"Addons\\Addon\\", L"Addons\\Addon\\Sub\\",
                                          L"Addons\\Addon\\Sub\\Deeper\\"}))
        << "a folder entry writes no file";
}

TEST(ZipReaderTest, RelativeTargetsGoUnderTheFolderCurrentAtOpening) {
    TempFolder folder;
    WriteZip(folder / L"a.zip", {File("a.txt", "relative")});
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.Path()));
    // The archive is opened while the test folder is current, and the previous current folder is
    // restored before any extraction.
    Handle handle = Open(folder / L"a.zip");
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(handle);
    // Both relative targets land under the test folder, so they resolve against the folder that
    // was current at opening; the missing sub folder is made too.
    EXPECT_EQ(ExtractZipItem(handle.get(), 0, L"sub\\a.txt"), kZipOk);
    EXPECT_EQ(ExtractZipItem(handle.get(), 0, L"b.txt"), kZipOk);
    EXPECT_EQ(ReadBytes(folder / L"sub\\a.txt"), "relative");
    EXPECT_EQ(ReadBytes(folder / L"b.txt"), "relative");
}

TEST(ZipReaderTest, AttributesFollowTheCreatorHost) {
    struct Case {
        unsigned host;
        std::uint32_t external;
        DWORD expected;
    };
    // Hosts DOS (0), NTFS (11), VFAT (14) and 7 use the low byte of the external attributes,
    // limited to kZipAttributeMask. Unix and OS X use the mode in the high 16 bits: 0100644 gives
    // only ARCHIVE, while 0100444 and a mode of 0 (0x27 sets no high bits) also give READONLY. A
    // folder mode with 0x10 gives DIRECTORY, and the DOS byte is ignored.
    const Case cases[] = {
        {kZipHostDos, 0x21, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {kZipHostDos, 0xFFFFFFFF, kZipAttributeMask},
        {kZipHostDos, 0, 0},
        {11, 0x06, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},  // NTFS
        {14, 0x10, FILE_ATTRIBUTE_DIRECTORY},                       // VFAT
        {7, 0x01, FILE_ATTRIBUTE_READONLY},
        {kZipHostUnix, 0100644u << 16, FILE_ATTRIBUTE_ARCHIVE},
        {kZipHostUnix, 0100444u << 16, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {kZipHostUnix, 040755u << 16 | 0x10, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE},
        {kZipHostUnix, 0x27, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},  // DOS bits ignored
        {19, 0100755u << 16, FILE_ATTRIBUTE_ARCHIVE},                            // OS X
    };
    std::vector<ZipEntry> entries;
    for (const Case& c : cases) {
        // Each entry is an empty file named f0, f1 and so on, so index i matches cases[i].
        ZipEntry entry = File("f" + std::to_string(entries.size()), "");
        entry.host = c.host;
        entry.externalAttributes = c.external;
        entries.push_back(entry);
    }
    TempFolder folder;
    WriteZip(folder / L"attributes.zip", entries);
    Handle handle = Open(folder / L"attributes.zip");
    ASSERT_TRUE(handle);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        ZipItemInfo info{};
        ASSERT_EQ(GetZipItem(handle.get(), i, &info), kZipOk);
        EXPECT_EQ(info.dwAttributes, cases[i].expected)
            << "host " << cases[i].host << " external " << std::hex << cases[i].external;
    }
}

TEST(ZipReaderTest, ReadOnlyEntryGivesReadOnlyFileThatLaterExtractionCannotReplace) {
    TempFolder folder;
    ZipEntry entry = File("ro.txt", "first");
    // 0x21 in the low byte is READONLY plus ARCHIVE.
    entry.externalAttributes = 0x21;
    WriteZip(folder / L"ro.zip", {entry});
    Handle handle = Open(folder / L"ro.zip");
    ASSERT_TRUE(handle);
    const CString target = folder / L"ro.txt";
    ASSERT_EQ(ExtractZipItem(handle.get(), 0, target), kZipOk);
    EXPECT_EQ(GetFileAttributesW(target) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
              DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(ReadBytes(target), "first");
    // The read-only file from the first run cannot be opened for replacement, so the second
    // extraction fails with kZipCannotOpen and the first content stays.
    EXPECT_EQ(ExtractZipItem(handle.get(), 0, target), kZipCannotOpen);
    EXPECT_EQ(g_nZipLastError, kZipCannotOpen);
    EXPECT_EQ(ReadBytes(target), "first");
}

TEST(ZipReaderTest, FileIsReplacedWholeOrNotAtAll) {
    TempFolder folder;
    const std::string text(40000, 'n');
    // Stored, so the marker appears as plain bytes in the archive and can be altered after its
    // checksum was written.
    ZipEntry badChecksum = File("sum.lua", "checksum marker" + text);
    badChecksum.deflate = false;
    ZipEntry secret = File("secret.lua", text);
    secret.password = "pw";
    ZipEntry readOnly = File("ro.lua", "new, read-only");
    readOnly.externalAttributes = 0x21;
    const CString zip = folder / L"pack.zip";
    WriteZip(zip, {badChecksum, secret, File("good.lua", text), readOnly});
    // PatchBytes returns how many places it changed; exactly one means only the stored data was
    // altered.
    ASSERT_EQ(PatchBytes(zip, "checksum marker", "checksum markeR"), 1);
    Handle handle = Open(zip);
    ASSERT_TRUE(handle);

    struct Case {
        const char* what;
        int index;
        bool held;      // the old file is open elsewhere, unshared
        bool leftover;  // a killed run left a read-only part file
        ZipResult result;
    };
    // Failures from a bad checksum, encryption or a target held without sharing must keep "old". A
    // read-only part file left by an earlier run must not stop a good extraction, and entry 3
    // itself yields a read-only file.
    const Case cases[] = {
        {"checksum does not match", 0, false, false, kZipCorruptData},
        {"encrypted", 1, false, false, kZipEncrypted},
        {"target held open", 2, true, false, kZipCannotOpen},
        {"leftover part file", 2, false, true, kZipOk},
        {"read-only entry", 3, false, true, kZipOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CString target = folder / L"out.lua";
        // Rewritten each round, since the previous round may have replaced it.
        WriteBytes(target, "old");
        if (c.leftover) {
            // The part file sits beside the target, named with kZipPartSuffix; the tree check
            // below shows it is gone after a successful extraction.
            WriteBytes(target + kZipPartSuffix, "cut");
            SetFileAttributesW(target + kZipPartSuffix, FILE_ATTRIBUTE_READONLY);
        }
        // Sharing mode 0 keeps any other opener out, so the file cannot be replaced.
        HANDLE held = c.held
                          ? CreateFileW(target, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                          : INVALID_HANDLE_VALUE;
        EXPECT_EQ(ExtractZipItem(handle.get(), c.index, target), c.result);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        const bool done = c.result == kZipOk;
        // A failure keeps "old"; a success gives entry 3's text or the 40,000 'n' characters of
        // entry 2.
        EXPECT_EQ(ReadBytes(target), !done ? "old" : c.index == 3 ? "new, read-only" : text);
        EXPECT_EQ((GetFileAttributesW(target) & FILE_ATTRIBUTE_READONLY) != 0,
                  done && c.index == 3);
        // Only the target and the archive remain, so no part file survives, whether the extraction
        // worked or not.
        const std::vector<CString> tree = Tree(folder.Path());
        EXPECT_EQ(tree, (std::vector<CString>{L"out.lua", L"pack.zip"}));
        // Clears read-only from entry 3's result so the folder can later be removed.
        SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(ZipReaderTest, TimesComeFromTheDosStampAndTheUnixTimeBlock) {
    struct Case {
        const char* what;
        std::string extra;
        std::uint64_t write, access, creation;  // 0: the DOS time
    };
    // One second in FILETIME ticks.
    const std::uint64_t second = 10000000;
    const std::string other = std::string("\x0A\x00\x04\x00zzzz", 8);  // another block first
    // Flag bits name the times present, in this order: write (1), access (2), creation (4). A
    // block shorter than its flags, or cut short by its size field, keeps only the times that fit
    // wholly inside it; a size-0 block gives no times at all. With ten seconds, for example, the
    // write time is 116444736100000000 ticks, and a negative value lands before 1970.
    const Case cases[] = {
        {"no block", "", 0, 0, 0},
        {"flag 1, time 0", UnixTimeBlock(1, {0}), kUnixEpochTicks, 0, 0},
        {"all three", UnixTimeBlock(7, {10, 20, 30}), kUnixEpochTicks + 10 * second,
         kUnixEpochTicks + 20 * second, kUnixEpochTicks + 30 * second},
        {"access only", UnixTimeBlock(2, {20}), 0, kUnixEpochTicks + 20 * second, 0},
        {"after another block", other + UnixTimeBlock(1, {10}), kUnixEpochTicks + 10 * second, 0,
         0},
        {"shorter than its flags", UnixTimeBlock(7, {10}), kUnixEpochTicks + 10 * second, 0, 0},
        {"size cuts the second time", UnixTimeBlock(7, {10, 20, 30}, 8),
         kUnixEpochTicks + 10 * second, 0, 0},
        {"flags only", UnixTimeBlock(1, {}), 0, 0, 0},
        {"empty block, bytes after it", UnixTimeBlock(1, {10}, 0) + other, 0, 0, 0},
        {"negative time", UnixTimeBlock(1, {-86400}), kUnixEpochTicks - 86400 * second, 0, 0},
    };
    std::vector<ZipEntry> entries;
    for (const Case& c : cases) {
        ZipEntry entry = File("t" + std::to_string(entries.size()), "data");
        entry.localExtra = c.extra;
        entries.push_back(entry);
    }
    TempFolder folder;
    WriteZip(folder / L"times.zip", entries);
    Handle handle = Open(folder / L"times.zip");
    ASSERT_TRUE(handle);
    // Expected values of 0 stand for the DOS stamp's own ticks.
    const std::uint64_t dos = DefaultDosTicks();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        ZipItemInfo info{};
        ASSERT_EQ(GetZipItem(handle.get(), i, &info), kZipOk) << c.what;
        EXPECT_EQ(Ticks(info.ftWriteTime), c.write ? c.write : dos) << c.what;
        EXPECT_EQ(Ticks(info.ftAccessTime), c.access ? c.access : dos) << c.what;
        EXPECT_EQ(Ticks(info.ftCreationTime), c.creation ? c.creation : dos) << c.what;
        const CString target = folder / L"out.txt";
        // Every entry goes to the same target, so each round overwrites the last one, and the
        // times checked belong to this entry.
        ASSERT_EQ(ExtractZipItem(handle.get(), i, target), kZipOk) << c.what;
        const FileTimes times = TimesOf(target);
        EXPECT_EQ(times.write, Ticks(info.ftWriteTime)) << c.what;
        EXPECT_EQ(times.access, Ticks(info.ftAccessTime)) << c.what;
        // The creation time is set too, but not every file system keeps it.
    }
}

TEST(ZipReaderTest, InvalidDosStampLeavesTheExtractionTime) {
    // In the DOS date word the years since 1980 start at bit 9, the month at bit 5 and the day at
    // bit 0. In the time word the hour starts at bit 11, the minute at bit 5, and bits 0-4 hold
    // seconds halved. So 40<<9 is 2020, and a seconds field of 30 means 60.
    EXPECT_EQ(Ticks(ZipDosTimeToFileTime(0, 0)), 0u);                            // day and month 0
    EXPECT_EQ(Ticks(ZipDosTimeToFileTime(40 << 9 | 2 << 5 | 30, 0)), 0u);        // 30 February
    EXPECT_EQ(Ticks(ZipDosTimeToFileTime(40 << 9 | 1 << 5 | 1, 24 << 11)), 0u);  // hour 24
    EXPECT_EQ(Ticks(ZipDosTimeToFileTime(40 << 9 | 1 << 5 | 1, 30)), 0u);        // second 60
    // 29 February 2020 at 00:00:58 exists, so this stamp converts.
    EXPECT_NE(Ticks(ZipDosTimeToFileTime(40 << 9 | 2 << 5 | 29, 29)), 0u);       // 2020 leaps

    TempFolder folder;
    ZipEntry entry = File("undated.txt", "data");
    // Time word 1 and date word 0, which is no valid date.
    entry.dosTime = 1;  // date word 0
    ZipEntry stamped = entry;
    stamped.localExtra = UnixTimeBlock(1, {0});
    WriteZip(folder / L"undated.zip", {entry, stamped});
    Handle handle = Open(folder / L"undated.zip");
    ASSERT_TRUE(handle);
    ZipItemInfo info{};
    ASSERT_EQ(GetZipItem(handle.get(), 0, &info), kZipOk);
    // A zero FILETIME means the stamp gave no time.
    EXPECT_EQ(Ticks(info.ftWriteTime), 0u);
    FILETIME before{};
    GetSystemTimeAsFileTime(&before);
    ASSERT_EQ(ExtractZipItem(handle.get(), 0, folder / L"a.txt"), kZipOk);
    // With no usable stamp the file keeps the time its extraction gave it, which is at most two
    // seconds (20,000,000 ticks) before the moment taken just before extracting.
    EXPECT_GE(TimesOf(folder / L"a.txt").write + 20000000, Ticks(before));
    ASSERT_EQ(ExtractZipItem(handle.get(), 1, folder / L"b.txt"), kZipOk);
    // The Unix block's write time takes the place of the invalid DOS stamp, while access, absent
    // from the block, keeps its extraction time.
    EXPECT_EQ(TimesOf(folder / L"b.txt").write, kUnixEpochTicks);
    EXPECT_GE(TimesOf(folder / L"b.txt").access + 20000000, Ticks(before));
}

TEST(ZipReaderTest, EncryptedEntryLeavesTheOldFile) {
    TempFolder folder;
    ZipEntry deflated = File("secret.lua", std::string(5000, 's'));
    deflated.password = "pw";
    // The same password-protected data, stored instead of deflated, so both methods are checked.
    ZipEntry stored = deflated;
    stored.deflate = false;
    WriteZip(folder / L"secret.zip", {deflated, stored, File("plain.lua", "plain")});
    Handle handle = Open(folder / L"secret.zip");
    ASSERT_TRUE(handle);
    // Each extraction with the information of another entry, of the same one, or of none read
    // before it: the encryption flag goes with the entry, never with what was read last.
    struct Step {
        int read;  // the entry whose information is asked for first; -1 for none
        int extract;
    };
    // Pairs of (entry read first, entry extracted): a plain entry read before a secret one, a
    // secret one before the plain one, or nothing read at all, each must give the extracted
    // entry's own result.
    const Step steps[] = {{-1, 0}, {1, 1}, {0, 2}, {2, 0}, {1, 2}, {2, 2}, {0, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.read << " then " << step.extract);
        ZipItemInfo info{};
        if (step.read >= 0) {
            ASSERT_EQ(GetZipItem(handle.get(), step.read, &info), kZipOk);
        }
        const CString target = folder / L"out.lua";
        WriteBytes(target, "previous");
        const bool secret = step.extract < 2;
        EXPECT_EQ(ExtractZipItem(handle.get(), step.extract, target),
                  secret ? kZipEncrypted : kZipOk);
        EXPECT_EQ(g_nZipLastError, secret ? kZipEncrypted : kZipOk);
        EXPECT_EQ(ReadBytes(target), secret ? "previous" : "plain");
        // An encrypted entry leaves no part file behind.
        EXPECT_FALSE(Exists(target + kZipPartSuffix));
        DeleteFileW(target);
    }
}

TEST(ZipReaderTest, EmptyEntryGivesAnEmptyFileWithItsTimes) {
    TempFolder folder;
    ZipEntry stored = File("empty.txt", "");
    stored.deflate = false;
    stored.localExtra = UnixTimeBlock(1, {0});
    ZipEntry deflated = stored;
    // The same entry deflated, so an empty deflate stream must also give an empty file.
    deflated.deflate = true;
    WriteZip(folder / L"empty.zip", {stored, deflated});
    Handle handle = Open(folder / L"empty.zip");
    ASSERT_TRUE(handle);
    for (int i = 0; i < 2; ++i) {
        const CString target = folder / L"empty.txt";
        // The old, non-empty content shows that an empty entry truncates the target instead of
        // skipping it.
        WriteBytes(target, "previous");
        EXPECT_EQ(ExtractZipItem(handle.get(), i, target), kZipOk) << i;
        EXPECT_EQ(ReadBytes(target), "");
        // The Unix block's time 0 is applied even though no data was written.
        EXPECT_EQ(TimesOf(target).write, kUnixEpochTicks);
    }
}

TEST(ZipReaderTest, DamagedArchivesGiveTheirCodes) {
    TempFolder folder;
    const CString zip = folder / L"damaged.zip";
    const std::string text(3000, 'q');
    ZipEntry stored = File("AAAA.txt", text);
    stored.deflate = false;
    ZipEntry extra = File("BBBB.txt", "b");
    extra.localExtra = UnixTimeBlock(1, {0});
    WriteZip(zip, {stored, File("CCCC.txt", text), extra, File("EEEE.txt", text),
                   File("FFFF.txt", text), File("DDDD.txt", "d")});
    std::string bytes = ReadBytes(zip);
    // A local header is 30 fixed bytes followed by the name; find returns the first occurrence of
    // the name, which is in the local header, ahead of the central directory.
    auto localHeader = [&](const std::string& name) { return bytes.find(name) - 30; };
    // Stored data that no longer matches its checksum.
    bytes[localHeader("AAAA.txt") + 30 + 8 + 100] = 'X';
    // The local header names another compression method than the central record.
    bytes[localHeader("CCCC.txt") + 8] = 12;
    // The local extra field claims to run past the end of the file.
    bytes[localHeader("BBBB.txt") + 28] = char(0xFF);
    bytes[localHeader("BBBB.txt") + 29] = char(0xFF);
    // A method the reader does not know (bzip2), in both headers alike.
    bytes[localHeader("EEEE.txt") + 8] = 12;
    // A central record has 46 fixed bytes before its name, and rfind reaches that central copy;
    // its method sits at offset 10.
    bytes[bytes.rfind("EEEE.txt") - 46 + 10] = 12;
    // Both headers announce more data than the deflated stream holds.
    bytes[localHeader("FFFF.txt") + 23] += 1;
    bytes[bytes.rfind("FFFF.txt") - 46 + 25] += 1;
    // The last central record is unreadable.
    const size_t central = bytes.rfind("PK\x01\x02");
    // Alters the fourth signature byte of the last central record, which is DDDD's at index 5.
    bytes[central + 3] = 9;
    WriteBytes(zip, bytes);

    Handle handle = Open(zip);
    ASSERT_TRUE(handle);
    ZipItemInfo info{};
    EXPECT_EQ(GetZipItem(handle.get(), 5, &info), kZipHeaderMismatch);
    // The walk starts again from the first entry after an unreadable record.
    ASSERT_EQ(GetZipItem(handle.get(), 0, &info), kZipOk);
    EXPECT_STREQ(info.szName, L"AAAA.txt");
    EXPECT_EQ(ExtractZipItem(handle.get(), 0, folder / L"a.txt"), kZipCorruptData);
    // A method that differs between the two headers fails the query and the extraction with
    // kZipHeaderMismatch and creates no file.
    EXPECT_EQ(GetZipItem(handle.get(), 1, &info), kZipHeaderMismatch);
    EXPECT_EQ(ExtractZipItem(handle.get(), 1, folder / L"c.txt"), kZipHeaderMismatch);
    EXPECT_EQ(GetFileAttributesW(folder / L"c.txt"), INVALID_FILE_ATTRIBUTES);
    // An extra field length running past the end of the file fails as early as the information
    // query.
    EXPECT_EQ(GetZipItem(handle.get(), 2, &info), kZipExtraFieldUnreadable);
    // A method unknown to the reader, set alike in both headers, is expected to give
    // kZipHeaderMismatch as well.
    EXPECT_EQ(GetZipItem(handle.get(), 3, &info), kZipHeaderMismatch);
    EXPECT_EQ(ExtractZipItem(handle.get(), 3, folder / L"e.txt"), kZipHeaderMismatch);
    EXPECT_EQ(GetFileAttributesW(folder / L"e.txt"), INVALID_FILE_ATTRIBUTES);
    // FFFF's header reads fine, but its stream inflates to 256 bytes fewer than announced, so the
    // extraction fails as corrupt.
    EXPECT_EQ(ExtractZipItem(handle.get(), 4, folder / L"f.txt"), kZipCorruptData);
    const std::vector<CString> tree = Tree(folder.Path());
    EXPECT_EQ(tree, std::vector<CString>{L"damaged.zip"}) << "no file, whole or in part";
}

TEST(ZipReaderTest, DeflatedDataThatDoesNotInflateIsRefused) {
    TempFolder folder;
    const CString zip = folder / L"bad.zip";
    std::string text;
    // Decimal multiples of 7919 separated by spaces, at least 20,000 bytes in all, so the deflated
    // stream is long enough for the damage to fall inside it.
    for (int i = 0; text.size() < 20000; ++i)
        text += std::to_string(i * 7919) + " ";
    WriteZip(zip, {File("AAAA.txt", text)});
    std::string bytes = ReadBytes(zip);
    // Taken as the start of the deflated data, directly after the name in the local header.
    const size_t data = bytes.find("AAAA.txt") + 8;
    for (size_t i = data + 10; i < data + 60; ++i)
        bytes[i] = char(0xFF);
    WriteBytes(zip, bytes);
    Handle handle = Open(zip);
    ASSERT_TRUE(handle);
    EXPECT_EQ(ExtractZipItem(handle.get(), 0, folder / L"a.txt"), kZipCorruptData);
}

TEST(ZipReaderTest, EntriesAreFoundInAnyOrder) {
    TempFolder folder;
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back(File("n" + std::to_string(i) + ".txt", "content " + std::to_string(i)));
    WriteZip(folder / L"order.zip", entries);
    Handle handle = Open(folder / L"order.zip");
    ASSERT_TRUE(handle);
    // The indexes come out of order and repeat, and each extraction uses (index + 2) % 6, so the
    // query and the extraction never name the same entry.
    for (int index : {4, 1, 1, 5, 0, 3, 2, 5}) {
        ZipItemInfo info{};
        ASSERT_EQ(GetZipItem(handle.get(), index, &info), kZipOk);
        EXPECT_EQ(info.nIndex, index);
        EXPECT_EQ(CString(info.szName), CString(entries[size_t(index)].name.c_str()));
        const CString target = folder / L"out.txt";
        ASSERT_EQ(ExtractZipItem(handle.get(), (index + 2) % 6, target), kZipOk);
        EXPECT_EQ(ReadBytes(target), entries[size_t((index + 2) % 6)].data);
    }
}

TEST(ZipReaderTest, NamesAreSanitisedOrRefused) {
    struct Case {
        std::string raw;
        std::wstring name;
        bool refused = false;
        bool byDesign = true;  // refused for where it would land, not for its length
    };
    // Three bytes repeated 100 times, expected as 100 UTF-16 units; accepting this 300-byte name
    // shows the length is judged after conversion.
    std::string wide;  // 300 bytes, 100 units
    for (int i = 0; i < 100; ++i)
        wide += "\xE6\x8F\x92";
    // Drive letters, leading separators and ".." steps are stripped, each ".." taking the segment
    // before it. A name is refused if it would still climb out or reduces to nothing that way, has
    // segments like "...." or "... ", contains a colon, a reserved device name (even with
    // superscript digits or an extension), wildcard, quote or control characters. Names of 259
    // units pass and 260 fail, but only as a length refusal.
    const Case cases[] = {
        {"C:/x/y.txt", L"x/y.txt"},
        {"/a/b", L"a/b"},
        {"x\\..\\y", L"y"},
        {"a/../../b", L"b"},
        {"../c", L"c"},
        {"..\\..\\..\\d", L"d"},
        {"a\\..\\..\\b", L"b"},
        {"C:x", L"x"},
        {"C:\\..\\x", L"x"},
        {"\\\\server\\share\\x", L"server\\share\\x"},
        {"./a.txt", L"./a.txt"},
        {"a/...b/c..", L"a/...b/c.."},
        {"\xE6\x8F\x92\xE4\xBB\xB6/\xE8\xAF\xB4\xE6\x98\x8E.txt", L"\u63D2\u4EF6/\u8BF4\u660E.txt"},
        {"", L""},
        {"///", L""},
        {"console.txt", L"console.txt"},
        {std::string(259, 'n'), std::wstring(259, L'n')},
        {"C:/" + std::string(259, 'n'), std::wstring(259, L'n')},
        {wide, std::wstring(100, L'\u63D2')},
        {std::string(1500, 'j') + "/../ok.txt", L"ok.txt"},
        {std::string(260, 'n'), L"", true, false},
        {std::string(261, 'n'), L"", true, false},
        {"..", L"", true},
        {"a/..", L"", true},
        {"a/b/..", L"", true},
        {"x/../..", L"", true},
        {"....//x", L"", true},
        {"... /x", L"", true},
        {"a/.. /x", L"", true},
        {"\\\\?\\C:\\x", L"", true},
        {"x/C:/evil", L"", true},
        {"file.txt:stream", L"", true},
        {"nul", L"", true},
        {"sub/Con.txt", L"", true},
        {"COM1.lua", L"", true},
        {"lpt9", L"", true},
        {"conin$", L"", true},
        {"a/CONOUT$.txt", L"", true},
        {"COM\xC2\xB9", L"", true},
        {"x/lpt\xC2\xB3 .lua", L"", true},
        {"conin", L"conin"},
        {"COM10.lua", L"COM10.lua"},
        {"notes?.txt", L"", true},
        {"a<b>.lua", L"", true},
        {"say\"hi\".lua", L"", true},
        {"a|b", L"", true},
        {"star*/x.lua", L"", true},
        {"tab\there.lua", L"", true},
        {"x/\x1F.lua", L"", true},
        {"wide\xE2\x80\x9Cquotes\xE2\x80\x9D.lua", L"wide\u201Cquotes\u201D.lua"},
    };
    std::vector<ZipEntry> entries;
    for (const Case& c : cases)
        entries.push_back(File(c.raw, "x"));
    entries.push_back(File("ok.txtZ../../x", "x"));  // Z becomes NUL below
    TempFolder folder;
    const CString zip = folder / L"names.zip";
    WriteZip(zip, entries);
    // The name appears twice, in the local and the central header, so both copies get the NUL.
    ASSERT_EQ(PatchBytes(zip, "ok.txtZ", std::string("ok.txt\0", 7)), 2);

    Handle handle = Open(zip);
    ASSERT_TRUE(handle);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        ZipItemInfo info{};
        // A refused query must leave the name as it was.
        wcscpy(info.szName, L"untouched");
        const ZipResult result = GetZipItem(handle.get(), i, &info);
        EXPECT_EQ(result, c.refused ? kZipCannotOpen : kZipOk) << c.raw;
        EXPECT_EQ(std::wstring(info.szName), c.refused ? L"untouched" : c.name) << c.raw;
        // IsZipItemRefused is true only for refusals by design, never for over-long names.
        EXPECT_EQ(IsZipItemRefused(handle.get(), i), c.refused && c.byDesign) << c.raw;
        // Refused or not, each entry stays reachable, because refusal concerns the name, not the
        // archive's structure.
        EXPECT_TRUE(IsZipItemReachable(handle.get(), i)) << c.raw;
    }
    ZipItemInfo info{};
    ASSERT_EQ(GetZipItem(handle.get(), int(std::size(cases)), &info), kZipOk);
    EXPECT_STREQ(info.szName, L"ok.txt") << "the name ends at its first NUL byte";
}

TEST(ZipReaderTest, NoEntryLandsOutsideTheTargetFolder) {
    const char* const names[] = {
        "../up.txt",
        "..\\..\\up2.txt",
        "a/../../up3.txt",
        "C:/drive.txt",
        "C:..\\up4.txt",
        "/root.txt",
        "\\\\srv\\s\\unc.txt",
        "\\\\?\\C:\\long.txt",
        "x/C:/mid.txt",
        "ads.txt:zone",
        "..",
        "a/..",
        "x/../..",
        "....//dots.txt",
        "nul.txt",
        "",
        "/",
        "inside/ok.txt",
        "..\\",
    };
    std::vector<ZipEntry> entries;
    for (const char* name : names)
        entries.push_back(File(name, "escaped?"));
    // Folder entries with ".." steps: the first lands as updir under the target, the second yields
    // nothing.
    entries.push_back(ZipEntry::Folder("../updir/"));
    entries.push_back(ZipEntry::Folder(".."));
    TempFolder folder;
    const CString zip = folder / L"escape.zip";
    WriteZip(zip, entries);
    Handle handle = Open(zip);
    ASSERT_TRUE(handle);
    CreateDirectoryW(folder / L"outer", nullptr);
    // The target ends in a separator and Addons does not exist yet; every entry is extracted
    // regardless of codes.
    ExtractAll(handle.get(), folder / L"outer\\Addons\\");
    handle.reset();

    // Nothing may exist outside outer\Addons: escaping names were either stripped into the target
    // or refused, and refused names created nothing at all, neither nul.txt nor the stream name.
    const std::vector<CString> tree = Tree(folder.Path());
    EXPECT_EQ(
        tree,
        (std::vector<CString>{
            L"escape.zip", L"outer\\", L"outer\\Addons\\", L"outer\\Addons\\drive.txt",
            L"outer\\Addons\\inside\\", L"outer\\Addons\\inside\\ok.txt",
            L"outer\\Addons\\root.txt", L"outer\\Addons\\srv\\", L"outer\\Addons\\srv\\s\\",
            L"outer\\Addons\\srv\\s\\unc.txt", L"outer\\Addons\\up.txt", L"outer\\Addons\\up2.txt",
            L"outer\\Addons\\up3.txt", L"outer\\Addons\\up4.txt", L"outer\\Addons\\updir\\"}));
}

TEST(ZipReaderTest, NameEndingInASeparatorIsAFolderWhateverItsAttributes) {
    struct Case {
        const char* name;
        unsigned host;
        std::uint32_t external;
        DWORD expected;
    };
    // A trailing "/" or "\" makes a folder; DOS read-only and archive bits are kept, and a Unix
    // mode adds ARCHIVE, even one for a regular file.
    const Case cases[] = {
        {"dos/", kZipHostDos, 0, FILE_ATTRIBUTE_DIRECTORY},
        {"dos/read-only\\", kZipHostDos, 0x21,
         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {"unix/", kZipHostUnix, 0755u << 16, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE},
        {"unix/file-mode/", kZipHostUnix, 0100644u << 16,
         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE},
    };
    std::vector<ZipEntry> entries;
    for (const Case& c : cases) {
        ZipEntry entry = File(c.name, "");
        entry.host = c.host;
        entry.externalAttributes = c.external;
        entries.push_back(entry);
    }
    TempFolder folder;
    WriteZip(folder / L"folders.zip", entries);
    Handle handle = Open(folder / L"folders.zip");
    ASSERT_TRUE(handle);
    const CString addons = folder / L"Addons\\";
    for (int i = 0; i < int(std::size(cases)); ++i) {
        ZipItemInfo info{};
        ASSERT_EQ(GetZipItem(handle.get(), i, &info), kZipOk) << cases[i].name;
        EXPECT_EQ(info.dwAttributes, cases[i].expected) << cases[i].name;
        // The sanitised name keeps its trailing separator, so the target is a folder path.
        EXPECT_EQ(ExtractZipItem(handle.get(), i, addons + info.szName), kZipOk) << cases[i].name;
    }
    EXPECT_EQ(Tree(addons), (std::vector<CString>{L"dos\\", L"dos\\read-only\\", L"unix\\",
                                                  L"unix\\file-mode\\"}))
        << "folders only";
}

// A game installed deep: the add-on folder's launcher form (with its doubled backslash) and an
// entry's name with "/" separators join into paths past MAX_PATH.
TEST(ZipReaderTest, PathsPastMaxPathLandUpToTheFileSystemsLimits) {
    TempFolder folder;
    // Two 120-character segments joined by "/".
    const std::string deeper = std::string(120, 'd') + "/" + std::string(120, 'e');
    WriteZip(folder / L"long.zip",
             {ZipEntry::Folder(deeper + "/"), File(deeper + "/f.txt", "x"),
              File("F/" + std::string(256, 'n'), "too long a part"), File("Foo/ok.txt", "ok")});
    Handle handle = Open(folder / L"long.zip");
    ASSERT_TRUE(handle);
    CString game = folder / L"game";
    // Appends 30-character segments until the game path is at least 200 characters long.
    while (game.GetLength() < 200)
        game += L"\\" + CString(L'g', 30);
    // The doubled backslash before Interface is the launcher form of the add-on folder; files must
    // still land under game\Interface\Addons.
    const CString addons = game + L"\\\\Interface\\Addons\\";
    ExtractAll(handle.get(), addons);
    handle.reset();

    const CString landed = game + L"\\Interface\\Addons\\" + CString(L'd', 120) + L"\\" +
                           CString(L'e', 120) + L"\\f.txt";
    // Over 400 characters, far past MAX_PATH (260).
    ASSERT_GT(landed.GetLength(), 400);
    EXPECT_EQ(ReadBytes(landed), "x");
    EXPECT_EQ(ReadBytes(game + L"\\Interface\\Addons\\Foo\\ok.txt"), "ok");
    const CString d = CString(L'd', 120) + L"\\", e = d + CString(L'e', 120) + L"\\";
    EXPECT_EQ(
        Tree(game + L"\\Interface"),
        (std::vector<CString>{L"Addons\\", L"Addons\\F\\", L"Addons\\Foo\\", L"Addons\\Foo\\ok.txt",
                              L"Addons\\" + d, L"Addons\\" + e, L"Addons\\" + e + L"f.txt"}))
        << "a name past the file system's own limit fails, and leaves no part file";
    // Reopened, since reset above closed the first handle.
    handle = Open(folder / L"long.zip");
    // Extracting the 256-character name directly also fails with kZipCannotOpen.
    EXPECT_EQ(ExtractZipItem(handle.get(), 2, addons + L"F/" + CString(L'n', 256)), kZipCannotOpen);
    // A file entry aimed at a target ending in a separator is refused.
    EXPECT_EQ(ExtractZipItem(handle.get(), 1, folder / L"dir\\"), kZipCannotOpen);
}

TEST(ZipReaderTest, AddonPackageExtractsWhole) {
    std::vector<ZipEntry> entries;
    MakeAddonPackage(entries, 4, 25, 2, 300000);
    TempFolder folder;
    const CString zip = folder / L"package.zip";
    WriteZip(zip, entries);
    Handle handle = Open(zip);
    ASSERT_TRUE(handle);
    const CString addons = folder / L"Interface\\Addons\\";
    ExtractAll(handle.get(), addons);
    EXPECT_EQ(g_nZipLastError, kZipOk);
    int files = 0;
    for (const ZipEntry& entry : entries) {
        CString name(entry.name.c_str());
        name.Replace(L'/', L'\\');
        // Folders are known by the directory bit in their external attributes; names use "/",
        // which is turned into "\" for the checks.
        if (entry.externalAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            EXPECT_TRUE(IsFolder(addons + name)) << entry.name;
        } else {
            ++files;
            EXPECT_EQ(ReadBytes(addons + name), entry.data) << entry.name;
        }
    }
    const std::vector<CString> tree = Tree(addons);
    EXPECT_EQ(int(tree.size()), int(entries.size()) + 1) << "plus the Media folder";
    // The package is expected to hold 102 files.
    EXPECT_EQ(files, 102);
}
