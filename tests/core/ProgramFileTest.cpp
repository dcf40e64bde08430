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

void Put16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

// The headers of an image: a DOS header pointing at PE headers at offset.
std::string Image(uint16_t machine, uint16_t magic, uint16_t characteristics,
                  uint32_t offset = 0x80) {
    std::string bytes(offset + 4 + 20 + 2 + 32, '\0');
    bytes[0] = 'M', bytes[1] = 'Z';
    Put16(bytes, 0x3C, uint16_t(offset));
    Put16(bytes, 0x3E, uint16_t(offset >> 16));
    bytes.replace(offset, 4, std::string("PE\0\0", 4));
    Put16(bytes, offset + 4, machine);
    Put16(bytes, offset + 4 + 18, characteristics);
    Put16(bytes, offset + 4 + 20, magic);
    return bytes;
}

TEST(ProgramFileTest, OnlyAnX64ProgramIsRunnable) {
    const std::string program = Image(kX64, kPe32Plus, kProgram);
    struct Case {
        const char* what;
        std::string bytes;
        ProgramImage expected;
    };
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
        EXPECT_EQ(CheckProgramImage(c.bytes), c.expected) << c.what;
    }
}

TEST(ProgramFileTest, AFileIsJudgedByItsHeadersWhereverTheyStand) {
    TempFolder folder{L"image"};
    // This test program itself.
    EXPECT_EQ(CheckProgramImageFile(AfxGetModuleFileName()), ProgramImage::Runnable);
    // Headers far into the file, beyond any first block a reader might take.
    WriteBytes(folder / L"far.exe", Image(kX64, kPe32Plus, kProgram, 0x30000));
    EXPECT_EQ(CheckProgramImageFile(folder / L"far.exe"), ProgramImage::Runnable);
    WriteBytes(folder / L"far.dll", Image(kX64, kPe32Plus, kDll, 0x30000));
    EXPECT_EQ(CheckProgramImageFile(folder / L"far.dll"), ProgramImage::Library);
    EXPECT_EQ(CheckProgramImageFile(folder / L"missing.exe"), ProgramImage::NotAnImage);
}

}  // namespace
