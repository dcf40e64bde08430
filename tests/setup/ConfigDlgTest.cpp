// The settings dialog under Wine: what it shows of the stored values, and what OK and Cancel
// keep.
#include "SetupTestSupport.h"
#include "app/ZandrelApp.h"
#include "core/GameFacts.h"
#include "res/resource.h"
#include "setup/ConfigDlg.h"

namespace {

// Each test holds a CZandrelApp for its whole run. TearDown removes the settings file and any
// launcher left beside the program, so the next test starts without them.
class ConfigDlgTest : public UiThreadTest {
protected:
    void TearDown() override {
        RemoveSettings();
        DeleteFileW(m_besideLauncher);
        UiThreadTest::TearDown();
    }

    CZandrelApp m_app;
    // The launcher's path in the program's own folder, where the "beside the program" mode looks
    // for it.
    const CString m_besideLauncher = GetAppDir() + L"\\" + game::kLauncherName;
};

// What the dialog shows.
struct Shown {
    // besideProgram and byHand are the two path-mode buttons, IDC_AUTO_PATH and IDC_CUSTOM_PATH;
    // path is the text of IDC_PATH.
    bool autoUpdate, autoStart, besideProgram, byHand;
    CString path;
    // The defaulted comparison checks all five fields, so one EXPECT_EQ covers the whole dialog.
    bool operator==(const Shown&) const = default;
};

// Found by gtest in this namespace, so a failed comparison prints each field by name rather than
// raw bytes.
void PrintTo(const Shown& s, std::ostream* out) {
    *out << "update " << s.autoUpdate << " start " << s.autoStart << " beside " << s.besideProgram
         << " by hand " << s.byHand << " path ";
    PrintTo(s.path, out);
}

// Reads the controls as they stand, so it only works while the dialog window exists, that is, from
// a tick step inside DoModal.
Shown Look(const CConfigDlg& dialog) {
    return {IsChecked(dialog.m_hWnd, IDC_AUTO_UPDATE), IsChecked(dialog.m_hWnd, IDC_AUTO_START),
            IsChecked(dialog.m_hWnd, IDC_AUTO_PATH), IsChecked(dialog.m_hWnd, IDC_CUSTOM_PATH),
            TextOf(GetDlgItem(dialog.m_hWnd, IDC_PATH))};
}

// Row 1 shows the beside mode with an empty path box, even though CustomPath is stored. Row 2
// expects the quoted "1 " to leave the box unchecked. Row 3 has no keys at all: both boxes stay
// unchecked and the dialog falls back to the by-hand mode.
TEST_F(ConfigDlgTest, OpensWithTheStoredValues) {
    const struct {
        const char* name;
        const wchar_t* values;  // value lines of the settings file
        Shown shown;
    } rows[] = {
        {"\"1\" and beside the program",
         L"[Zandrel]\nAutoUpdatePlugin=1\nAutoStartGame=1\n"
         L"[PATH]\nPathType=0\nCustomPath=D:\\游戏\\quorvathpatchchinese.exe\n",
         {true, true, true, false, L""}},
        {"\"1 \" and by hand",
         L"[Zandrel]\nAutoUpdatePlugin=\"1 \"\nAutoStartGame=0\n"
         L"[PATH]\nPathType=1\nCustomPath=D:\\游戏\\quorvathpatchchinese.exe\n",
         {false, false, false, true, L"D:\\游戏\\quorvathpatchchinese.exe"}},
        {"nothing stored", L"[Zandrel]\nVersion=1.0.2.0", {false, false, false, true, L""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Written before the dialog is built, because the dialog reads the settings when it opens.
        WriteSettings(row.values);
        CConfigDlg dialog;
        Shown shown{};
        // The driver's timer has to exist before DoModal starts its loop. The single step reads
        // the dialog and then posts Cancel, so DoModal returns IDCANCEL.
        TickDriver driver({[&] {
            shown = Look(dialog);
            Click(dialog.m_hWnd, IDCANCEL);
        }});
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(shown, row.shown);
    }
}

// With no path stored, the dialog opens in the by-hand mode with an empty path. OK then fails the
// location rule, but the two check boxes are still written as "1".
TEST_F(ConfigDlgTest, OkWithAnInvalidLocationStaysOpenAndTheCheckBoxesStaySaved) {
    WriteSettings(L"[Zandrel]\nVersion=1.0.2.0");
    CConfigDlg dialog;
    bool openAfterOk = false;
    TickDriver driver({
        [&] {
            Click(dialog.m_hWnd, IDC_AUTO_UPDATE);
            Click(dialog.m_hWnd, IDC_AUTO_START);
            // The failing rule shows a message box. The next tick finds it, records its text and
            // answers it, so the second step only runs after the box is closed.
            Click(dialog.m_hWnd, IDOK);
        },
        [&] {  // the rule's box has been answered
            openAfterOk = dialog.IsWindowVisible();
            Click(dialog.m_hWnd, IDCANCEL);
        },
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(driver.m_boxes, std::vector<CString>{L"客户端文件名必须为quorvathpatchchinese.exe"});
    EXPECT_EQ(Setting(L"Zandrel", L"AutoUpdatePlugin"), CString(L"1"));
    EXPECT_EQ(Setting(L"Zandrel", L"AutoStartGame"), CString(L"1"));
    // The PATH keys stay absent, so the failing rule wrote neither of them.
    EXPECT_EQ(Setting(L"PATH", L"PathType"), CString(L"<absent>"));
    EXPECT_EQ(Setting(L"PATH", L"CustomPath"), CString(L"<absent>"));
}

// The stored by-hand path is dropped. The beside path is written in full with PathType 0, and the
// check boxes keep their stored "1" and "0".
TEST_F(ConfigDlgTest, OkBesideTheProgramIgnoresTheOldPathAndCloses) {
    WriteSettings(
        L"[Zandrel]\nAutoUpdatePlugin=1\nAutoStartGame=0\n"
        L"[PATH]\nPathType=1\nCustomPath=D:\\old\\quorvathpatchchinese.exe\n");
    // Only the file's presence matters; a folder of the same name fails the rule in the other
    // test.
    WriteBytes(m_besideLauncher, "MZ");
    CConfigDlg dialog;
    TickDriver driver({[&] {
        Click(dialog.m_hWnd, IDC_AUTO_PATH);
        Click(dialog.m_hWnd, IDOK);
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(driver.m_boxes.empty());
    EXPECT_EQ(Setting(L"Zandrel", L"AutoUpdatePlugin"), CString(L"1"));
    EXPECT_EQ(Setting(L"Zandrel", L"AutoStartGame"), CString(L"0"));
    EXPECT_EQ(Setting(L"PATH", L"PathType"), CString(L"0"));
    EXPECT_EQ(Setting(L"PATH", L"CustomPath"), m_besideLauncher);
}

TEST_F(ConfigDlgTest, BrowseShowsThePickedFileAndKeepsTheChoiceOfMode) {
    TempFolder game(L"game");
    const CString launcher = game / game::kLauncherName;
    WriteBytes(launcher, "MZ");
    // PathType=0 opens the dialog in the beside mode. Both Look results expect that mode to
    // survive browsing.
    WriteSettings(L"[Zandrel]\nVersion=1.0.2.0\n[PATH]\nPathType=0\n");
    CConfigDlg dialog;
    Shown picked{}, cancelled{};
    TickDriver driver({
        [&] { Click(dialog.m_hWnd, IDC_BROWSE); },
        [&] {
            picked = Look(dialog);
            Type(dialog.m_hWnd, IDC_PATH, L"typed");
            Click(dialog.m_hWnd, IDC_BROWSE);
        },
        [&] {
            cancelled = Look(dialog);
            Click(dialog.m_hWnd, IDCANCEL);
        },
    });
    // The file dialog opens on its name box: the first time the user types the launcher's path
    // there and confirms, the second time cancels.
    int answers = 0;
    // The first answer types into the control that has focus, the file-name box, and confirms. The
    // second answer cancels.
    driver.m_answer = [&](HWND box) {
        if (answers++ == 0) {
            SendMessageW(GetFocus(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(launcher.GetString()));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        } else {
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        }
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Exactly two file dialogs were seen: one per Browse click.
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(picked, (Shown{false, false, true, false, launcher}));
    // Cancelling the file dialog leaves the typed text in place.
    EXPECT_EQ(cancelled, (Shown{false, false, true, false, L"typed"}));
}

}  // namespace
