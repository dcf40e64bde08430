#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "framework/base/Module.h"
#include "tests/support/Printers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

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
    for (const Case& c : cases)
        EXPECT_EQ(FolderOfPath(c.program), c.folder) << c.program;
}

TEST(AppDirTest, IsTheRunningProgramsFolderAndHoldsTheSettingsFile) {
    const CString program = AfxGetModuleFileName();
    const CString folder = GetAppDir();
    EXPECT_EQ(folder + L"\\", program.Left(folder.GetLength() + 1));
    EXPECT_EQ(program.Mid(folder.GetLength() + 1).Find(L'\\'), -1);
    EXPECT_EQ(GetSettingsPath(), folder + L"\\Zandrel.ini");
}

TEST(AppDirTest, NoFolderComposesNoPath) {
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
        WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, launcher);
        WriteIniString(settings::kSectionZandrel, settings::kKeyVersion, c.value);

        // Read what the next start reads: the file as it stands, parsed afresh under a name the
        // profile store has not seen (it may answer from its own copy of a file it just wrote).
        TempFolder disk{L"ini"};
        const CString copy = disk / settings::kFileName;
        ASSERT_TRUE(CopyFileW(GetSettingsPath(), copy, FALSE));
        for (const auto& [section, key] : kEveryKey) {
            const CString name = key;
            const CString expected = name == settings::kKeyVersion      ? c.stored
                                     : name == settings::kKeyCustomPath ? launcher.GetString()
                                                                        : L"";
            wchar_t value[100] = {};
            GetPrivateProfileStringW(section, key, L"", value, 100, copy);
            EXPECT_EQ(CString(value), expected) << key;
        }
    }
}

TEST_F(SettingsFileTest, StorableValueReadsBackAsItIs) {
    struct Case {
        CString value;
        CString storable;
    };
    const Case cases[] = {
        {L"a^^b||c\r\n", L"a^^b||c"},
        {L"first line\nsecond^^1.0||2^^B", L"first line second^^1.0||2^^B"},
        {L"a\rb\r\n\r\nc", L"a b  c"},
        {L"1.0.2.0 ", L"1.0.2.0"},
        {L" \t1.0.2.0\x3000\x1A", L"1.0.2.0"},
        {L"\"1.0.2.0\"", L"1.0.2.0"},
        {L"'a^^\"b\"'", L"a^^\"b"},
        {L"\" \r\n\"", L""},
        {CString(L"a\0b", 3), L"a b"},
        {L"a \" ' b", L"a \" ' b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value));
        EXPECT_EQ(StorableValue(c.value), c.storable);
        EXPECT_EQ(StorableValue(c.storable), c.storable);

        DeleteFileW(GetSettingsPath());
        WriteIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, c.storable);
        WriteIniString(settings::kSectionZandrel, settings::kKeyVersion, L"1");
        // Read afresh, as the next start reads it (see above).
        TempFolder disk{L"ini"};
        const CString copy = disk / settings::kFileName;
        ASSERT_TRUE(CopyFileW(GetSettingsPath(), copy, FALSE));
        wchar_t value[100] = {};
        GetPrivateProfileStringW(settings::kSectionZandrel, settings::kKeyPluginInfo, L"", value,
                                 100, copy);
        EXPECT_EQ(CString(value), c.storable);
        GetPrivateProfileStringW(settings::kSectionZandrel, settings::kKeyVersion, L"", value, 100,
                                 copy);
        EXPECT_EQ(CString(value), L"1");
    }
}

TEST_F(SettingsFileTest, ValuesReadBackCutToTheirFirst9999Characters) {
    CString longValue;
    for (int i = 0; i < 12000; ++i)
        longValue += wchar_t(L'a' + i % 26);
    WriteIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, longValue);

    CString value;
    EXPECT_EQ(ReadIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, value), 9999);
    EXPECT_EQ(value, longValue.Left(9999));
}

TEST_F(SettingsFileTest, FirstContentIsExactAndTheStoreKeepsItsUtf16Form) {
    ASSERT_TRUE(WriteUnicodeTextFile(L"[Zandrel]\nVersion=1.0.2.0", GetSettingsPath()));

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
    EXPECT_EQ(ReadBytes(GetSettingsPath()).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(Read(settings::kSectionZandrel, settings::kKeyVersion), L"1.0.2.0");
    EXPECT_EQ(Read(settings::kSectionZandrel, settings::kKeyAutoStartGame), L"1");
    EXPECT_EQ(Read(settings::kSectionPath, settings::kKeyCustomPath),
              L"D:\\游戏\\quorvathpatchchinese.exe");
}

TEST_F(SettingsFileTest, AWriteWithoutTheFileCreatesIt) {
    WriteIniString(settings::kSectionPath, settings::kKeyPathType, L"0");
    EXPECT_TRUE(IsFileInAppDir(settings::kFileName));
    EXPECT_EQ(Read(settings::kSectionPath, settings::kKeyPathType), L"0");
}
