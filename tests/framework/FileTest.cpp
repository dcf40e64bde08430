/*
 * Tests CFile and CStdioFile on real files in a TempFolder: reading lines in text mode, and the
 * cause, platform code, full path and message carried by CFileException when an open, a rename or
 * a write fails. Each test makes its own folder, so the tests share no files.
 */
#include "framework/base/File.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

TEST(CStdioFileTest, TextModeReadsLinesByteForByte) {
    TempFolder folder;
    const CString path = folder / L"lines.txt";
    // 11 bytes: "a\r\n", then "b", byte 0xE9 and "\n", then a lone "\n", then "last" with no line
    // end. CRLF and LF both end a line, 0xE9 reads as U+00E9, and the unterminated last line is
    // still returned.
    WriteBytes(path, std::string("a\r\nb\xE9\n\nlast", 11));

    CStdioFile file(path, CFile::modeRead | CFile::typeText);
    CString line;
    std::vector<CString> lines;
    while (file.ReadString(line))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], L"a");
    EXPECT_EQ(lines[1], L"b\u00E9");
    EXPECT_EQ(lines[2], L"");
    EXPECT_EQ(lines[3], L"last");
}

TEST(CFileTest, OpenFailureCarriesCauseAndFullPath) {
    TempFolder folder;
    const CString missing = folder / L"missing.bin";
    CFileException error;
    CFile file;
    // With an exception object passed in, Open reports failure by returning false and fills the
    // object instead of throwing.
    EXPECT_FALSE(file.Open(missing, CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_strFileName, missing);
    EXPECT_EQ(error.GetErrorMessage(), L"没有找到 " + missing + L"。");
}

TEST(CFileTest, RenameOntoAnExistingNameRaisesAccessDenied) {
    TempFolder folder;
    WriteBytes(folder / L"a.exe", "a");
    WriteBytes(folder / L"b.exe", "b");
    try {
        // Rename throws rather than replacing b.exe, which keeps its content.
        CFile::Rename(folder / L"a.exe", folder / L"b.exe");
        FAIL() << "rename replaced an existing file";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::accessDenied);
        EXPECT_EQ(error.GetErrorMessage(), L"拒绝访问 " + (folder / L"a.exe") + L"。");
    }
    EXPECT_EQ(ReadBytes(folder / L"b.exe"), "b");
}

TEST(CStdioFileTest, WriteAndCloseErrorsKeepThePlatformsCode) {
    // A device that takes no bytes: every write the stream passes on fails as on a full disk.
    const CString full = L"Z:\\dev\\full";
    const struct {
        const char* name;
        UINT bytes;  // more than the stream's buffer fails in Write, fewer at Close
    } rows[] = {{"write", 0x10000}, {"close", 2}};
    const std::string data(0x10000, 'x');
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CStdioFile file;
        ASSERT_TRUE(file.Open(full, CFile::modeWrite | CFile::shareDenyNone | CFile::typeBinary));
        try {
            // The write or the close throws, whichever first flushes bytes to the device; reaching
            // FAIL means neither did.
            file.Write(data.data(), row.bytes);
            file.Close();
            FAIL() << "nothing failed";
        } catch (const CFileException& error) {
            // The platform code survives in m_lOsError, and m_cause maps it to diskFull.
            EXPECT_EQ(error.m_lOsError, LONG(ERROR_DISK_FULL));
            EXPECT_EQ(error.m_cause, CFileException::diskFull);
            EXPECT_EQ(error.GetErrorMessage(), L"写入 " + full + L" 时磁盘已满。");
        }
    }
}
