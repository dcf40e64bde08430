#include "core/AddonFolder.h"

#include "core/Settings.h"
#include "core/ZipReader.h"
#include "tests/core/UpdateTestSupport.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

enum class Documents { WithAddons, WithoutAddons, Missing };

TEST(AddonFolderTest, DocumentsFolderIsThePlatformsPersonalFolder) {
    TempFolder documents{L"documents"};
    {
        DocumentsRedirect redirect(documents.Path());
        EXPECT_EQ(DocumentsFolder(), documents.Path());
    }
    {
        // The platform fails for a folder that is not there, and may still leave a path behind.
        DocumentsRedirect redirect(documents / L"missing");
        EXPECT_EQ(DocumentsFolder(), L"");
    }
}

TEST(AddonFolderTest, BothFormsTakeTheDocumentsFolderFirstThenTheLaunchersFolder) {
    constexpr wchar_t kGame[] = L"%G\\quorvathpatchchinese.exe";
    constexpr wchar_t kMovedGame[] = L"%G\\moved\\quorvathpatchchinese.exe";
    struct Case {
        Documents documents;
        const wchar_t* launcher;  // null: no "CustomPath"; "%G" stands for a game folder
        const wchar_t* check;     // "%D" stands for the documents folder
        const wchar_t* update;    // null: no folder to be had
    };
    const Case cases[] = {
        {Documents::WithAddons, kGame, L"%D\\QUORVATH\\Interface\\Addons",
         L"%D\\QUORVATH\\Interface\\Addons\\"},
        {Documents::WithAddons, nullptr, L"%D\\QUORVATH\\Interface\\Addons",
         L"%D\\QUORVATH\\Interface\\Addons\\"},
        {Documents::WithoutAddons, kGame, L"%G\\Interface\\Addons", L"%G\\\\Interface\\Addons\\"},
        {Documents::Missing, kGame, L"%G\\Interface\\Addons", L"%G\\\\Interface\\Addons\\"},
        // The launcher's folder is gone: the test looks there, the update makes nothing anew.
        {Documents::WithoutAddons, kMovedGame, L"%G\\moved\\Interface\\Addons", nullptr},
        {Documents::WithAddons, kMovedGame, L"%D\\QUORVATH\\Interface\\Addons",
         L"%D\\QUORVATH\\Interface\\Addons\\"},
        {Documents::WithoutAddons, L"Games\\quorvathpatchchinese.exe", L"Games\\Interface\\Addons",
         nullptr},
        // Without a backslash in the launcher path the update has no folder, never the root of
        // the current drive; the test keeps looking in the current directory.
        {Documents::WithoutAddons, nullptr, L"Interface\\Addons", nullptr},
        {Documents::WithoutAddons, L"", L"Interface\\Addons", nullptr},
        {Documents::WithoutAddons, L"quorvathpatchchinese.exe", L"Interface\\Addons", nullptr},
        {Documents::WithoutAddons, L"D:/Game/quorvathpatchchinese.exe", L"Interface\\Addons",
         nullptr},
        {Documents::Missing, nullptr, L"Interface\\Addons", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.documents) << " " << (c.launcher ? Utf8(c.launcher) : "(none)"));
        TempFolder documents{L"documents"};
        TempFolder game{L"game"};
        auto fill = [&](CString text) {
            text.Replace(L"%D", documents.Path());
            text.Replace(L"%G", game.Path());
            return text;
        };
        if (c.documents == Documents::WithAddons)
            CreateDirectoryPath(documents.Path() + L"\\", L"QUORVATH\\Interface\\Addons");
        DocumentsRedirect redirect(c.documents == Documents::Missing ? documents / L"missing"
                                                                     : documents.Path());
        DeleteFileW(GetSettingsPath());
        if (c.launcher)
            WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, fill(c.launcher));

        EXPECT_EQ(AddonFolderForCheck(), fill(c.check));
        std::optional<CString> update;
        if (c.update) update = fill(c.update);
        EXPECT_EQ(AddonFolderForUpdate(), update);
        DeleteFileW(GetSettingsPath());
    }
}

TEST(AddonFolderTest, WithoutADocumentsFolderTheDrivesRootIsNoCandidate) {
    // The current drive's root holds the documents form's folders; the documents folder is
    // missing. The update test must look where the update puts the add-ons, not at that root.
    const CString rootAddons = L"C:\\QUORVATH\\Interface\\Addons";
    CreateDirectoryPath(nullptr, rootAddons + L"\\");
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(L"C:\\");
    TempFolder documents{L"documents"};
    TempFolder game{L"game"};
    {
        DocumentsRedirect redirect(documents / L"missing");
        DeleteFileW(GetSettingsPath());
        WriteIniString(settings::kSectionPath, settings::kKeyCustomPath,
                       game / L"quorvathpatchchinese.exe");
        EXPECT_EQ(AddonFolderForCheck(), game / L"Interface\\Addons");
        EXPECT_EQ(AddonFolderForUpdate(),
                  std::optional<CString>(game.Path() + L"\\\\Interface\\Addons\\"));
        DeleteFileW(GetSettingsPath());
    }
    SetCurrentDirectoryW(previous);
    RemoveTree(L"C:\\QUORVATH");
}

}  // namespace
