// The program's own files during a program update, and the test that a downloaded file is a
// program this machine can run before it may take the program's place.
#pragma once

#include "framework/base/CancelSignal.h"
#include "framework/base/Exception.h"
#include "framework/base/String.h"

#include <string_view>

// The names in the program's folder that a program update works with.
namespace program_files {
inline constexpr wchar_t kProgram[] = L"Zandrel.exe";
// The previous program after a swap; the next start removes it.
inline constexpr wchar_t kOldProgram[] = L"Zandrel.old.exe";
// The downloaded program before the swap, whatever the address called it.
inline constexpr wchar_t kNewProgram[] = L"Zandrel.new.exe";
}  // namespace program_files

// What a file's headers make of it.
enum class ProgramImage {
    Runnable,      // a Windows program for x86-64
    NotAnImage,    // no MZ and PE headers: a page, a text, an archive, a file cut short
    Damaged,       // x86-64 program headers that promise more than the file holds, or disagree
    Library,       // an image that is not a program of its own (a DLL)
    OtherMachine,  // a program for another processor or another image format (32-bit among them)
};

// Judges a file of fileSize bytes by its beginning, head: the bytes from its start up to at least
// the end of the section table. Fewer bytes than the PE file header and the optional header's
// magic make NotAnImage. An x86-64 program is Runnable only when it is whole: its section table
// lies within the size of headers, which lies within the file; the section and file alignments
// are powers of two, the first no smaller; every section starts on the section alignment within
// the image size, and every section's raw data lies within the file. Otherwise it is Damaged.
ProgramImage CheckProgramImage(std::string_view head, ULONGLONG fileSize);
// Reads as much of the file as its headers need and judges it; NotAnImage when it cannot be read.
ProgramImage CheckProgramImageFile(const CString& path);

// Why a downloaded program file was refused, in words the user's error box can show.
class CProgramFileException : public CException {
public:
    enum Cause { httpStatus, emptyFile, notAnImage, library, otherMachine, damaged };

    explicit CProgramFileException(int cause, DWORD status = 0)
        : m_cause(cause), m_dwStatus(status) {}
    CString GetErrorMessage() const override;

    int m_cause;
    // The reply's HTTP status, for httpStatus.
    DWORD m_dwStatus;
};

// Downloads the new program from the address into folder\"Zandrel.new.exe", whatever the
// address's last segment says, and keeps it only when it is whole and runnable: the reply was
// 200, its declared length arrived, it is not empty, and CheckProgramImageFile finds a whole
// Runnable program. Anything else raises (CProgramFileException for a refused reply or file, else
// the download's own errors) and leaves no "Zandrel.new.exe" behind, not even one of an earlier
// run. *progress goes from 0 to 1 as the bytes arrive.
void DownloadProgramFile(float* progress, CString url, CString folder,
                         const CancelSignal* cancel = nullptr);
