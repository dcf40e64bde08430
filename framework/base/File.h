// The class library's files: CFile over a Win32 handle, CStdioFile over the run-time library's
// streams (text mode included), and CFileException.
#pragma once

#include "framework/base/Exception.h"
#include "framework/base/String.h"

#include <cstdio>

class CFileException : public CException {
public:
    enum Cause {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException(int cause = none, LONG osError = -1, const CString& fileName = CString())
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    // The cause that a Win32 error code stands for.
    static int OsErrorToException(LONG osError);
    // Raises the error for a Win32 error code and the file it concerns.
    [[noreturn]] static void ThrowOsError(LONG osError, const CString& fileName = CString());

    // The cause's text with "%1" replaced by the file's full path.
    CString GetErrorMessage() const override;

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    // Opens the file or raises CFileException.
    CFile(LPCWSTR fileName, UINT openFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Answers FALSE on failure and fills *error when given.
    virtual BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    virtual ULONGLONG GetLength() const;
    virtual void Flush();
    // Closes the file; raises CFileException when the platform refuses.
    virtual void Close();
    // Closes the file without raising anything.
    virtual void Abort();

    CString GetFilePath() const { return m_strFileName; }
    CString GetFileName() const;
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }

    // Renames without replacing an existing file; raises CFileException for oldName.
    static void Rename(LPCWSTR oldName, LPCWSTR newName);
    static void Remove(LPCWSTR fileName);

    HANDLE m_hFile = INVALID_HANDLE_VALUE;

protected:
    CString m_strFileName;
};

class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(LPCWSTR fileName, UINT openFlags);
    ~CStdioFile() override;

    BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    // Reads one line without its line feed. The file is 8-bit text as the run-time library's
    // stream gives it (in text mode a CR LF pair is one line feed); each byte becomes the
    // UTF-16 code unit of the same value. Answers FALSE at the end of the file.
    BOOL ReadString(CString& line);
    // Writes the text's low bytes, the counterpart of ReadString.
    void WriteString(LPCWSTR text);

    FILE* m_pStream = nullptr;
};
