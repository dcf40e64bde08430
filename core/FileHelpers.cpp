#include "core/FileHelpers.h"

#include "core/Settings.h"
#include "framework/base/File.h"

bool IsFileInAppDir(CString name) { return FileExists(PathInAppDir(name)); }

bool FileExists(CString path) {
    if (path.GetLength() >= MAX_PATH) return false;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(path, &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

bool IsFolder(const CString& path) {
    const DWORD attributes = GetFileAttributesW(LongPathForm(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

CString LongPathForm(const CString& path, int longest) {
    if (path.GetLength() <= longest) return path;
    // The long form is taken as it stands: "/" is no separator in it and nothing is collapsed
    // or resolved, so it is built from the full path, which is all of that already.
    const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0) return CString();
    CString full;
    const DWORD length =
        GetFullPathNameW(path, needed, full.GetBufferSetLength(int(needed)), nullptr);
    full.ReleaseBuffer(length < needed ? int(length) : 0);
    if (full.IsEmpty()) return CString();
    if (full.Left(4) == L"\\\\?\\" || full.Left(4) == L"\\\\.\\") return full;
    if (full.Left(2) == L"\\\\") return L"\\\\?\\UNC\\" + full.Mid(2);
    return L"\\\\?\\" + full;
}

bool WriteUnicodeTextFile(CString text, CString path) {
    CStdioFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return false;
    try {
        static const unsigned char kByteOrderMark[] = {0xFF, 0xFE};
        file.Write(kByteOrderMark, sizeof(kByteOrderMark));
        // wchar_t is UTF-16LE on this platform: the code units go out as they stand.
        file.Write(text.GetString(), UINT(text.GetLength() * sizeof(wchar_t)));
        file.Close();
        return true;
    } catch (const CFileException& e) {
        file.Abort();
        DeleteFileW(path);
        // The caller reports why the write failed, not what the clean-up left behind.
        SetLastError(DWORD(e.m_lOsError));
        return false;
    }
}

CString ReadTextFile(CString path) {
    // Read access only: a read-only file reads like any other.
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareExclusive | CFile::typeText))
        return CString();
    CString text;
    CString line;
    try {
        while (file.ReadString(line)) {
            text += line;
            text += L'\n';
        }
    } catch (const CFileException&) {
        // A read error ends the text where it stands.
    }
    return text;
}

void DeleteFilesInFolder(CString folder) {
    // No folder is no folder: "\*.*" would empty the root of the current drive.
    if (folder.IsEmpty()) return;
    CString prefix = folder;
    if (prefix[prefix.GetLength() - 1] != L'\\') prefix += L'\\';
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(prefix + L"*.*", &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;  // ".", ".." and folders
        DeleteFileW(prefix + entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}
