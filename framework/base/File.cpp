/*
 * Wraps Win32 file handles and run-time library streams behind CFile and CStdioFile, and turns
 * each failure into a CFileException. CFile::Open maps the open flags onto CreateFileW and keeps
 * the full path for error reports. CStdioFile::Open first opens through CFile, then hands the
 * handle to a run-time descriptor and stream; from then on the stream owns the handle, and
 * teardown only clears m_hFile. A failed stream call takes its platform code from _doserrno or
 * errno, so the report can name a real cause. GetErrorMessage picks the cause's text from a table
 * and puts the path into it.
 */
#include "framework/base/File.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

struct CauseText {
    int cause;
    const wchar_t* text;
};

// The texts of the standard error box, "%1" standing for the file's full path.
const CauseText kCauseTexts[] = {
    {CFileException::none, L"访问 %1 时发生了未知错误。"},
    {CFileException::genericException, L"访问 %1 时发生了未知错误。"},
    {CFileException::fileNotFound, L"没有找到 %1。"},
    {CFileException::badPath, L"%1 包含错误的路径。"},
    {CFileException::tooManyOpenFiles, L"由于打开的文件太多，无法打开 %1。"},
    {CFileException::accessDenied, L"拒绝访问 %1。"},
    {CFileException::invalidFile, L"试图使用无效的文件句柄访问 %1。"},
    {CFileException::removeCurrentDir, L"无法删除 %1，因为它是当前目录。"},
    {CFileException::directoryFull, L"由于目录已满，无法创建 %1。"},
    {CFileException::badSeek, L"在 %1 上查找失败。"},
    {CFileException::hardIO, L"访问 %1 时遇到了硬件 I/O 错误。"},
    {CFileException::sharingViolation, L"访问 %1 时遇到了共享冲突。"},
    {CFileException::lockViolation, L"访问 %1 时遇到了锁定冲突。"},
    {CFileException::diskFull, L"写入 %1 时磁盘已满。"},
    {CFileException::endOfFile, L"试图越过 %1 的结尾进行访问。"},
};

// The run-time library notes the platform's error of a failed stream call in _doserrno, and
// only errno when the call failed before it reached the platform.
void ClearStreamError() {
    // Both are cleared before each stream call, so a code left by an earlier call is not taken for
    // this one's.
    _doserrno = 0;
    errno = 0;
}

// Answers -1 when neither holds a code it knows; e.g. errno ENOSPC with _doserrno 0 gives
// ERROR_DISK_FULL.
LONG StreamOsError() {
    if (_doserrno != 0) return LONG(_doserrno);
    switch (errno) {
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EACCES:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        default:
            return -1;
    }
}

// Raises a failed stream call's error with the platform's code, so that the report names the
// real cause; the given cause only when the code is not known.
[[noreturn]] void ThrowStreamError(LONG osError, int cause, const CString& fileName) {
    // -1 means no platform code: the given cause is kept and m_lOsError stays -1.
    if (osError == -1) throw CFileException(cause, -1, fileName);
    CFileException::ThrowOsError(osError, fileName);
}

// Falls back to the name as given when the call fails or the full path does not fit in MAX_PATH
// characters.
CString FullPath(LPCWSTR fileName) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetFullPathNameW(fileName, MAX_PATH, buffer, nullptr);
    if (length == 0 || length >= MAX_PATH) return CString(fileName);
    return CString(buffer, int(length));
}

}  // namespace

// Codes not listed become genericException; e.g. ERROR_ALREADY_EXISTS is reported as accessDenied.
int CFileException::OsErrorToException(LONG osError) {
    switch (osError) {
        case NO_ERROR:
            return none;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
            return badPath;
        case ERROR_TOO_MANY_OPEN_FILES:
            return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_CANNOT_MAKE:
            return accessDenied;
        case ERROR_INVALID_HANDLE:
            return invalidFile;
        case ERROR_CURRENT_DIRECTORY:
            return removeCurrentDir;
        case ERROR_NO_MORE_FILES:
            return directoryFull;
        case ERROR_SEEK:
        case ERROR_NEGATIVE_SEEK:
            return badSeek;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
            return hardIO;
        case ERROR_SHARING_VIOLATION:
        case ERROR_SHARING_BUFFER_EXCEEDED:
            return sharingViolation;
        case ERROR_LOCK_VIOLATION:
            return lockViolation;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return diskFull;
        case ERROR_HANDLE_EOF:
            return endOfFile;
        default:
            return genericException;
    }
}

void CFileException::ThrowOsError(LONG osError, const CString& fileName) {
    throw CFileException(OsErrorToException(osError), osError, fileName);
}

CString CFileException::GetErrorMessage() const {
    // Starts from the first entry's text, so a cause missing from the table still gets a message;
    // an empty path is shown as a fixed placeholder.
    CString text = kCauseTexts[0].text;
    for (const CauseText& entry : kCauseTexts) {
        if (entry.cause == m_cause) text = entry.text;
    }
    text.Replace(L"%1", m_strFileName.IsEmpty() ? L"未知" : m_strFileName.GetString());
    return text;
}

CFile::CFile(LPCWSTR fileName, UINT openFlags) {
    CFileException error;
    // Open fills error on failure, so the thrown exception carries the cause, the code and the
    // path.
    if (!Open(fileName, openFlags, &error)) throw error;
}

// Abort rather than Close, so destruction never throws; a failed close goes unreported.
CFile::~CFile() { Abort(); }

BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
    // Any file already open is closed first, and the full path is recorded even when the open
    // fails, so that the error names it.
    Abort();
    m_strFileName = FullPath(fileName);

    DWORD access = 0;
    // The low two bits choose the access; the unused value 3 opens for reading.
    switch (openFlags & 3) {
        case modeRead:
            access = GENERIC_READ;
            break;
        case modeWrite:
            access = GENERIC_WRITE;
            break;
        case modeReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            access = GENERIC_READ;
            break;
    }

    DWORD share = 0;  // shareCompat and shareExclusive share nothing
    // Values 0x50 to 0x70 under this mask also share nothing.
    switch (openFlags & 0x70) {
        case shareDenyWrite:
            share = FILE_SHARE_READ;
            break;
        case shareDenyRead:
            share = FILE_SHARE_WRITE;
            break;
        case shareDenyNone:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        default:
            break;
    }

    // Without modeCreate the file must exist; with it, modeNoTruncate keeps an existing file's
    // contents, and otherwise the file is made or emptied.
    DWORD disposition = OPEN_EXISTING;
    if (openFlags & modeCreate)
        disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    // The handle is inheritable by child processes unless modeNoInherit is given.
    SECURITY_ATTRIBUTES security{sizeof(security), nullptr,
                                 (openFlags & modeNoInherit) ? FALSE : TRUE};
    const HANDLE file = CreateFileW(fileName, access, share, &security, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // On failure m_hFile stays invalid, as Abort left it.
    if (file == INVALID_HANDLE_VALUE) {
        const LONG osError = LONG(GetLastError());
        if (error)
            *error =
                CFileException(CFileException::OsErrorToException(osError), osError, m_strFileName);
        return FALSE;
    }
    m_hFile = file;
    return TRUE;
}

// At the end of the file ReadFile succeeds, so a short count, or 0, is no error.
UINT CFile::Read(void* buffer, UINT count) {
    if (count == 0) return 0;
    DWORD read = 0;
    if (!ReadFile(m_hFile, buffer, count, &read, nullptr)) {
        CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
    }
    return read;
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr)) {
        CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
    }
    // A write that succeeds but takes fewer bytes than asked is reported as a full disk, with no
    // platform code.
    if (written != count) throw CFileException(CFileException::diskFull, -1, m_strFileName);
}

// from is passed straight through: begin, current and end equal FILE_BEGIN, FILE_CURRENT and
// FILE_END; answers the new position from the start.
ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(m_hFile, distance, &position, from)) {
        CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
    }
    return ULONGLONG(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_hFile, &size)) {
        CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
    }
    return ULONGLONG(size.QuadPart);
}

void CFile::Flush() {
    // On a closed file this does nothing.
    if (IsOpen() && !FlushFileBuffers(m_hFile)) {
        CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
    }
}

void CFile::Close() {
    if (!IsOpen()) return;
    const HANDLE file = m_hFile;
    // Cleared before CloseHandle, so that a failed close, which throws, leaves no handle for Abort
    // or the destructor to close again.
    m_hFile = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
}

void CFile::Abort() {
    // Never throws; CloseHandle's result is ignored.
    if (IsOpen()) CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

CString CFile::GetFileName() const {
    // E.g. C:\a\b.txt: the last backslash is at 4, and Mid(5) gives b.txt.
    const int slash = std::max(m_strFileName.ReverseFind(L'\\'), m_strFileName.ReverseFind(L'/'));
    return m_strFileName.Mid(slash + 1);
}

void CFile::Rename(LPCWSTR oldName, LPCWSTR newName) {
    if (!MoveFileW(oldName, newName)) {
        // Only the error's text uses the full path; the move itself takes the names as given.
        CFileException::ThrowOsError(LONG(GetLastError()), FullPath(oldName));
    }
}

void CFile::Remove(LPCWSTR fileName) {
    if (!DeleteFileW(fileName)) {
        // As in Rename, only the error's text uses the full path.
        CFileException::ThrowOsError(LONG(GetLastError()), FullPath(fileName));
    }
}

CStdioFile::CStdioFile(LPCWSTR fileName, UINT openFlags) {
    CFileException error;
    // Inside this constructor Open is CStdioFile's own, so a stream is made too.
    if (!Open(fileName, openFlags, &error)) throw error;
}

// A destructor's virtual call reaches only its own class's override, so this class must close its
// stream itself; CFile's destructor then finds m_hFile already cleared.
CStdioFile::~CStdioFile() { Abort(); }

BOOL CStdioFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
    Abort();
    // The text and binary flags are dropped before CFile::Open, whose switches do not look at
    // them.
    if (!CFile::Open(fileName, openFlags & ~UINT(typeText | typeBinary), error)) return FALSE;

    // The stream's mode follows the access asked for; text mode unless binary is asked for.
    const bool binary = (openFlags & typeBinary) != 0;
    std::string mode;
    int descriptorFlags = binary ? _O_BINARY : _O_TEXT;
    // E.g. modeReadWrite | modeCreate | modeNoTruncate gives "a+", then "a+t" in text mode;
    // read-write without modeCreate gives "r+".
    if ((openFlags & 3) == modeReadWrite) {
        mode = (openFlags & modeCreate) ? ((openFlags & modeNoTruncate) ? "a+" : "w+") : "r+";
    } else if ((openFlags & 3) == modeWrite) {
        mode = (openFlags & modeNoTruncate) ? "a" : "w";
        descriptorFlags |= (openFlags & modeNoTruncate) ? _O_APPEND : 0;
    } else {
        mode = "r";
        descriptorFlags |= _O_RDONLY;
    }
    mode += binary ? "b" : "t";

    // The descriptor takes over m_hFile: from here on, closing the descriptor or the stream closes
    // the handle.
    const int descriptor = _open_osfhandle(intptr_t(m_hFile), descriptorFlags);
    FILE* stream = descriptor == -1 ? nullptr : _fdopen(descriptor, mode.c_str());
    if (!stream) {
        // Closing the descriptor frees the handle, so m_hFile is cleared before CFile::Abort to
        // keep it from being closed twice. The failure is reported as too many open files, with no
        // platform code.
        if (descriptor != -1) {
            _close(descriptor);  // also closes the handle
            m_hFile = INVALID_HANDLE_VALUE;
        }
        CFile::Abort();
        if (error) *error = CFileException(CFileException::tooManyOpenFiles, -1, m_strFileName);
        return FALSE;
    }
    m_pStream = stream;
    return TRUE;
}

UINT CStdioFile::Read(void* buffer, UINT count) {
    if (count == 0) return 0;
    const size_t read = fread(buffer, 1, count, m_pStream);
    // Only a read of nothing with the error flag set throws; clearing the flag lets later calls
    // start clean.
    if (read == 0 && ferror(m_pStream)) {
        clearerr(m_pStream);
        throw CFileException(CFileException::genericException, -1, m_strFileName);
    }
    return UINT(read);
}

void CStdioFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    ClearStreamError();
    // Items are single bytes, so a short count means a failed write; the platform code names the
    // cause when there is one, else a full disk.
    if (fwrite(buffer, 1, count, m_pStream) != count) {
        clearerr(m_pStream);
        ThrowStreamError(StreamOsError(), CFileException::diskFull, m_strFileName);
    }
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
    static const int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // Origins above end are refused before the table is indexed; e.g. from 3 raises badSeek.
    if (from > end || _fseeki64(m_pStream, offset, kOrigins[from]) != 0) {
        throw CFileException(CFileException::badSeek, -1, m_strFileName);
    }
    return ULONGLONG(_ftelli64(m_pStream));
}

void CStdioFile::Flush() {
    // Without a stream this does nothing.
    if (!m_pStream) return;
    ClearStreamError();
    if (fflush(m_pStream) != 0)
        ThrowStreamError(StreamOsError(), CFileException::diskFull, m_strFileName);
}

void CStdioFile::Close() {
    // Without a stream this is a plain handle, closed by CFile::Close.
    if (!m_pStream) return CFile::Close();
    // The buffered bytes go out on their own first: not every run-time library's close reports
    // a failure to write them.
    ClearStreamError();
    // The flush's code is read before the second clear, so fclose cannot overwrite it.
    const LONG flushError = fflush(m_pStream) == 0 ? 0 : StreamOsError();
    FILE* stream = m_pStream;
    // Both are cleared before fclose, so that a throw below leaves nothing for Abort or the
    // destructor to close again.
    m_pStream = nullptr;
    m_hFile = INVALID_HANDLE_VALUE;  // the stream owns the handle
    ClearStreamError();
    const bool closed = fclose(stream) == 0;
    // A flush failure is reported before a close failure; a flush failing with no known code gives
    // -1, so diskFull is raised.
    if (flushError != 0) ThrowStreamError(flushError, CFileException::diskFull, m_strFileName);
    if (!closed) ThrowStreamError(StreamOsError(), CFileException::diskFull, m_strFileName);
}

void CStdioFile::Abort() {
    if (m_pStream) {
        // fclose also closes the handle, so m_hFile is cleared and CFile::Abort then has nothing
        // to close; errors are ignored.
        fclose(m_pStream);
        m_pStream = nullptr;
        m_hFile = INVALID_HANDLE_VALUE;
    }
    CFile::Abort();
}

BOOL CStdioFile::ReadString(CString& line) {
    line.Empty();
    std::wstring text;
    // The first byte alone decides the end of the file: EOF here without an error answers FALSE
    // with an empty line.
    int ch = fgetc(m_pStream);
    if (ch == EOF) {
        if (ferror(m_pStream)) {
            clearerr(m_pStream);
            throw CFileException(CFileException::genericException, -1, m_strFileName);
        }
        return FALSE;
    }
    // Once a byte is read, EOF ends the line and TRUE is answered; the line feed is consumed but
    // not stored. E.g. a last line "ab" with no line feed answers TRUE with "ab", and the next
    // call FALSE.
    for (; ch != EOF && ch != '\n'; ch = fgetc(m_pStream))
        text += wchar_t(static_cast<unsigned char>(ch));
    line = CString(std::wstring_view(text));
    return TRUE;
}

void CStdioFile::WriteString(LPCWSTR text) {
    // A null text writes nothing.
    if (!text) return;
    std::string bytes;
    // Each UTF-16 unit keeps only its low 8 bits; e.g. U+4E2D becomes byte 0x2D. Errors come from
    // this class's Write.
    for (; *text; ++text)
        bytes += char(*text & 0xFF);
    Write(bytes.data(), UINT(bytes.size()));
}
