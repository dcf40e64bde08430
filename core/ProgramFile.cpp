#include "core/ProgramFile.h"

#include "core/Download.h"
#include "core/Settings.h"
#include "framework/base/File.h"
#include "framework/internet/Internet.h"

#include <cstdint>

namespace {

constexpr size_t kDosHeaderSize = 0x40;
constexpr size_t kNewHeaderOffset = 0x3C;  // e_lfanew
// "PE\0\0", the file header (20 bytes) and the optional header's magic.
constexpr size_t kNtHeadersNeeded = 4 + 20 + 2;
constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint16_t kExecutableImage = 0x0002;
constexpr uint16_t kDll = 0x2000;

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
        default:
            return CProgramFileException::notAnImage;
    }
}

}  // namespace

ProgramImage CheckProgramImage(std::string_view head) {
    ULONGLONG offset = 0;
    if (!FindNewHeader(head, &offset) || offset >= head.size()) return ProgramImage::NotAnImage;
    return CheckNtHeaders(head.substr(size_t(offset)));
}

ProgramImage CheckProgramImageFile(const CString& path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary))
        return ProgramImage::NotAnImage;
    try {
        char dosHeader[kDosHeaderSize];
        ULONGLONG offset = 0;
        const UINT read = file.Read(dosHeader, sizeof dosHeader);
        if (!FindNewHeader(std::string_view(dosHeader, read), &offset))
            return ProgramImage::NotAnImage;
        // The PE headers may stand anywhere in the file: read just them.
        if (offset >= file.GetLength()) return ProgramImage::NotAnImage;
        char nt[kNtHeadersNeeded];
        file.Seek(LONGLONG(offset), CFile::begin);
        return CheckNtHeaders(std::string_view(nt, file.Read(nt, sizeof nt)));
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
