// The launcher location rule on a folder of real files, with its message boxes.
#include "SetupTestSupport.h"
#include "app/ZandrelApp.h"
#include "core/GameFacts.h"
#include "setup/LauncherLocation.h"

namespace {

// The text expected when the beside-program mode fails.
constexpr wchar_t kMissingBesideProgram[] =
    L"请将Zandrel放至在游戏安装目录下或手动指定quorvathpatchchinese文件";
// The text expected when a by-hand location fails.
constexpr wchar_t kWrongLauncher[] = L"客户端文件名必须为quorvathpatchchinese.exe";

class LauncherLocationTest : public UiThreadTest {
protected:
    void SetUp() override {
        UiThreadTest::SetUp();
        // The settings file as the first start leaves it: UTF-16, so that Chinese paths last.
        WriteSettings(L"[Zandrel]\nVersion=1.0.2.0");
    }
    void TearDown() override {
        RemoveSettings();
        DeleteFileW(m_besideLauncher);
        // The test body changes the current folder, so it is set back to the folder recorded at
        // construction.
        SetCurrentDirectoryW(m_startFolder);
        UiThreadTest::TearDown();
    }

    CZandrelApp m_app;
    const CString m_besideLauncher = GetAppDir() + L"\\" + game::kLauncherName;
    // Captured when the fixture is built, which is before the test body moves the current folder.
    const CString m_startFolder = [] {
        wchar_t folder[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, folder);
        return CString(folder);
    }();
};

// The game folder holds the launcher together with near misses: a longer extension, another exe, a
// copy with different letter case, a folder bearing the launcher's name, and a Chinese-named
// subfolder.
TEST_F(LauncherLocationTest, PassingLocationsAreStoredAsFullPathsAndFailingOnesChangeNothing) {
    TempFolder game(L"game");
    const CString launcher = game / game::kLauncherName;
    WriteBytes(launcher, "MZ");
    WriteBytes(game / L"quorvathpatchchinese.exe.bak", "MZ");
    WriteBytes(game / L"other.exe", "MZ");
    CreateDirectoryW(game / L"case", nullptr);
    WriteBytes(game / L"case\\QuorvathPatchChinese.exe", "MZ");
    CreateDirectoryW(game / L"folder", nullptr);
    CreateDirectoryW(game / L"folder\\quorvathpatchchinese.exe", nullptr);
    CreateDirectoryW(game / L"游戏目录", nullptr);
    WriteBytes(game / L"游戏目录\\quorvathpatchchinese.exe", "MZ");
    CString slashes = launcher;
    slashes.Replace(L'\\', L'/');
    // The launcher's own path, padded with ".\" to a length of 259 and of 260 characters.
    const auto padded = [&](int length) {
        CString path = game.Path() + L"\\";
        while (path.GetLength() + 2 + CString(game::kLauncherName).GetLength() <= length)
            path += L".\\";
        if (path.GetLength() + CString(game::kLauncherName).GetLength() < length) path += L"\\";
        return path + game::kLauncherName;
    };
    // Guards the padding, so that the 259 and 260 rows really test those lengths.
    ASSERT_EQ(padded(259).GetLength(), 259);
    ASSERT_EQ(padded(260).GetLength(), 260);

    using enum LauncherMode;
    using enum LauncherRulePlace;
    // Several rows pin down the rule. "/" is normalised, and ".\" padding collapses to the plain
    // launcher path. Case differences, wildcards, ".." and folders all fail. The bare name passes
    // only in the settings dialog, where it is resolved against the current folder. The beside
    // mode ignores the entered text.
    const struct {
        const char* name;
        LauncherMode mode;
        CString entered;
        LauncherRulePlace place;
        bool beside;       // a launcher beside the program
        CString expected;  // what "CustomPath" holds afterwards; empty: the rule fails
    } rows[] = {
        {"the exact path", chosenByHand, launcher, locationPage, false, launcher},
        {"a further extension", chosenByHand, launcher + L".bak", locationPage, false,
         launcher + L".bak"},
        {"the name in another letter case", chosenByHand, game / L"case\\QuorvathPatchChinese.exe",
         settingsDialog, false, L""},
        {"a folder named like the launcher", chosenByHand,
         game / L"folder\\quorvathpatchchinese.exe", settingsDialog, false, L""},
        {"a missing file", chosenByHand, game / L"none\\quorvathpatchchinese.exe", settingsDialog,
         false, L""},
        {"\"*\" matching the launcher", chosenByHand, launcher + L"*", settingsDialog, false, L""},
        {"\"?\" matching the backup", chosenByHand, launcher + L".ba?", settingsDialog, false, L""},
        {"\"..\" leaving the launcher's name", chosenByHand,
         game / L"quorvathpatchchinese.exe\\..\\other.exe", settingsDialog, false, L""},
        {"a path written with \"/\"", chosenByHand, slashes, locationPage, false, launcher},
        {"a Chinese folder", chosenByHand, game / L"游戏目录\\quorvathpatchchinese.exe",
         locationPage, false, game / L"游戏目录\\quorvathpatchchinese.exe"},
        {"259 characters", chosenByHand, padded(259), locationPage, false, launcher},
        {"260 characters", chosenByHand, padded(260), settingsDialog, false, L""},
        {"the bare name on the location page", chosenByHand, game::kLauncherName, locationPage,
         false, L""},
        {"the bare name in the settings dialog", chosenByHand, game::kLauncherName, settingsDialog,
         false, launcher},
        {"nothing entered", chosenByHand, L"", settingsDialog, false, L""},
        {"beside the program, present", besideProgram, L"ignored", locationPage, true,
         m_besideLauncher},
        {"beside the program, missing", besideProgram, launcher, settingsDialog, false, L""},
    };

    // The bare name is found relative to the current folder.
    SetCurrentDirectoryW(game.Path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both keys are reset before each row. A failing row must leave these values alone, and a
        // passing row must overwrite both.
        WriteIniString(L"PATH", L"PathType", L"earlier type");
        WriteIniString(L"PATH", L"CustomPath", L"earlier path");
        if (row.beside)
            WriteBytes(m_besideLauncher, "MZ");
        else
            DeleteFileW(m_besideLauncher);

        // The driver has no steps: it only records and answers any message box the rule shows,
        // whose own loop serves the timer.
        TickDriver driver;
        const bool passed = ApplyLauncherLocationRule(nullptr, row.mode, row.entered, row.place);

        const bool shouldPass = !row.expected.IsEmpty();
        EXPECT_EQ(passed, shouldPass);
        if (shouldPass) {
            EXPECT_TRUE(driver.m_boxes.empty());
            // The beside mode is stored as "0" and the by-hand mode as "1".
            EXPECT_EQ(Setting(L"PATH", L"PathType"),
                      CString(row.mode == besideProgram ? L"0" : L"1"));
            EXPECT_EQ(Setting(L"PATH", L"CustomPath"), row.expected);
        } else {
            // A failure shows exactly one box, and its text depends on the mode.
            EXPECT_EQ(driver.m_boxes,
                      std::vector<CString>{row.mode == besideProgram ? kMissingBesideProgram
                                                                     : kWrongLauncher});
            EXPECT_EQ(Setting(L"PATH", L"PathType"), CString(L"earlier type"));
            EXPECT_EQ(Setting(L"PATH", L"CustomPath"), CString(L"earlier path"));
        }
    }
}

}  // namespace
