/*
 * Tests the update check. LoadInstalledCatalogue reads the stored catalogue from the settings,
 * ParsePluginCatalogue turns catalogue text into records, and CheckPluginUpdate compares fetched
 * records with installed ones, giving 1.0 when an update is due and 0.0 when not. Records come
 * from Record and are joined with "||" by Join. Each case writes the stored value straight with
 * WritePrivateProfileStringW and lays out add-on folders under the GameFolders fixture's game
 * folder, then removes the Interface tree so the next case starts bare.
 */
#include "core/UpdateCheck.h"

#include "core/Catalogue.h"
#include "core/Settings.h"
#include "core/ZipReader.h"
#include "tests/core/UpdateTestSupport.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

namespace {

// Puts "||" between records, with none before the first or after the last, so an empty record
// yields two separators in a row.
CString Join(std::initializer_list<CString> records) {
    CString text;
    bool first = true;
    for (const CString& record : records) {
        if (!first) text += L"||";
        text += record;
        first = false;
    }
    return text;
}

// Parses as a fetched catalogue is parsed here: with EmptyNameRecords::Keep, so nameless records
// stay in place.
CPluginVersionArray Fetched(const CString& text) {
    CPluginVersionArray records;
    ParsePluginCatalogue(text, records, EmptyNameRecords::Keep);
    return records;
}

const CString kProgram = Record(0, L"Zandrel", L"", L"1.0.2.0");
const CString kFoo = Record(7, L"Foo", L"Foo", L"1.0");
const CString kBar = Record(8, L"Bar", L"Bar", L"2.0");

class UpdateCheckTest : public ::testing::Test {
protected:
    GameFolders folders;
};

TEST_F(UpdateCheckTest, InstalledCatalogueKeepsNamedRecordsAndIsReadWhole) {
    // A description of 10000 characters pushes the stored value past kMaxValueLength. Empty
    // records and a nameless one sit among the named ones.
    const CString longDescription(L'x', 10000);
    const CString stored = Join({kProgram, L"", Record(9, L"", L"Nameless", L"1.0"),
                                 Record(7, L"Foo", L"Foo", L"1.0", L"", longDescription), L""});
    ASSERT_GT(stored.GetLength(), settings::kMaxValueLength);
    WriteIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, stored);

    CPluginVersionArray installed;
    LoadInstalledCatalogue(installed);

    // Only the two named records survive, and the description of the second comes back whole.
    ASSERT_EQ(installed.GetSize(), 2);
    EXPECT_EQ(installed[0].m_strName, L"Zandrel");
    EXPECT_EQ(installed[1].m_strDescription, longDescription);
    EXPECT_EQ(installed[1].m_strVersion, L"1.0");
    // Every other value still reads back cut.
    CString cut;
    // A plain ReadIniString of the same key is still cut to kMaxValueLength, so the whole read
    // belongs to LoadInstalledCatalogue alone.
    ReadIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, cut);
    EXPECT_EQ(cut.GetLength(), settings::kMaxValueLength);
}

TEST_F(UpdateCheckTest, AsksForAnUpdateByFoldersCountAndVersions) {
    const CString longFoo = Record(7, L"Foo", L"Foo", L"1.0", L"", CString(L'x', 10000));
    const CString nameless = Record(9, L"", L"Missing", L"9.9");
    struct Case {
        const char* name;
        CString fetched;
        std::optional<CString> stored;  // nullopt: no "PluginInfo"
        std::vector<const wchar_t*> folders;
        std::vector<const wchar_t*> files;
        float expected;
    };
    const CString both = Join({kProgram, kFoo, kBar});
    // Outcomes to note. With no network and only the program stored the result is 0.0, but with
    // add-ons stored it is 1.0. A file named Bar beside the Foo folder gives 0.0, just as both
    // folders do, while a missing Bar gives 1.0.
    const Case cases[] = {
        {"nothing stored yet", both, std::nullopt, {L"Foo", L"Bar"}, {}, 1.0f},
        {"no network, nothing stored", L"", std::nullopt, {}, {}, 1.0f},
        {"no network, the program stored", L"", kProgram, {}, {}, 0.0f},
        {"no network, add-ons stored", L"", Join({kProgram, kFoo}), {}, {}, 1.0f},
        {"equal, folders present", both, both, {L"Foo", L"Bar"}, {}, 0.0f},
        {"equal, a folder missing", both, both, {L"Foo"}, {}, 1.0f},
        {"a file in place of a folder", both, both, {L"Foo"}, {L"Bar"}, 0.0f},
        {"one add-on more", both, Join({kProgram, kFoo}), {L"Foo", L"Bar"}, {}, 1.0f},
        {"ending in ||", both + L"||", both + L"||", {L"Foo", L"Bar"}, {}, 0.0f},
        {"nameless record inside",
         Join({kProgram, nameless, kFoo}),
         Join({kProgram, nameless, kFoo}),
         {L"Foo"},
         {},
         0.0f},
        {"stored over 9999 characters",
         Join({kProgram, longFoo}),
         Join({kProgram, longFoo}),
         {L"Foo"},
         {},
         0.0f},
        // Pairs by position: Bar's 2.0 meets Foo's 1.0.
        {"another order", Join({kProgram, kBar, kFoo}), both, {L"Foo", L"Bar"}, {}, 1.0f},
        // The program's record counts on both sides, with or without a name.
        {"equal, program record without a name",
         Join({Record(0, L"", L"", L"1.0.2.0"), kFoo}),
         Join({Record(0, L"", L"", L"1.0.2.0"), kFoo}),
         {L"Foo"},
         {},
         0.0f},
        {"program record without a name, a newer add-on",
         Join({Record(0, L"", L"", L"1.0.2.0"), Record(7, L"Foo", L"Foo", L"1.1")}),
         Join({Record(0, L"", L"", L"1.0.2.0"), kFoo}),
         {L"Foo"},
         {},
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CString addonFolder = folders.GameAddons();
        CreateDirectoryW(folders.game / L"Interface", nullptr);
        CreateDirectoryW(addonFolder, nullptr);
        for (const wchar_t* folder : c.folders)
            CreateDirectoryW(addonFolder + L"\\" + folder, nullptr);
        for (const wchar_t* file : c.files)
            WriteBytes(addonFolder + L"\\" + file, "not a folder");
        // A null value deletes the key, which is how the Win32 profile API makes "PluginInfo"
        // absent.
        WritePrivateProfileStringW(settings::kSectionZandrel, settings::kKeyPluginInfo,
                                   c.stored ? c.stored->GetString() : nullptr, GetSettingsPath());

        CPluginVersionArray installed;
        LoadInstalledCatalogue(installed);
        EXPECT_EQ(CheckPluginUpdate(Fetched(c.fetched), installed), c.expected);
        // Removes the Interface tree so the next case lays out its folders from nothing.
        RemoveTree(folders.game / L"Interface");
    }
}

TEST_F(UpdateCheckTest, VersionsCompareAsPlainCodeUnits) {
    struct Case {
        const wchar_t* fetched;
        const wchar_t* installed;
        float expected;
    };
    // Worked comparisons, unit by unit. In "1.10" against "1.9", '1' is below '9', so 0.0. In
    // "2.0" against "10.0", '2' is above '1', so 1.0. "1.0.0" beats "1.0" by being longer on an
    // equal prefix. 'a' (0x61) is above 'A' (0x41). Any version beats an empty one. 0xFF10 read
    // unsigned is above '9'.
    const Case cases[] = {
        {L"1.0.1", L"1.0.0", 1.0f}, {L"1.0.0", L"1.0.1", 0.0f},
        {L"1.10", L"1.9", 0.0f},    {L"1.9", L"1.10", 1.0f},
        {L"2.0", L"10.0", 1.0f},    {L"1.0.0", L"1.0", 1.0f},
        {L"1.0", L"1.0.0", 0.0f},   {L"1.0a", L"1.0A", 1.0f},
        {L"1.0", L"", 1.0f},        {L"", L"1.0", 0.0f},
        {L"1.0", L"1.0", 0.0f},     {L"1.\xFF10", L"1.9", 1.0f},  // code units are unsigned
    };
    // Foo's folder exists for every case, so only the versions decide.
    CreateDirectoryPath(folders.game.Path() + L"\\", L"Interface\\Addons\\Foo");
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.fetched) + " against " + Utf8(c.installed));
        CPluginVersionArray installed;
        // The installed side drops nameless records, as LoadInstalledCatalogue does in the test
        // above.
        ParsePluginCatalogue(Join({kProgram, Record(7, L"Foo", L"Foo", c.installed)}), installed,
                             EmptyNameRecords::Drop);
        EXPECT_EQ(CheckPluginUpdate(Fetched(Join({kProgram, Record(7, L"Foo", L"Foo", c.fetched)})),
                                    installed),
                  c.expected);
    }
}

}  // namespace
