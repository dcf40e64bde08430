#include "core/Settings.h"

#include "framework/base/Handle.h"
#include "framework/base/Module.h"

#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// What the profile store takes off either end of a value when it reads it: blanks (0x1A, an old
// end-of-file mark, among them) and quotation marks. Stores differ on which quotation marks
// they take, so every one at either end goes.
bool IsStrippedAroundValue(wchar_t c) {
    return std::iswspace(c) || c == 0x1A || c == L'"' || c == L'\'';
}

}  // namespace

CString FolderOfPath(CString path) {
    const int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Left(slash);
}

CString GetAppDir() { return FolderOfPath(AfxGetModuleFileName()); }

CString PathInFolder(CString folder, CString name) {
    return folder.IsEmpty() ? CString() : folder + L"\\" + name;
}

CString PathInAppDir(CString name) { return PathInFolder(GetAppDir(), name); }

CString GetSettingsPath() { return PathInAppDir(settings::kFileName); }

CString StorableValue(const CString& value) {
    const int length = value.GetLength();
    std::wstring line;
    line.reserve(size_t(length));
    for (int i = 0; i < length; ++i) {
        const wchar_t c = value[i];
        if (c == L'\r' && i + 1 < length && value[i + 1] == L'\n') continue;  // one break
        line += c == L'\r' || c == L'\n' || c == L'\0' ? L' ' : c;
    }
    size_t first = 0;
    size_t end = line.size();
    while (first < end && IsStrippedAroundValue(line[first]))
        ++first;
    while (end > first && IsStrippedAroundValue(line[end - 1]))
        --end;
    return CString(std::wstring_view(line).substr(first, end - first));
}

namespace {

// A settings file larger than this is not one the program wrote: it is not copied.
constexpr LONGLONG kLargestSettingsFile = LONGLONG(64) << 20;

// A file's bytes as they stand, or why there are none.
struct FileBytes {
    enum class State { missing, read, unreadable } state;
    std::string bytes;
};

FileBytes ReadFileBytes(const CString& path) {
    using State = FileBytes::State;
    UniqueHandle file(CreateFileW(path, GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        const DWORD error = GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? State::missing : State::unreadable, {}};
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kLargestSettingsFile)
        return {State::unreadable, {}};
    std::string bytes(size_t(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        (!ReadFile(file.Get(), bytes.data(), DWORD(bytes.size()), &read, nullptr) ||
         read != bytes.size()))
        return {State::unreadable, {}};
    return {State::read, std::move(bytes)};
}

// Writes the bytes over the file's whole content. On a full drive the space for them is there:
// the old file held it before the store cut it.
bool PutBack(const CString& path, const std::string& bytes) {
    UniqueHandle file(
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return false;
    DWORD written = 0;
    return WriteFile(file.Get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
           written == bytes.size() && SetEndOfFile(file.Get());
}

// The text of a settings file as the profile store reads it: UTF-16 or UTF-8 behind its mark,
// otherwise the system's code page.
CString DecodeSettingsText(const std::string& bytes) {
    const auto byte = [&bytes](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    if (bytes.size() >= 2 &&
        ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool bigEndian = byte(0) == 0xFE;
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned first = byte(2 + 2 * i), second = byte(3 + 2 * i);
            text[i] = wchar_t(bigEndian ? first << 8 | second : second << 8 | first);
        }
        return CString(text);
    }
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return MultiByteToWide(bytes.data() + 3, int(bytes.size() - 3), CP_UTF8);
    return MultiByteToWide(bytes.data(), int(bytes.size()), CP_ACP);
}

// Every value of a settings text by "section\nkey" in lower case (the store ignores case), as
// it stands in the file without the blanks around it; the first of equal names, which the store
// reads.
using SettingsEntries = std::map<CString, CString>;

CString EntryName(CString section, CString key) {
    return section.Trim().MakeLower() + L"\n" + key.Trim().MakeLower();
}

SettingsEntries ParseSettingsText(const CString& text) {
    SettingsEntries entries;
    const std::wstring_view all = text.str();
    CString section;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find_first_of(L"\r\n", at);
        if (end == std::wstring_view::npos) end = all.size();
        CString line(all.substr(at, end - at));
        at = end + 1;
        line.Trim();
        if (line.IsEmpty()) continue;
        if (line[0] == L'[') {
            const int close = line.Find(L']');
            section = close < 0 ? line.Mid(1) : line.Mid(1, close - 1);
            continue;
        }
        const int equals = line.Find(L'=');
        if (equals < 0) continue;
        entries.emplace(EntryName(section, line.Left(equals)), line.Mid(equals + 1).Trim());
    }
    return entries;
}

// The entries of a file as read; none for a file that is missing or cannot be read.
SettingsEntries EntriesOf(const FileBytes& file) {
    if (file.state != FileBytes::State::read) return SettingsEntries();
    return ParseSettingsText(DecodeSettingsText(file.bytes));
}

// Whether the file after a write holds the value written and every other value it held before.
bool HoldsWrite(const SettingsEntries& before, const SettingsEntries& after, const CString& written,
                CString value) {
    const auto found = after.find(written);
    if (found == after.end() || found->second != value.Trim()) return false;
    for (const auto& [name, old] : before) {
        if (name == written) continue;
        const auto now = after.find(name);
        if (now == after.end() || now->second != old) return false;
    }
    return true;
}

}  // namespace

bool WriteIniString(CString section, CString key, CString value) {
    // A value is one line: whatever follows a line break would be read back as keys and
    // sections of their own, and no reader could see it as part of the value anyway.
    const int lineBreak = value.FindOneOf(L"\r\n");
    if (lineBreak >= 0) value = value.Left(lineBreak);
    const CString path = GetSettingsPath();
    if (path.IsEmpty()) return false;

    // The profile functions rewrite the whole file: on a full drive they leave it cut, every
    // value after the cut lost, and may still answer success. So the file is kept as it was,
    // checked after the write, and put back when it lacks the new value or any it had. One
    // write at a time: a put-back must not undo another thread's write.
    static std::mutex writeLock;
    const std::lock_guard<std::mutex> guard(writeLock);
    const FileBytes before = ReadFileBytes(path);
    const bool stored = WritePrivateProfileStringW(section, key, value, path) != FALSE;
    const FileBytes after = ReadFileBytes(path);
    // Both files are parsed only for a write that can have held.
    if (stored && after.state == FileBytes::State::read &&
        HoldsWrite(EntriesOf(before), EntriesOf(after), EntryName(section, key), value))
        return true;

    if (before.state == FileBytes::State::read && after.bytes != before.bytes)
        PutBack(path, before.bytes);
    else if (before.state == FileBytes::State::missing)
        DeleteFileW(path);
    return false;
}

int ReadIniString(CString section, CString key, CString& value) {
    const CString path = GetSettingsPath();
    if (path.IsEmpty()) {
        value.Empty();
        return 0;
    }
    constexpr DWORD kBufferSize = settings::kMaxValueLength + 1;
    const DWORD length = GetPrivateProfileStringW(
        section, key, L"", value.GetBufferSetLength(int(kBufferSize)), kBufferSize, path);
    value.ReleaseBuffer(int(length < kBufferSize ? length : kBufferSize - 1));
    return int(length);
}

CString ReadIniStringWhole(CString section, CString key) {
    // The profile store cuts a value to the buffer and answers size - 1 then: grow until the
    // answer leaves room to spare.
    constexpr DWORD kLargestBuffer = DWORD(1) << 24;
    CString value;
    const CString path = GetSettingsPath();
    if (path.IsEmpty()) return value;
    for (DWORD size = settings::kMaxValueLength + 1;; size *= 2) {
        const DWORD length = GetPrivateProfileStringW(
            section, key, L"", value.GetBufferSetLength(int(size)), size, path);
        value.ReleaseBuffer(int(length < size ? length : size - 1));
        if (length + 1 < size || size >= kLargestBuffer) return value;
    }
}
