#include "core/ProgramFile.h"

#include "core/Download.h"
#include "core/Settings.h"
#include "framework/base/File.h"
#include "framework/internet/Internet.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr size_t kDosHeaderSize = 0x40;
constexpr size_t kNewHeaderOffset = 0x3C;  // e_lfanew
// "PE\0\0", the file header (20 bytes) and the optional header's magic.
constexpr size_t kNtHeadersNeeded = 4 + 20 + 2;
constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint16_t kExecutableImage = 0x0002;
constexpr uint16_t kDll = 0x2000;
// Offsets from "PE\0\0": the file header, then the optional header.
constexpr size_t kSectionCountAt = 4 + 2;
constexpr size_t kOptionalSizeAt = 4 + 16;
constexpr size_t kOptionalHeader = 4 + 20;
// Offsets in the PE32+ optional header, and the size of its fixed part (up to the directory
// count).
constexpr size_t kSectionAlignmentAt = 32;
constexpr size_t kFileAlignmentAt = 36;
constexpr size_t kImageSizeAt = 56;
constexpr size_t kHeadersSizeAt = 60;
constexpr size_t kOptionalFixedSize = 112;
constexpr size_t kSectionHeaderSize = 40;
// A program's headers take a few KB: a file whose section table reaches past this is damaged.
constexpr ULONGLONG kHeadLimit = 1 << 20;

uint16_t Word(std::string_view bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

uint32_t Dword(std::string_view bytes, size_t at) {
    return uint32_t(Word(bytes, at)) | uint32_t(Word(bytes, at + 2)) << 16;
}

// Whether the DOS header is there; then *offset is where the PE headers start.
bool FindNewHeader(std::string_view dosHeader, ULONGLONG* offset) {
    if (dosHeader.size() < kDosHeaderSize || dosHeader.substr(0, 2) != "MZ") return false;
    *offset = Dword(dosHeader, kNewHeaderOffset);
    return true;
}

// Judges the PE signature, the file header and the optional header's magic.
ProgramImage CheckNtHeaders(std::string_view nt) {
    if (nt.size() < kNtHeadersNeeded || nt.substr(0, 4) != std::string_view("PE\0\0", 4))
        return ProgramImage::NotAnImage;
    const uint16_t machine = Word(nt, 4);
    const uint16_t characteristics = Word(nt, 4 + 18);
    const uint16_t magic = Word(nt, 4 + 20);
    if (machine != kMachineX64 || magic != kMagicPe32Plus) return ProgramImage::OtherMachine;
    if ((characteristics & kDll) || !(characteristics & kExecutableImage))
        return ProgramImage::Library;
    return ProgramImage::Runnable;
}

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Whether the headers of an x86-64 program that start at ntOffset, nt holding them up to the
// end of the head, describe an image that lies whole within a file of fileSize bytes. A program
// cut short keeps headers that promise more than the file holds.
bool IsWholeImage(std::string_view nt, ULONGLONG ntOffset, ULONGLONG fileSize) {
    const size_t sections = Word(nt, kSectionCountAt);
    const size_t optionalSize = Word(nt, kOptionalSizeAt);
    if (sections == 0 || optionalSize < kOptionalFixedSize) return false;
    const size_t table = kOptionalHeader + optionalSize;
    const size_t tableEnd = table + sections * kSectionHeaderSize;
    if (nt.size() < tableEnd) return false;

    const uint32_t sectionAlignment = Dword(nt, kOptionalHeader + kSectionAlignmentAt);
    const uint32_t fileAlignment = Dword(nt, kOptionalHeader + kFileAlignmentAt);
    const ULONGLONG imageSize = Dword(nt, kOptionalHeader + kImageSizeAt);
    const ULONGLONG headersSize = Dword(nt, kOptionalHeader + kHeadersSizeAt);
    if (!IsPowerOfTwo(sectionAlignment) || !IsPowerOfTwo(fileAlignment) ||
        fileAlignment > sectionAlignment)
        return false;
    if (ntOffset + tableEnd > headersSize || headersSize > fileSize || headersSize > imageSize)
        return false;
    for (size_t at = table; at < tableEnd; at += kSectionHeaderSize) {
        const ULONGLONG virtualSize = Dword(nt, at + 8);
        const ULONGLONG address = Dword(nt, at + 12);
        const ULONGLONG rawSize = Dword(nt, at + 16);
        const ULONGLONG rawAt = Dword(nt, at + 20);
        if (address % sectionAlignment != 0 || address < headersSize ||
            address + virtualSize > imageSize)
            return false;
        if (rawSize != 0 && rawAt + rawSize > fileSize) return false;
    }
    return true;
}

// Why a downloaded file that is not a Runnable program is refused.
int RefusalCause(ProgramImage image, const CString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path, GetFileExInfoStandard, &data) && data.nFileSizeLow == 0 &&
        data.nFileSizeHigh == 0)
        return CProgramFileException::emptyFile;
    switch (image) {
        case ProgramImage::Library:
            return CProgramFileException::library;
        case ProgramImage::OtherMachine:
            return CProgramFileException::otherMachine;
        case ProgramImage::Damaged:
            return CProgramFileException::damaged;
        default:
            return CProgramFileException::notAnImage;
    }
}

}  // namespace

ProgramImage CheckProgramImage(std::string_view head, ULONGLONG fileSize) {
    ULONGLONG offset = 0;
    if (!FindNewHeader(head, &offset) || offset >= head.size()) return ProgramImage::NotAnImage;
    const std::string_view nt = head.substr(size_t(offset));
    const ProgramImage image = CheckNtHeaders(nt);
    if (image != ProgramImage::Runnable) return image;
    return IsWholeImage(nt, offset, fileSize) ? ProgramImage::Runnable : ProgramImage::Damaged;
}

ProgramImage CheckProgramImageFile(const CString& path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary))
        return ProgramImage::NotAnImage;
    try {
        // The headers may stand anywhere in their first block; the sections' data is judged by
        // the file's size alone.
        const ULONGLONG size = file.GetLength();
        std::string head(size_t(std::min(size, kHeadLimit)), '\0');
        size_t read = 0;
        while (read < head.size()) {
            const UINT got = file.Read(head.data() + read, UINT(head.size() - read));
            if (got == 0) break;
            read += got;
        }
        head.resize(read);
        return CheckProgramImage(head, size);
    } catch (const CFileException&) {
        return ProgramImage::NotAnImage;
    }
}

CString CProgramFileException::GetErrorMessage() const {
    CString text;
    switch (m_cause) {
        case httpStatus:
            text.Format(L"服务器没有给出程序文件（HTTP 状态 %lu）。", m_dwStatus);
            break;
        case emptyFile:
            text = L"下载的程序文件是空的。";
            break;
        case library:
            text = L"下载的文件不是可以运行的程序。";
            break;
        case otherMachine:
            text = L"下载的程序不能在这台电脑上运行（需要 64 位 x86 程序）。";
            break;
        case damaged:
            text = L"下载的程序文件不完整或已损坏。";
            break;
        default:
            text = L"下载的文件不是 Windows 程序。";
            break;
    }
    return text;
}

void DownloadProgramFile(float* progress, CString url, CString folder, const CancelSignal* cancel) {
    const CString path = PathInFolder(folder, program_files::kNewProgram);
    try {
        DownloadFileTo(path, progress, url, cancel, [](CHttpFile& reply) {
            // An error page with a length is a whole body too; only 200 brings the program.
            CString status;
            reply.QueryInfo(HTTP_QUERY_STATUS_CODE, status);
            if (status != L"200")
                throw CProgramFileException(CProgramFileException::httpStatus,
                                            wcstoul(status, nullptr, 10));
        });
        // The file is closed now, whole as declared; what it holds decides.
        const ProgramImage image = CheckProgramImageFile(path);
        if (image == ProgramImage::Runnable) return;
        throw CProgramFileException(RefusalCause(image, path));
    } catch (...) {
        DeleteFileW(path);
        throw;
    }
}
