#include "core/ZipReader.h"

#include "core/FileHelpers.h"
#include "core/SafeName.h"
#include "framework/base/Handle.h"

#include <unzip.h>
// After unzip.h, which brings the file-function types it uses.
#include <iowin32.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

std::atomic<ZipResult> g_nZipLastError{kZipOk};

namespace {

constexpr unsigned kReadBufferSize = 16384;
constexpr ULONG kCompressionStored = 0;
constexpr ULONG kCompressionDeflated = 8;
constexpr ULONG kFlagEncrypted = 0x0001;
// Room for the UTF-8 of any name the reader keeps: at most three bytes per UTF-16 unit.
constexpr size_t kRawNameGuess = 3 * kZipMaxName;

unzFile Unzip(void* handle) { return static_cast<unzFile>(handle); }

bool IsSeparator(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

bool IsZero(const FILETIME& time) { return time.dwLowDateTime == 0 && time.dwHighDateTime == 0; }

FILETIME ToFileTime(std::uint64_t value) {
    return FILETIME{DWORD(value & 0xFFFFFFFFu), DWORD(value >> 32)};
}

bool WriteAll(HANDLE file, const char* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

// Archive names are taken as UTF-8 whatever the entry's flags say; the name ends at its first
// NUL byte, as any C reader of the name would see it.
std::wstring RawNameToText(const std::vector<char>& raw) {
    const auto end = std::find(raw.begin(), raw.end(), '\0');
    const int length = int(end - raw.begin());
    if (length == 0) return std::wstring();
    const int units = MultiByteToWideChar(CP_UTF8, 0, raw.data(), length, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring text(size_t(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, raw.data(), length, text.data(), units);
    return text;
}

// Strips what would anchor a name elsewhere: a drive, a leading separator, a climb through "..".
// The rules are applied one at a time, always starting again from the first, so that a prefix
// that one rule uncovers ("C:/../x") is caught by another.
std::wstring StripName(std::wstring name) {
    static const wchar_t* const kClimbs[] = {L"\\..\\", L"\\../", L"/../", L"/..\\"};
    for (;;) {
        if (name.size() >= 2 && name[1] == L':') {
            name.erase(0, 2);
            continue;
        }
        if (!name.empty() && IsSeparator(name[0])) {
            name.erase(0, 1);
            continue;
        }
        bool cut = false;
        for (const wchar_t* climb : kClimbs) {
            const size_t at = name.find(climb);
            if (at != std::wstring::npos) {
                name.erase(0, at + 4);
                cut = true;
                break;
            }
        }
        if (cut) continue;
        if (name.starts_with(L"..\\") || name.starts_with(L"../")) {
            name.erase(0, 3);
            continue;
        }
        return name;
    }
}

// What the strip rules leave can still step out or away: a last part "..", a ':' later in the
// name (a drive in the middle, or a file's alternate stream), a part made only of dots and
// spaces ("...", ".. "), which path handling trims or reads as a step up and which ordinary
// paths then cannot even reach to remove, or a device name; and a name holding a character
// that Windows refuses can never land. Such names are refused, not guessed. Empty parts
// ("a//b") and "." stay where they are and pass.
bool IsSafeName(const std::wstring& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        const std::wstring_view part = std::wstring_view(name).substr(start, end - start);
        if (!part.empty() && part != L"." && !IsSafeNamePart(part)) return false;
        start = end + 1;
    }
    return true;
}

DWORD AttributesOf(const unz_file_info64& entry) {
    const unsigned host = unsigned(entry.version >> 8) & 0xFF;
    const DWORD external = DWORD(entry.external_fa);
    if (host == 0 || host == 7 || host == 11 || host == 14) return external & kZipAttributeMask;
    // A Unix mode in the upper half: the directory type, and the owner's write permission.
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (external & 0x40000000u) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(external & 0x00800000u)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

FILETIME UnixTimeToFileTime(std::int32_t seconds) {
    return ToFileTime(std::uint64_t(std::int64_t(seconds) + 11644473600LL) * 10000000u);
}

// Takes the times of the first "UT" block of a local extra field. A time is used only when
// its four bytes lie inside both the block and the field.
void ApplyUnixTimes(const std::vector<unsigned char>& field, ZipItemInfo& info) {
    const size_t size = field.size();
    size_t pos = 0;
    while (pos + 4 < size) {
        const size_t blockSize = size_t(field[pos + 2]) | size_t(field[pos + 3]) << 8;
        if (field[pos] == 'U' && field[pos + 1] == 'T') {
            const size_t end = std::min(size, pos + 4 + blockSize);
            const unsigned flags = field[pos + 4];
            FILETIME* const targets[] = {&info.ftWriteTime, &info.ftAccessTime,
                                         &info.ftCreationTime};
            size_t at = pos + 5;
            for (unsigned bit = 0; bit < 3; ++bit) {
                if (!(flags & (1u << bit))) continue;
                if (at + 4 > end) return;
                const std::uint32_t value =
                    std::uint32_t(field[at]) | std::uint32_t(field[at + 1]) << 8 |
                    std::uint32_t(field[at + 2]) << 16 | std::uint32_t(field[at + 3]) << 24;
                *targets[bit] = UnixTimeToFileTime(std::int32_t(value));
                at += 4;
            }
            return;
        }
        pos += 4 + blockSize;
    }
}

int ClampSize(ZPOS64_T size) { return size > ZPOS64_T(INT_MAX) ? INT_MAX : int(size); }

bool IsAbsolute(const CString& path) {
    return (path.GetLength() >= 1 && IsSeparator(path[0])) ||
           (path.GetLength() >= 2 && path[1] == L':');
}

// At any depth the file system allows.
void CreateFolderIfMissing(const CString& path) {
    const CString folder = LongPathForm(path, kLongestPlainFolder);
    if (!folder.IsEmpty() && GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryW(folder, nullptr);
}

// Whether the file is nothing but an end-of-central-directory record announcing no entries
// (and its comment): an archive that holds nothing.
bool IsEmptyArchive(const wchar_t* path) {
    UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return false;
    LARGE_INTEGER size{};
    unsigned char record[22];
    DWORD read = 0;
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < LONGLONG(sizeof(record)) ||
        !ReadFile(file.Get(), record, sizeof(record), &read, nullptr) || read != sizeof(record))
        return false;
    auto word = [&](int at) { return unsigned(record[at] | record[at + 1] << 8); };
    static const unsigned char kSignature[] = {'P', 'K', 5, 6};
    return std::equal(std::begin(kSignature), std::end(kSignature), record) &&
           std::all_of(record + 4, record + 20, [](unsigned char b) { return b == 0; }) &&
           size.QuadPart == LONGLONG(sizeof(record) + word(20));
}

std::uint64_t Ticks(const FILETIME& time) {
    return std::uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// Gives the open file the name target; with replace, a file of that name goes.
bool Rename(HANDLE file, const CString& target, bool replace) {
    const size_t bytes = size_t(target.GetLength()) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(bytes);
    std::copy_n(target.GetString(), target.GetLength(), rename->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, rename, DWORD(buffer.size()));
}

ZipResult Store(ZipResult result) {
    g_nZipLastError = result;
    return result;
}

}  // namespace

ZipReader::ZipReader() = default;

ZipReader::~ZipReader() {
    CloseItemData();
    if (m_hUnzip) unzClose(Unzip(m_hUnzip));
}

void ZipReader::CloseItemData() {
    if (m_hUnzip && m_nCurrentItem != -1) unzCloseCurrentFile(Unzip(m_hUnzip));
    m_nCurrentItem = -1;
}

int ZipReader::EntryCount() const {
    if (!m_hUnzip) return 0;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(Unzip(m_hUnzip), &global) != UNZ_OK) return 0;
    return ClampSize(global.number_entry);
}

ZipResult ZipReader::Open(const wchar_t* path) {
    if (m_hUnzip || m_bEmptyArchive || m_nCurrentItem != -1) return kZipAlreadyOpen;

    // The whole current folder, however long: a root cut short would put files elsewhere.
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    CString root;
    if (needed > 0) {
        const DWORD length = GetCurrentDirectoryW(needed, root.GetBufferSetLength(int(needed)));
        root.ReleaseBuffer(length < needed ? int(length) : 0);
    }
    if (root.IsEmpty() || !IsSeparator(root[root.GetLength() - 1])) root += L'\\';
    m_szRootDir = root;

    if (!path || !*path) return kZipCannotOpen;
    zlib_filefunc64_def files;
    fill_win32_filefunc64W(&files);
    m_hUnzip = unzOpen2_64(path, &files);
    if (!m_hUnzip && IsEmptyArchive(path)) m_bEmptyArchive = true;
    return m_hUnzip || m_bEmptyArchive ? kZipOk : kZipCannotOpen;
}

ZipResult ZipReader::WalkTo(int index) {
    // The central directory is read in order, so nothing at or past a record that could not be
    // read can be reached: an end record announcing more entries than there are costs one
    // answer per index, not a walk from the start.
    if (index >= m_nUnreadableFrom) return kZipHeaderMismatch;
    unzFile unzip = Unzip(m_hUnzip);
    unz64_file_pos position{};
    if (unzGetFilePos64(unzip, &position) != UNZ_OK || position.num_of_file > ZPOS64_T(index)) {
        if (unzGoToFirstFile(unzip) != UNZ_OK) {
            m_nUnreadableFrom = 0;
            return kZipHeaderMismatch;
        }
        position.num_of_file = 0;
    }
    // A record that cannot be read ends the walk; the unzip state then has no current entry
    // and the next walk starts again from the first.
    for (ZPOS64_T at = position.num_of_file; at < ZPOS64_T(index); ++at) {
        if (unzGoToNextFile(unzip) != UNZ_OK) {
            m_nUnreadableFrom = int(at + 1);
            return kZipHeaderMismatch;
        }
    }
    return kZipOk;
}

ZipResult ZipReader::GetItem(int index, ZipItemInfo& info) {
    if (index < -1 || index >= EntryCount()) return kZipBadArgument;
    CloseItemData();
    if (index == m_nCachedIndex && index != -1) {
        info = m_cachedInfo;
        return kZipOk;
    }
    if (index == -1) {
        info = ZipItemInfo{};
        info.nIndex = EntryCount();
        return kZipOk;
    }
    if (const ZipResult walked = WalkTo(index); walked != kZipOk) return walked;
    if (const ZipResult read = CacheCurrentItem(index); read != kZipOk) return read;
    info = m_cachedInfo;
    return kZipOk;
}

ZipResult ZipReader::CacheCurrentItem(int index) {
    unzFile unzip = Unzip(m_hUnzip);
    ZipItemInfo item{};

    // The raw name is read whole (up to 65535 bytes), so nothing is cut mid-character. One read
    // of the central record serves every name up to kRawNameGuess bytes; a longer one, which
    // the strip rules may still shorten to a name that fits, is read again.
    unz_file_info64 entry{};
    std::vector<char> raw(kRawNameGuess, '\0');
    if (unzGetCurrentFileInfo64(unzip, &entry, raw.data(), uLong(raw.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK)
        return kZipHeaderMismatch;
    if (entry.size_filename > raw.size()) {
        raw.assign(entry.size_filename, '\0');
        if (unzGetCurrentFileInfo64(unzip, &entry, raw.data(), uLong(raw.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            return kZipHeaderMismatch;
    }
    raw.resize(entry.size_filename);

    // Opening the data raw checks the local header against the central record.
    m_nCurrentItem = index;
    if (unzOpenCurrentFile3(unzip, nullptr, nullptr, 1, nullptr) != UNZ_OK ||
        (entry.compression_method != kCompressionStored &&
         entry.compression_method != kCompressionDeflated)) {
        CloseItemData();
        return kZipHeaderMismatch;
    }
    const int extraSize = unzGetLocalExtrafield(unzip, nullptr, 0);
    std::vector<unsigned char> extra(size_t(std::max(extraSize, 0)));
    const bool extraRead =
        extraSize >= 0 &&
        (extra.empty() ||
         unzGetLocalExtrafield(unzip, extra.data(), unsigned(extra.size())) == extraSize);
    CloseItemData();
    if (!extraRead) return kZipExtraFieldUnreadable;

    const std::wstring text = RawNameToText(raw);
    const std::wstring name = StripName(text);
    if (!IsSafeName(name)) {
        m_refused.insert(index);
        return kZipCannotOpen;
    }
    // Too long to be held: a name that cannot be made, not one refused by design.
    if (name.size() >= size_t(kZipMaxName)) return kZipCannotOpen;

    item.nIndex = index;
    std::copy(name.begin(), name.end(), item.szName);
    item.szName[name.size()] = L'\0';
    // Not every zip writer marks a folder entry in its attributes; its name always says it.
    const bool folder = !text.empty() && IsSeparator(text.back());
    item.dwAttributes = AttributesOf(entry) | (folder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    item.nCompressedSize = ClampSize(entry.compressed_size);
    item.nUncompressedSize = ClampSize(entry.uncompressed_size);

    const FILETIME local =
        ZipDosTimeToFileTime(WORD(entry.dosDate >> 16), WORD(entry.dosDate & 0xFFFF));
    FILETIME utc{};
    if (!IsZero(local) && !LocalFileTimeToFileTime(&local, &utc)) utc = FILETIME{};
    item.ftAccessTime = item.ftCreationTime = item.ftWriteTime = utc;
    ApplyUnixTimes(extra, item);

    m_cachedInfo = item;
    m_bCachedEncrypted = (entry.flag & kFlagEncrypted) != 0;
    m_nCachedIndex = index;
    return kZipOk;
}

ZipResult ZipReader::ExtractItem(int index, const wchar_t* target) {
    CloseItemData();
    if (index < 0 || index >= EntryCount() || !target) return kZipBadArgument;

    // One walk serves the information and the data. Right after GetItem of the same entry the
    // unzip state still stands on it, so the walk takes no step and the cache answers.
    if (const ZipResult walked = WalkTo(index); walked != kZipOk) return walked;
    if (index != m_nCachedIndex) {
        if (const ZipResult read = CacheCurrentItem(index); read != kZipOk) return read;
    }
    const ZipItemInfo info = m_cachedInfo;
    const bool encrypted = m_bCachedEncrypted;

    const CString path = target;
    if (info.dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        CreateDirectoryPath(IsAbsolute(path) ? nullptr : m_szRootDir.GetString(), path);
        return kZipOk;
    }

    int split = path.GetLength();
    while (split > 0 && !IsSeparator(path[split - 1]))
        --split;
    const CString folder = path.Left(split);
    const CString file = path.Mid(split);
    const bool absolute = IsAbsolute(folder);
    const CString output = absolute ? folder + file : m_szRootDir + folder + file;
    if (file.IsEmpty()) return kZipCannotOpen;
    // Entries of one folder follow each other: its folders are made (or found) once for them.
    const CString outputFolder = output.Left(output.GetLength() - file.GetLength());
    if (outputFolder != m_madeFolder) {
        CreateDirectoryPath(absolute ? nullptr : m_szRootDir.GetString(), folder);
        m_madeFolder = outputFolder;
    }

    const ZipResult result = WriteFileItem(index, output, info, encrypted);
    CloseItemData();
    return result;
}

ZipResult ZipReader::WriteFileItem(int index, const CString& output, const ZipItemInfo& info,
                                   bool encrypted) {
    // The part file has a fixed name, so that one a killed process left behind is overwritten
    // by the next extraction of the same entry. Both paths are written as the file calls take
    // them at any length.
    const CString part = LongPathForm(output + kZipPartSuffix);
    const CString target = LongPathForm(output);
    if (part.IsEmpty() || target.IsEmpty()) return kZipCannotOpen;
    // Renamed and, on failure, removed through its own handle: no second open of either path.
    auto create = [&] {
        return CreateFileW(part, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE created = create();
    if (created == INVALID_HANDLE_VALUE) {
        // A leftover that kept the read-only attribute it was given.
        SetFileAttributesW(part, FILE_ATTRIBUTE_NORMAL);
        created = create();
    }
    const UniqueHandle out(created);
    if (!out.IsValid()) return kZipCannotOpen;
    ZipResult result = WriteItemData(index, out.Get(), encrypted);
    if (result == kZipOk && !Rename(out.Get(), target, false)) {
        // A file of that name. A read-only one is never replaced (not every file system refuses
        // it by itself: some let a privileged process rename another file over it); one held
        // open by another program cannot be: either way the old file stays.
        const DWORD existing = GetLastError() == ERROR_ALREADY_EXISTS ? GetFileAttributesW(target)
                                                                      : INVALID_FILE_ATTRIBUTES;
        if (existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_READONLY) ||
            !Rename(out.Get(), target, true))
            result = kZipCannotOpen;
    }
    if (result != kZipOk) {
        FILE_DISPOSITION_INFO remove{TRUE};
        SetFileInformationByHandle(out.Get(), FileDispositionInfo, &remove, sizeof(remove));
        return result;
    }
    // The times, and the attributes the package asks for (none: whatever a leftover had goes).
    FILE_BASIC_INFO basic{};
    basic.CreationTime.QuadPart = LONGLONG(Ticks(info.ftCreationTime));
    basic.LastAccessTime.QuadPart = LONGLONG(Ticks(info.ftAccessTime));
    basic.LastWriteTime.QuadPart = LONGLONG(Ticks(info.ftWriteTime));
    basic.FileAttributes = info.dwAttributes ? info.dwAttributes : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(out.Get(), FileBasicInfo, &basic, sizeof(basic));
    return kZipOk;
}

ZipResult ZipReader::WriteItemData(int index, HANDLE file, bool encrypted) {
    unzFile unzip = Unzip(m_hUnzip);
    m_nCurrentItem = index;
    if (unzOpenCurrentFile3(unzip, nullptr, nullptr, 0, m_pszPassword.get()) != UNZ_OK)
        return kZipCorruptData;
    if (!m_pReadBuffer) {
        m_pReadBuffer.reset(new (std::nothrow) char[kReadBufferSize]);
        if (!m_pReadBuffer) return kZipCorruptData;
    }
    for (;;) {
        // The unzip layer would hand out the still encrypted bytes: refuse them.
        if (encrypted && !m_pszPassword) return kZipEncrypted;
        const int read = unzReadCurrentFile(unzip, m_pReadBuffer.get(), kReadBufferSize);
        if (read < 0) return kZipCorruptData;
        if (read > 0 && !WriteAll(file, m_pReadBuffer.get(), DWORD(read))) return kZipWriteFailed;
        if (unzeof(unzip) == 1) {
            // Data that inflates but fails its checksum is damaged: it is not reported as good.
            m_nCurrentItem = -1;
            return unzCloseCurrentFile(unzip) == UNZ_OK ? kZipOk : kZipCorruptData;
        }
        if (read == 0) return kZipCorruptData;
    }
}

void CreateDirectoryPath(const wchar_t* root, const wchar_t* path) {
    const CString base = root ? root : L"";
    if (root) CreateFolderIfMissing(base);
    const CString text = path ? path : L"";
    if (text.IsEmpty()) return;
    // Every folder before a separator (past the first unit), parent first, then the whole path.
    for (int i = 1; i < text.GetLength(); ++i)
        if (IsSeparator(text[i])) CreateFolderIfMissing(base + text.Left(i));
    CreateFolderIfMissing(base + text);
}

FILETIME ZipDosTimeToFileTime(WORD dosDate, WORD dosTime) {
    SYSTEMTIME calendar{};
    calendar.wYear = WORD((dosDate >> 9) + 1980);
    calendar.wMonth = WORD((dosDate >> 5) & 15);
    calendar.wDay = WORD(dosDate & 31);
    calendar.wHour = WORD(dosTime >> 11);
    calendar.wMinute = WORD((dosTime >> 5) & 63);
    calendar.wSecond = WORD((dosTime & 31) * 2);
    static const WORD kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const WORD year = calendar.wYear;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (calendar.wMonth < 1 || calendar.wMonth > 12 || calendar.wDay < 1 ||
        calendar.wDay > kDaysInMonth[calendar.wMonth - 1] + (calendar.wMonth == 2 && leap) ||
        calendar.wHour > 23 || calendar.wMinute > 59 || calendar.wSecond > 59)
        return FILETIME{};
    FILETIME time{};
    if (!SystemTimeToFileTime(&calendar, &time)) return FILETIME{};
    return time;
}

ZipHandle* OpenZipReader(const wchar_t* path) {
    std::unique_ptr<ZipReader> reader(new (std::nothrow) ZipReader());
    if (!reader) {
        Store(kZipCannotOpen);
        return nullptr;
    }
    if (Store(reader->Open(path)) != kZipOk) return nullptr;
    ZipHandle* handle = new (std::nothrow) ZipHandle{kZipHandleKind, std::move(reader)};
    if (!handle) Store(kZipCannotOpen);
    return handle;
}

namespace {

ZipResult CheckHandle(const ZipHandle* handle) {
    if (!handle) return kZipBadArgument;
    if (handle->nKind != kZipHandleKind) return kZipNotAReader;
    if (!handle->pReader) return kZipBadArgument;
    return kZipOk;
}

}  // namespace

ZipResult GetZipItem(ZipHandle* handle, int index, ZipItemInfo* info) {
    if (const ZipResult checked = CheckHandle(handle); checked != kZipOk) return Store(checked);
    if (!info) return Store(kZipBadArgument);
    return Store(handle->pReader->GetItem(index, *info));
}

ZipResult ExtractZipItem(ZipHandle* handle, int index, const wchar_t* target) {
    if (const ZipResult checked = CheckHandle(handle); checked != kZipOk) return Store(checked);
    return Store(handle->pReader->ExtractItem(index, target));
}

bool IsZipItemRefused(ZipHandle* handle, int index) {
    return CheckHandle(handle) == kZipOk && handle->pReader->IsRefused(index);
}

bool IsZipItemReachable(ZipHandle* handle, int index) {
    return CheckHandle(handle) == kZipOk && handle->pReader->IsReachable(index);
}

ZipResult CloseZipReader(ZipHandle* handle) {
    if (!handle) return Store(kZipBadArgument);
    if (handle->nKind != kZipHandleKind) return Store(kZipNotAReader);
    // The reader closes its entry data and the archive as it goes.
    delete handle;
    return Store(kZipOk);
}
