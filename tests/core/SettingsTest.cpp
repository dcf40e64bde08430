/*
 * Tests the settings helpers. It covers how the program folder and settings path are derived from
 * the running module, and how ReadIniString and WriteIniString treat a missing file, line breaks
 * inside values, long values and the UTF-16 form. It also covers what a write does on a nearly
 * full drive or in a folder that refuses writes. The fixture deletes the settings file before and
 * after each test, so every test starts from no file. Values are checked from a copy under a fresh
 * name with GetPrivateProfileStringW, so the bytes on disk are what is read. The small-drive tests
 * run settings_write_probe.exe under the program's name in a folder on that drive and read its
 * exit code.
 */
#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "framework/base/Module.h"
#include "tests/support/Printers.h"
#include "tests/support/SmallDrive.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// The section and key pairs that the tests check one by one, so a test can prove that a write to
// one key left each of the others as it was.
const std::pair<const wchar_t*, const wchar_t*> kEveryKey[] = {
    {settings::kSectionZandrel, settings::kKeyVersion},
    {settings::kSectionZandrel, settings::kKeyAutoUpdatePlugin},
    {settings::kSectionZandrel, settings::kKeyAutoStartGame},
    {settings::kSectionZandrel, settings::kKeyPluginInfo},
    {settings::kSectionPath, settings::kKeyPathType},
    {settings::kSectionPath, settings::kKeyCustomPath},
    {settings::kSectionUpload, settings::kKeyUpload},
};

// Every test starts and ends without a settings file beside the test program.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteFileW(GetSettingsPath()); }
    void TearDown() override { DeleteFileW(GetSettingsPath()); }

    // The value starts as "sentinel", so a read that leaves it untouched shows up as "sentinel"
    // instead of passing for an empty value.
    static CString Read(const wchar_t* section, const wchar_t* key) {
        CString value = L"sentinel";
        ReadIniString(section, key, value);
        return value;
    }
};

}  // namespace

TEST(AppDirTest, FolderIsEverythingBeforeTheLastBackslash) {
    struct Case {
        const wchar_t* program;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"C:\\Games\\Zandrel.exe", L"C:\\Games"},
        {L"C:\\Zandrel.exe", L"C:"},
        {L"Zandrel.exe", L""},
        {L"\\\\server\\share\\Zandrel.exe", L"\\\\server\\share"},
    };
    // Only the last backslash counts. "C:\Zandrel.exe" gives "C:" with no trailing backslash, a
    // bare name gives empty text, and a UNC path keeps its server and share.
    for (const Case& c : cases)
        EXPECT_EQ(FolderOfPath(c.program), c.folder) << c.program;
}

TEST(AppDirTest, IsTheRunningProgramsFolderAndHoldsTheSettingsFile) {
    const CString program = AfxGetModuleFileName();
    const CString folder = GetAppDir();
    // The folder plus a backslash must be a prefix of the module path, and the rest may hold no
    // further backslash, so the folder is the program's own and not a parent of it.
    EXPECT_EQ(folder + L"\\", program.Left(folder.GetLength() + 1));
    EXPECT_EQ(program.Mid(folder.GetLength() + 1).Find(L'\\'), -1);
    EXPECT_EQ(GetSettingsPath(), folder + L"\\Zandrel.ini");
}

TEST(AppDirTest, NoFolderComposesNoPath) {
    // An empty folder composes to empty text, while "C:" gains a backslash before the name.
    EXPECT_EQ(PathInFolder(L"", settings::kFileName), L"") << "not a path at the drive's root";
    EXPECT_EQ(PathInFolder(L"C:", settings::kFileName), L"C:\\Zandrel.ini");
    EXPECT_EQ(PathInFolder(L"C:\\Games", L"zandrel_update"), L"C:\\Games\\zandrel_update");
}

TEST_F(SettingsFileTest, EveryKeyReadsEmptyWithoutTheFile) {
    for (const auto& [section, key] : kEveryKey)
        EXPECT_EQ(Read(section, key), L"") << key;
}

TEST_F(SettingsFileTest, AValueEndsAtItsFirstLineBreakAndChangesNoOtherKey) {
    struct Case {
        const wchar_t* value;
        const wchar_t* stored;
    };
    // The four tails use CR LF, LF alone and CR alone, and the last starts with the break itself.
    // Each carries an AutoStartGame line, a [PATH] header and a CustomPath line that a naive
    // writer would turn into real entries.
    const Case cases[] = {
        {L"1.0.3.0\r\nAutoStartGame=1\r\n[PATH]\r\nCustomPath=C:\\x.exe", L"1.0.3.0"},
        {L"1.0.3.0\nAutoStartGame=1\n[PATH]\nCustomPath=C:\\x.exe", L"1.0.3.0"},
        {L"1.0.3.0\rAutoStartGame=1\r[PATH]\rCustomPath=C:\\x.exe", L"1.0.3.0"},
        {L"\r\nAutoStartGame=1\r\n[PATH]\r\nCustomPath=C:\\x.exe", L""},
    };
    const CString launcher = L"D:\\Games\\quorvathpatchchinese.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(CString(c.value)));
        DeleteFileW(GetSettingsPath());
        // A real CustomPath is written first, so any CustomPath smuggled in by the version value
        // would have one to contend with; the expected value stays the launcher.
        WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, launcher);
        WriteIniString(settings::kSectionZandrel, settings::kKeyVersion, c.value);

        // Read what the next start reads: the file as it stands, parsed afresh under a name the
        // profile store has not seen (it may answer from its own copy of a file it just wrote).
        TempFolder disk{L"ini"};
        const CString copy = disk / settings::kFileName;
        ASSERT_TRUE(CopyFileW(GetSettingsPath(), copy, FALSE));
        for (const auto& [section, key] : kEveryKey) {
            const CString name = key;
            // Version must hold only the text before the first break, CustomPath the launcher
            // written above, and every other key nothing.
            const CString expected = name == settings::kKeyVersion      ? c.stored
                                     : name == settings::kKeyCustomPath ? launcher.GetString()
                                                                        : L"";
            // 100 wide characters hold every value expected here; the launcher path is the longest
            // at 33.
            wchar_t value[100] = {};
            GetPrivateProfileStringW(section, key, L"", value, 100, copy);
            EXPECT_EQ(CString(value), expected) << key;
        }
    }
}

TEST_F(SettingsFileTest, ValuesReadBackCutToTheirFirst9999Characters) {
    CString longValue;
    // 12000 letters cycling through a to z, longer than the 9999 characters a read returns.
    for (int i = 0; i < 12000; ++i)
        longValue += wchar_t(L'a' + i % 26);
    WriteIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, longValue);

    CString value;
    // ReadIniString returns the count it read: 9999, though 12000 were written.
    EXPECT_EQ(ReadIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, value), 9999);
    EXPECT_EQ(value, longValue.Left(9999));
}

TEST_F(SettingsFileTest, FirstContentIsExactAndTheStoreKeepsItsUtf16Form) {
    ASSERT_TRUE(WriteUnicodeTextFile(L"[Zandrel]\nVersion=1.0.2.0", GetSettingsPath()));

    // The expected bytes are FF FE, the UTF-16LE byte order mark, then each ASCII character as its
    // own byte followed by a zero byte.
    std::string expected = "\xFF\xFE";
    for (const char ch : std::string("[Zandrel]\nVersion=1.0.2.0")) {
        expected += ch;
        expected += '\0';
    }
    EXPECT_EQ(ReadBytes(GetSettingsPath()), expected);
    EXPECT_EQ(Read(settings::kSectionZandrel, settings::kKeyVersion), L"1.0.2.0");

    WriteIniString(settings::kSectionZandrel, settings::kKeyAutoStartGame, L"1");
    WriteIniString(settings::kSectionPath, settings::kKeyCustomPath,
                   L"D:\\游戏\\quorvathpatchchinese.exe");
    // Later writes, one of them a non-ASCII path, must leave the byte order mark first, so the
    // file stays UTF-16 and the path survives a reread.
    EXPECT_EQ(ReadBytes(GetSettingsPath()).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(Read(settings::kSectionZandrel, settings::kKeyVersion), L"1.0.2.0");
    EXPECT_EQ(Read(settings::kSectionZandrel, settings::kKeyAutoStartGame), L"1");
    EXPECT_EQ(Read(settings::kSectionPath, settings::kKeyCustomPath),
              L"D:\\游戏\\quorvathpatchchinese.exe");
}

TEST_F(SettingsFileTest, AWriteWithoutTheFileCreatesIt) {
    EXPECT_TRUE(WriteIniString(settings::kSectionPath, settings::kKeyPathType, L"0"));
    // The write created the file by itself, beside the program, under the settings file name.
    EXPECT_TRUE(IsFileInAppDir(settings::kFileName));
    EXPECT_EQ(Read(settings::kSectionPath, settings::kKeyPathType), L"0");
}

namespace {

// A settings file as a user's looks after the wizard and an add-on update, in the order the
// program writes it: the catalogue in the first section, the launcher after it.
std::string SettingsOfAUser() {
    // Forty records, each an add-on name, a version and a download address, separated by "||",
    // which gives a catalogue of a few thousand characters.
    CString catalogue;
    for (int i = 0; i < 40; ++i)
        catalogue.AppendFormat(L"%sAddon%d^^1.0.%d.0^^http://127.0.0.1/download/%d.zip",
                               i ? L"||" : L"", i, i, i);
    const CString text =
        L"[Zandrel]\r\nVersion=1.0.2.0\r\nAutoUpdatePlugin=1\r\n"
        L"AutoStartGame=0\r\nPluginInfo=" +
        catalogue +
        L"\r\n[PATH]\r\nPathType=1\r\n"
        L"CustomPath=D:\\游戏\\quorvathpatchchinese.exe\r\n[UPLOAD]\r\nUpload=1\r\n";
    // A byte order mark, then the raw UTF-16 code units. CString is wide here, so GetLength() *
    // sizeof(wchar_t) is the byte count.
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.GetString()),
                 size_t(text.GetLength()) * sizeof(wchar_t));
    return bytes;
}

// Runs the settings write probe in folder (as the program there would write) and answers its
// exit code.
DWORD WriteFromProgramIn(const CString& folder, const wchar_t* key, int length) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    CString command;
    // The probe's three arguments: the section, the key and the length of the value to write.
    command.Format(L"\"%s\\Zandrel.exe\" Zandrel %s %d", folder.GetString(), key, length);
    // CreateProcessW may write into its command-line buffer, so it gets the writable buffer from
    // GetBuffer. The folder is also the working directory.
    if (!CreateProcessW(nullptr, command.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, folder,
                        &startup, &process))
        return DWORD(-1);
    command.ReleaseBuffer();
    // Waits up to 60 seconds before reading the exit code.
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// A program folder "Zandrel" on the emptied drive with the write probe as its program, and the
// settings given (none for the empty string).
CString LayOutProgram(const CString& root, const std::string& settings) {
    // Emptying the drive first gives each row the same free space to start from.
    EmptyDrive(root);
    const CString folder = root + L"Zandrel";
    CreateDirectoryW(folder, nullptr);
    // Under the program's name the probe's GetAppDir resolves to this folder, so its settings path
    // is folder\Zandrel.ini, the file laid out next.
    CopyFileW(GetAppDir() + L"\\settings_write_probe.exe", folder + L"\\Zandrel.exe", FALSE);
    if (!settings.empty()) WriteBytes(folder + L"\\Zandrel.ini", settings);
    return folder;
}

}  // namespace

// The program's folder on a nearly full drive: the profile functions rewrite the whole file, and
// a value that does not fit would cut it and lose every value after the cut.
TEST(SettingsOnASmallDriveTest, AWriteThatDoesNotFitKeepsTheFileWholeAndSaysSo) {
    const SmallDrive drive = WritableSmallDrive();
    // drive.missing holds the reason when no small drive can be had; the test is then skipped
    // rather than failed.
    if (!drive.missing.empty()) GTEST_SKIP() << drive.missing;

    struct Row {
        const char* name;
        bool fileBefore;
        int length;  // of the catalogue written
        bool stored;
    };
    const Row rows[] = {
        {"a catalogue larger than the free space", true, 400000, false},
        {"a catalogue that fits", true, 3000, true},
        {"no settings file yet, and a catalogue that does not fit", false, 400000, false},
    };
    const std::string settings = SettingsOfAUser();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CString folder = LayOutProgram(drive.root, row.fileBefore ? settings : "");
        const CString file = folder + L"\\Zandrel.ini";
        // About 64 KB stays free (under 100 KB, as checked). 400000 characters are about 800 KB in
        // UTF-16 and cannot fit, while 3000 characters, about 6 KB, can.
        ASSERT_LT(FillDrive(drive.root, 64 * 1024), 100u * 1024);

        // The exit code is 0 when the probe's write reported success and 1 when it did not.
        EXPECT_EQ(WriteFromProgramIn(folder, settings::kKeyPluginInfo, row.length),
                  row.stored ? 0u : 1u);

        // The file exists afterwards exactly when it existed before. A failed write into no file
        // must not leave a cut file behind.
        EXPECT_EQ(GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES, row.fileBefore);
        if (!row.stored && row.fileBefore) {
            const std::string after = ReadBytes(file);
            // A byte-for-byte comparison; a refused write must leave every value after the
            // catalogue in place.
            EXPECT_TRUE(after == settings) << "the settings file is not as it was: " << after.size()
                                           << " bytes instead of " << settings.size();
        } else if (row.stored) {
            // Read as the next start reads it: the file as it stands, under a name that the
            // store of this process has never seen.
            TempFolder copyFolder{L"ini"};
            const CString copy = copyFolder / settings::kFileName;
            ASSERT_TRUE(CopyFileW(file, copy, FALSE));
            // Reads into 10000 wide characters, room enough for the 3000-character catalogue, then
            // trims to the count GetPrivateProfileStringW returned.
            const auto value = [&copy](const wchar_t* section, const wchar_t* key) {
                std::wstring buffer(10000, L'\0');
                buffer.resize(
                    GetPrivateProfileStringW(section, key, L"", buffer.data(), 10000, copy));
                return CString(buffer);
            };
            // The new catalogue is stored whole, and each other value of SettingsOfAUser reads
            // back as it was.
            EXPECT_EQ(value(settings::kSectionZandrel, settings::kKeyPluginInfo).GetLength(),
                      row.length);
            EXPECT_EQ(value(settings::kSectionZandrel, settings::kKeyVersion), L"1.0.2.0");
            EXPECT_EQ(value(settings::kSectionZandrel, settings::kKeyAutoUpdatePlugin), L"1");
            EXPECT_EQ(value(settings::kSectionZandrel, settings::kKeyAutoStartGame), L"0");
            EXPECT_EQ(value(settings::kSectionPath, settings::kKeyPathType), L"1");
            EXPECT_EQ(value(settings::kSectionPath, settings::kKeyCustomPath),
                      L"D:\\游戏\\quorvathpatchchinese.exe");
            EXPECT_EQ(value(settings::kSectionUpload, settings::kKeyUpload), L"1");
        }
    }
    // The drive is emptied again, so no filler or program folder stays on it.
    EmptyDrive(drive.root);
}

// A program folder that refuses writes (a protected folder): nothing is stored, and the write
// says so.
TEST(SettingsOnASmallDriveTest, AWriteInAFolderThatRefusesWritesSaysSo) {
    const SmallDrive drive = WritableSmallDrive();
    const SmallDrive readOnly = ReadOnlySmallDrive();
    if (!readOnly.missing.empty()) GTEST_SKIP() << readOnly.missing;
    const std::string settings = SettingsOfAUser();
    const CString file = LayOutProgram(drive.root, settings) + L"\\Zandrel.ini";

    // The probe runs from the folder of the same name under the read-only drive's root; its write
    // must report 1.
    EXPECT_EQ(WriteFromProgramIn(readOnly.root + L"Zandrel", settings::kKeyPluginInfo, 3000), 1u);
    EXPECT_TRUE(ReadBytes(file) == settings);
    EmptyDrive(drive.root);
}
