/*
 * Builds small PE images byte by byte and checks how CheckProgramImage and CheckProgramImageFile
 * classify them. Runnable is the answer only for an x86-64 PE32+ image marked as a program and not
 * as a DLL; other results are Library, OtherMachine, NotAnImage for files with no PE headers to
 * reach, and Damaged for files cut short or with header fields that contradict each other. Image
 * writes a consistent image, Layout gives its field offsets, and With32 or Put16 patch one field,
 * so each case breaks a single rule.
 */
#include "core/ProgramFile.h"

#include "framework/base/Module.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr uint16_t kX64 = 0x8664, kI386 = 0x014C, kArm64 = 0xAA64;
constexpr uint16_t kPe32 = 0x10B, kPe32Plus = 0x20B;
constexpr uint16_t kProgram = 0x0022, kDll = 0x2022, kNotExecutable = 0x0020;

// Writes little-endian into an existing buffer; the index must already lie within bytes.
void Put16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, uint16_t(value));
    Put16(bytes, at + 2, uint16_t(value >> 16));
}

// Where the fields of Image's headers stand, from the start of the file.
struct Layout {
    size_t pe;
    size_t Optional() const { return pe + 4 + 20; }
    // Section headers are 40 bytes each and follow a 240-byte PE32+ optional header: 112 bytes of
    // fields plus 16 eight-byte directories.
    size_t Section(size_t index) const { return Optional() + 240 + index * 40; }
};

// A whole small image: a DOS header pointing at PE headers at offset, a PE32+ optional header
// with its 16 directories (alignments 0x1000 and 0x200), and two sections of 0x200 bytes of raw
// data each, behind headers of 0x400 bytes (or more, as the offset needs).
std::string Image(uint16_t machine, uint16_t magic, uint16_t characteristics,
                  uint32_t offset = 0x80) {
    const Layout at{offset};
    // The headers end after the second section header and are rounded up to 0x400: for offset
    // 0x80, Section(2) is 0x1D8, which gives 0x400 and a 0x800-byte file.
    const uint32_t headers = (uint32_t(at.Section(2)) + 0x3FF) & ~0x3FFu;
    std::string bytes(headers + 2 * 0x200, '\0');
    bytes[0] = 'M', bytes[1] = 'Z';
    // The DOS header's field at 0x3C holds the offset of the PE signature.
    Put32(bytes, 0x3C, offset);
    bytes.replace(offset, 4, std::string("PE\0\0", 4));
    Put16(bytes, offset + 4, machine);
    Put16(bytes, offset + 4 + 2, 2);
    Put16(bytes, offset + 4 + 16, 240);
    Put16(bytes, offset + 4 + 18, characteristics);
    Put16(bytes, at.Optional(), magic);
    Put32(bytes, at.Optional() + 32, 0x1000);
    Put32(bytes, at.Optional() + 36, 0x200);
    // The first section is placed at the headers rounded up to the 0x1000 section alignment,
    // 0x1000 by default, and the image size covers both sections, 0x3000.
    const uint32_t firstSection = (headers + 0xFFF) & ~0xFFFu;
    Put32(bytes, at.Optional() + 56, firstSection + 2 * 0x1000);
    Put32(bytes, at.Optional() + 60, headers);
    for (uint32_t i = 0; i < 2; ++i) {
        // Each section has a virtual size of 0x180 and sits one 0x1000 page after the last, with
        // its 0x200 raw bytes back to back after the headers, at 0x400 and 0x600 by default.
        Put32(bytes, at.Section(i) + 8, 0x180);
        Put32(bytes, at.Section(i) + 12, firstSection + i * 0x1000);
        Put32(bytes, at.Section(i) + 16, 0x200);
        Put32(bytes, at.Section(i) + 20, headers + i * 0x200);
    }
    return bytes;
}

// The program with a 32-bit field of its headers changed.
std::string With32(std::string image, size_t at, uint32_t value) {
    Put32(image, at, value);
    return image;
}

ProgramImage Check(const std::string& file) { return CheckProgramImage(file, file.size()); }

TEST(ProgramFileTest, OnlyAnX64ProgramIsRunnable) {
    const std::string program = Image(kX64, kPe32Plus, kProgram);
    struct Case {
        const char* what;
        std::string bytes;
        ProgramImage expected;
    };
    // A DLL or program for another machine is OtherMachine, not Library; cutting the file at 0x80
    // leaves the offset at 0x3C pointing at the end of the file.
    const Case cases[] = {
        {"x86-64 program", program, ProgramImage::Runnable},
        {"x86-64 DLL", Image(kX64, kPe32Plus, kDll), ProgramImage::Library},
        {"image not marked executable", Image(kX64, kPe32Plus, kNotExecutable),
         ProgramImage::Library},
        {"32-bit program", Image(kI386, kPe32, kProgram), ProgramImage::OtherMachine},
        {"32-bit DLL", Image(kI386, kPe32, kDll), ProgramImage::OtherMachine},
        {"x86-64 machine, 32-bit optional header", Image(kX64, kPe32, kProgram),
         ProgramImage::OtherMachine},
        {"ARM64 program", Image(kArm64, kPe32Plus, kProgram), ProgramImage::OtherMachine},
        {"an error page", "<html><body>404 Not Found</body></html>", ProgramImage::NotAnImage},
        {"empty", "", ProgramImage::NotAnImage},
        {"MZ alone", "MZ", ProgramImage::NotAnImage},
        {"cut inside the PE headers", program.substr(0, 0x80 + 10), ProgramImage::NotAnImage},
        {"PE headers past the end", Image(kX64, kPe32Plus, kProgram).substr(0, 0x80),
         ProgramImage::NotAnImage},
        {"no PE signature", std::string(program).replace(0x80, 2, "NE"), ProgramImage::NotAnImage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Check(c.bytes), c.expected) << c.what;
    }
}

TEST(ProgramFileTest, AProgramIsRunnableOnlyWhenWholeAndItsHeadersAgree) {
    const std::string program = Image(kX64, kPe32Plus, kProgram);
    const Layout at{0x80};
    const size_t optional = at.Optional();
    const uint32_t headers = 0x400;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case breaks one rule of the otherwise Runnable program: an image size of 0x200 falls
    // below the 0x400 of headers, a section at 0x2800 is off the 0x1000 alignment, a virtual size
    // of 0x2000 ends the second section at 0x4000, past the 0x3000 image, and a raw size of
    // 0xFFFFFFFF added to its offset of 0x600 overflows 32 bits.
    const Case damaged[] = {
        {"the last section's data cut short", program.substr(0, program.size() - 1)},
        {"cut inside the section table", program.substr(0, at.Section(1) + 20)},
        {"cut after the headers", program.substr(0, headers)},
        {"no sections",
         [&] {
             std::string image = program;
             Put16(image, 0x80 + 4 + 2, 0);
             return image;
         }()},
        {"an optional header too small for its fields",
         [&] {
             std::string image = program;
             Put16(image, 0x80 + 4 + 16, 100);
             return image;
         }()},
        {"a section table past the size of headers", With32(program, optional + 60, 0x100)},
        {"a size of headers past the file", With32(program, optional + 60, 0x10000)},
        {"a size of headers past the image", With32(program, optional + 56, 0x200)},
        {"a section alignment below the file alignment", With32(program, optional + 32, 0x100)},
        {"a section alignment that is no power of two", With32(program, optional + 32, 0x1800)},
        {"a file alignment of 0", With32(program, optional + 36, 0)},
        {"a section off the section alignment", With32(program, at.Section(1) + 12, 0x2800)},
        {"a section inside the headers", With32(program, at.Section(0) + 12, 0)},
        {"a section past the image", With32(program, at.Section(1) + 8, 0x2000)},
        {"a section's data past the end", With32(program, at.Section(1) + 20, 0x10000)},
        {"a section's data overflowing", With32(program, at.Section(1) + 16, 0xFFFFFFFF)},
    };
    EXPECT_EQ(Check(program), ProgramImage::Runnable);
    for (const Case& c : damaged) {
        EXPECT_EQ(Check(c.bytes), ProgramImage::Damaged) << c.what;
    }
    // Data that no section claims may follow; a section without raw data stands anywhere.
    EXPECT_EQ(Check(program + "appended"), ProgramImage::Runnable);
    // With no raw data, the second section's file offset of 0xFFFFFF is not checked against the
    // file.
    EXPECT_EQ(Check(With32(With32(program, at.Section(1) + 16, 0), at.Section(1) + 20, 0xFFFFFF)),
              ProgramImage::Runnable);
}

TEST(ProgramFileTest, AFileIsJudgedByItsHeadersWhereverTheyStand) {
    TempFolder folder{L"image"};
    // This test program itself, and its first 64 KB: headers that promise more than that.
    EXPECT_EQ(CheckProgramImageFile(AfxGetModuleFileName()), ProgramImage::Runnable);
    const std::string self = ReadBytes(AfxGetModuleFileName());
    // The test binary must be larger than 64 KB, or cutting it to 0x10000 bytes would leave it
    // whole.
    ASSERT_GT(self.size(), 0x10000u);
    WriteBytes(folder / L"cut.exe", self.substr(0, 0x10000));
    EXPECT_EQ(CheckProgramImageFile(folder / L"cut.exe"), ProgramImage::Damaged);
    // Headers far into the file, beyond any first block a reader might take.
    WriteBytes(folder / L"far.exe", Image(kX64, kPe32Plus, kProgram, 0x30000));
    // At offset 0x30000 the headers sit 192 KB into the file, and the file check still finds them.
    EXPECT_EQ(CheckProgramImageFile(folder / L"far.exe"), ProgramImage::Runnable);
    WriteBytes(folder / L"far.dll", Image(kX64, kPe32Plus, kDll, 0x30000));
    EXPECT_EQ(CheckProgramImageFile(folder / L"far.dll"), ProgramImage::Library);
    EXPECT_EQ(CheckProgramImageFile(folder / L"missing.exe"), ProgramImage::NotAnImage);
}

}  // namespace
