// The first-run wizard under Wine over the program's hidden main window, driven as a user drives
// it: clicks, typing, the sheet's buttons by id, one step per timer tick (the pages post their
// button states, which the sheet takes before the next tick).
#include "SetupTestSupport.h"
#include "TestDesktop.h"
#include "app/MainDlg.h"
#include "app/ZandrelApp.h"
#include "core/GameFacts.h"
#include "res/resource.h"
#include "setup/ConfigSheet.h"
#include "setup/FirstStart.h"
#include "setup/WizardPictures.h"

#include <map>
#include <memory>
#include <ostream>

namespace {

// Result with which FirstStart ends the main window's loop after a finished wizard; it is told
// apart from IDCANCEL, which the tests expect when the user leaves, and from kRescued.
constexpr INT_PTR kEndedByTest = 77;
// Result the rescue gives the main window when a run hangs; no test expects it, so a rescued run
// shows up as a wrong result.
constexpr INT_PTR kRescued = -2;

// The wizard this thread shows, or nullptr.
CConfigSheet* FindWizard() {
    // EnumThreadWindows walks this thread's top-level windows; the callback stops at the first one
    // whose permanent MFC object is a CConfigSheet and writes it through param, skipping windows
    // with no permanent object or of another class.
    CConfigSheet* found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hWnd, LPARAM param) -> BOOL {
            auto* sheet = dynamic_cast<CConfigSheet*>(CWnd::FromHandlePermanent(hWnd));
            if (!sheet) return TRUE;
            *reinterpret_cast<CConfigSheet**>(param) = sheet;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Page, Press and CloseBox require a wizard to be showing, because each one dereferences
// FindWizard's result directly.
HWND Page(int index) { return FindWizard()->GetPage(index)->m_hWnd; }
void Press(int button) { Click(FindWizard()->m_hWnd, button); }
// Posted, not sent: the close is handled in the sheet's own loop after the current step has
// returned.
void CloseBox() { FindWizard()->PostMessage(WM_SYSCOMMAND, SC_CLOSE); }

// The wizard's buttons as the user sees them: usable means shown and enabled.
struct Buttons {
    int page;  // 0 to 4; -1 without a wizard
    bool back, next, finish;
    bool cancelShown, helpShown;
    bool operator==(const Buttons&) const = default;
};

void PrintTo(const Buttons& b, std::ostream* out) {
    *out << "page " << b.page << " back " << b.back << " next " << b.next << " finish " << b.finish
         << " cancel " << b.cancelShown << " help " << b.helpShown;
}

Buttons Look() {
    CConfigSheet* wizard = FindWizard();
    // With no wizard, page is -1 and every button reads false, so a step taken after the wizard is
    // gone can still be recorded.
    if (!wizard) return {-1, false, false, false, false, false};
    auto shown = [&](int id) {
        CWnd* button = wizard->GetDlgItem(id);
        return button && button->IsWindowVisible();
    };
    // usable checks shown first, so GetDlgItem's result is never dereferenced for a missing
    // button.
    auto usable = [&](int id) { return shown(id) && wizard->GetDlgItem(id)->IsWindowEnabled(); };
    int page = -1;
    // The index is found by comparing the active page with each page in turn; it stays -1 when
    // none matches.
    for (int i = 0; i < wizard->GetPageCount(); ++i)
        if (wizard->GetActivePage() == wizard->GetPage(i)) page = i;
    return {
        page,         usable(ID_WIZBACK), usable(ID_WIZNEXT), usable(ID_WIZFINISH), shown(IDCANCEL),
        shown(IDHELP)};
}

// Buttons of a wizard page: usable Back, Next, Finish; Cancel and Help never shown.
Buttons On(int page, bool back, bool next, bool finish) {
    // Hidden Cancel and Help are part of every expected row, so a sheet that shows either one
    // fails the comparison.
    return {page, back, next, finish, false, false};
}

// The application object, its main window (hidden and idle: no browser loads its page) and a
// program folder without settings, launcher or shortcut.
class WizardTest : public UiThreadTest {
protected:
    void SetUp() override {
        UiThreadTest::SetUp();
        // Clean runs before the main window is made, so no settings, launcher copy or desktop link
        // left by an earlier test reaches this one.
        Clean();
        NewMainWindow();
    }
    void TearDown() override {
        // m_main is destroyed before m_app, since members go in reverse order of declaration, so
        // the application object must stop pointing at it first.
        m_app.m_pMainWnd = nullptr;
        Clean();
        UiThreadTest::TearDown();
    }
    // A main window for one run of the program's main loop.
    void NewMainWindow() {
        // Cleared before the old CMainDlg is replaced, so the application object never points at a
        // destroyed window.
        m_app.m_pMainWnd = nullptr;
        m_main = std::make_unique<CMainDlg>();
        m_app.m_pMainWnd = m_main.get();
        // Each run starts with the wizard pending; the tests read this flag afterwards to tell a
        // finished wizard from one that was left.
        m_app.m_bWizardPending = true;
        m_mainShownAfterWizard = false;
    }
    void Clean() {
        RemoveSettings();
        DeleteFileW(m_besideLauncher);
        // Every file on the test desktop is removed, not only Zandrel.lnk, so the entries checks
        // see only what the current test wrote.
        for (const CString& name : Entries(TestDesktopFolder()))
            DeleteFileW(TestDesktopFolder() + L"\\" + name);
    }

    // Runs the main window's modal loop with the driver's steps inside it. A run that hangs is
    // ended: first its wizard is closed, then the main window with kRescued.
    INT_PTR RunMainWindow(TickDriver& driver) {
        // The wizard, shown modally from a step inside the main window's loop, is closed first;
        // EndDialog with kRescued then ends the outer loop once the inner one has returned.
        driver.m_rescue = [this] {
            if (CConfigSheet* wizard = FindWizard()) wizard->PostMessage(WM_SYSCOMMAND, SC_CLOSE);
            m_main->EndDialog(int(kRescued));
        };
        // Returns the value the main window's loop ended with: kEndedByTest, IDCANCEL or kRescued
        // in these tests.
        return m_main->DoModal();
    }

    // The first start as the start window runs it; a finished wizard leaves the main loop
    // running, and the test then ends it.
    TickDriver::Step FirstStart(const CString& version = L"1.0.2.0") {
        return [this, version] {
            // The whole wizard runs inside this one step, and the later steps run on timer ticks
            // while it is showing.
            RunFirstStartWizard(version);
            // Sampled right after the wizard returns and before the test ends the loop: it records
            // whether finishing made the main window visible.
            m_mainShownAfterWizard = m_main->IsWindowVisible();
            // A flag that is still pending means the wizard was left; the program then ends the
            // main window itself, which is why those tests expect IDCANCEL.
            if (!m_app.m_bWizardPending) m_main->EndDialog(int(kEndedByTest));
        };
    }

    CString Shortcut() const { return TestDesktopFolder() + L"\\Zandrel.lnk"; }

    CZandrelApp m_app;
    std::unique_ptr<CMainDlg> m_main;
    // The launcher file beside the test program; the leaving tests create it and Clean deletes it.
    const CString m_besideLauncher = GetAppDir() + L"\\" + game::kLauncherName;
    bool m_mainShownAfterWizard = false;
};

TEST_F(WizardTest, TheRoadToFinishKeepsEverySettingAndShowsTheMainWindow) {
    TempFolder game(L"game");
    const CString launcher = game / game::kLauncherName;
    // Two bytes are enough content for the launcher file whose path is typed on the location page.
    WriteBytes(launcher, "MZ");

    std::vector<Buttons> seen;
    std::string firstContent;
    CString updateAfterFirstPass, startAfterFirstPass;
    bool updateTickedAtFirst = false, startTickedAtFirst = true, updateKeptOnReturn = true;
    bool agreeStillSelected = false, shortcutOnFirstShowing = false;
    auto look = [&] { seen.push_back(Look()); };

    TickDriver driver({
        // A line break in the catalogue's version adds nothing to the settings.
        FirstStart(L"1.0.2.0\n[UPLOAD]\nUpload=2"),
        [&] {
            // Read on the first tick inside the wizard: the settings file as it was before any
            // page changed it.
            firstContent = ReadBytes(GetSettingsPath());
            look();
            Press(ID_WIZNEXT);
        },
        [&] {  // location: the launcher's path typed by hand
            look();
            Click(Page(1), IDC_CUSTOM_PATH);
            Type(Page(1), IDC_PATH, launcher);
            Press(ID_WIZNEXT);
        },
        [&] {  // update options, first showing
            look();
            updateTickedAtFirst = IsChecked(Page(2), IDC_AUTO_UPDATE);
            startTickedAtFirst = IsChecked(Page(2), IDC_AUTO_START);
            // Unticks automatic update, which starts ticked, so the pass through Back can check
            // that the choice is kept.
            Click(Page(2), IDC_AUTO_UPDATE);
            Press(ID_WIZNEXT);
        },
        [&] {  // agreement
            look();
            // Read after the update page has been left: both keys are already written as 0, since
            // start was never ticked and update was just unticked.
            updateAfterFirstPass = Setting(L"Zandrel", L"AutoUpdatePlugin");
            startAfterFirstPass = Setting(L"Zandrel", L"AutoStartGame");
            // Only agree is clicked here; Next is pressed on a later tick, after the sheet has
            // taken the page's posted button state.
            Click(Page(3), IDC_AGREE);
        },
        [&] {
            look();
            Press(ID_WIZBACK);
        },
        [&] {  // update options again: the boxes keep the user's choice
            look();
            updateKeptOnReturn = !IsChecked(Page(2), IDC_AUTO_UPDATE);
            // Ticking start gives AutoStartGame its final 1, while AutoUpdatePlugin stays 0.
            Click(Page(2), IDC_AUTO_START);
            Press(ID_WIZNEXT);
        },
        [&] {
            look();
            Click(Page(3), IDC_AGREE);
        },
        [&] {
            look();
            Press(ID_WIZNEXT);
        },
        [&] {  // completion
            look();
            // The shortcut already exists when the completion page first shows, before Finish is
            // pressed.
            shortcutOnFirstShowing = IsFile(Shortcut());
            // Going back from completion must take Next away on the agreement page even though
            // agree stays selected.
            Press(ID_WIZBACK);
        },
        [&] {  // agreement after Back: Next is refused again
            look();
            agreeStillSelected = IsChecked(Page(3), IDC_AGREE);
            // A fresh click on agree is what brings Next back; see the expected buttons below.
            Click(Page(3), IDC_AGREE);
        },
        [&] {
            look();
            Press(ID_WIZNEXT);
        },
        [&] {
            look();
            Press(ID_WIZFINISH);
        },
    });
    // kEndedByTest: the wizard finished and FirstStart ended the loop, not the rescue.
    EXPECT_EQ(RunMainWindow(driver), kEndedByTest);
    EXPECT_FALSE(driver.m_rescued);
    EXPECT_TRUE(driver.m_boxes.empty());

    const std::vector<Buttons> expected = {
        On(0, false, true, false),  // welcome
        On(1, true, true, false),   // location
        On(2, true, true, false),   // update options
        On(3, true, false, false),  // agreement: Next waits for "agree"
        On(3, true, true, false),   // after "agree"
        On(2, true, true, false),   // update options again
        On(3, true, false, false),  // agreement again
        On(3, true, true, false),   //
        On(4, true, false, true),   // completion
        On(3, true, false, false),  // Back from completion: Next disabled again
        On(3, true, true, false),   // a new click on "agree"
        On(4, true, false, true),   //
    };
    EXPECT_EQ(seen, expected);

    const wchar_t firstText[] = L"[Zandrel]\nVersion=1.0.2.0";
    // The first content is UTF-16LE: the byte-order mark FF FE, then the text as 2-byte units
    // without the terminator, so (size - 1) * 2 bytes.
    EXPECT_EQ(firstContent, "\xFF\xFE" + std::string(reinterpret_cast<const char*>(firstText),
                                                     (std::size(firstText) - 1) * 2));
    EXPECT_TRUE(updateTickedAtFirst);
    // Automatic update is offered ticked and automatic start unticked.
    EXPECT_FALSE(startTickedAtFirst);
    EXPECT_EQ(updateAfterFirstPass, CString(L"0"));
    EXPECT_EQ(startAfterFirstPass, CString(L"0"));
    EXPECT_TRUE(updateKeptOnReturn);
    EXPECT_TRUE(agreeStillSelected);
    EXPECT_TRUE(shortcutOnFirstShowing);

    // Every key, as the last pass left it.
    const struct {
        const wchar_t* section;
        const wchar_t* key;
        CString value;
    } keys[] = {
        {L"Zandrel", L"Version", L"1.0.2.0"}, {L"Zandrel", L"AutoUpdatePlugin", L"0"},
        {L"Zandrel", L"AutoStartGame", L"1"}, {L"PATH", L"PathType", L"1"},
        {L"PATH", L"CustomPath", launcher},   {L"UPLOAD", L"Upload", L"1"},
    };
    // PathType 1 together with the typed launcher path in CustomPath is the custom-path choice
    // made on the location page.
    for (const auto& key : keys)
        EXPECT_EQ(Setting(key.section, key.key), key.value)
            << WideToMultiByte(key.key, CP_UTF8).str();

    EXPECT_TRUE(m_mainShownAfterWizard);
    EXPECT_EQ(m_main->m_bMainVisible, 1);
    EXPECT_FALSE(m_app.m_bWizardPending);
    // Written at both showings of the last page, one file, for the program beside the settings.
    EXPECT_EQ(Entries(TestDesktopFolder()), std::vector<CString>{L"Zandrel.lnk"});
    const Link link = ReadLink(Shortcut());
    EXPECT_EQ(link.loaded, S_OK);
    // The target is Zandrel.exe in the test program's folder, not the game folder typed on the
    // location page.
    EXPECT_EQ(link.target, GetAppDir() + L"\\Zandrel.exe");
    EXPECT_EQ(link.description, CString(L"Zandrel"));
}

TEST_F(WizardTest, LeavingWithoutFinishEndsTheProgramAndLeavesNoSettings) {
    const auto next = [] { Press(ID_WIZNEXT); };
    const auto agree = [] { Click(Page(3), IDC_AGREE); };
    const auto escape = [] {
        // Escape reaches the wizard as a key press posted to a control inside the update page,
        // index 2, not to the sheet itself.
        PostMessageW(GetDlgItem(Page(2), IDC_AUTO_UPDATE), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    };
    // A sheet that cannot be shown (DoModal answers -1) counts as left as well.
    const auto noWizard = [this] {
        // These settings must be gone afterwards as well: a sheet that fails to show is handled
        // like one the user left.
        WriteSettings(L"[Zandrel]\nVersion=1.0.2.0");
        CPropertySheet sheet;
        sheet.SetWizardMode();
        RunFirstStartSheet(sheet);
    };
    const struct {
        const char* name;
        std::vector<TickDriver::Step> steps;
        int pageLeft;
        bool shortcut;
    } rows[] = {
        {"close box on page 1", {CloseBox}, 0, false},
        {"Escape on page 3", {next, next, escape}, 2, false},
        {"close box on page 5", {next, next, next, agree, next, CloseBox}, 4, true},
        {"a wizard that cannot be shown", {}, -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Clean();
        NewMainWindow();
        // Recreated for every row, because Clean at the top of the loop removes it.
        WriteBytes(m_besideLauncher, "MZ");
        int pageLeft = -1;
        // The first step runs the wizard through FirstStart or, for the row without steps, the
        // sheet that cannot be shown.
        std::vector<TickDriver::Step> steps = {row.steps.empty() ? noWizard : FirstStart()};
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const bool last = i + 1 == row.steps.size();
            // Each row step is wrapped; the last one also records the page showing just before it
            // acts, which is the page the user left from.
            steps.push_back([&pageLeft, step = row.steps[i], last] {
                if (last) pageLeft = Look().page;
                step();
            });
        }
        TickDriver driver(std::move(steps));
        // The main window's close ends its loop, and with it the program.
        EXPECT_EQ(RunMainWindow(driver), IDCANCEL);
        EXPECT_FALSE(driver.m_rescued);
        // Every step ran, so the wizard stayed until the row's last step ended it.
        EXPECT_TRUE(driver.AllStepsRun());
        EXPECT_TRUE(driver.m_boxes.empty());
        EXPECT_EQ(pageLeft, row.pageLeft);
        EXPECT_EQ(GetFileAttributesW(GetSettingsPath()), INVALID_FILE_ATTRIBUTES);
        // The wizard still pending and the main window hidden: nothing of the first start took
        // effect.
        EXPECT_TRUE(m_app.m_bWizardPending);
        EXPECT_FALSE(m_main->IsWindowVisible());
        EXPECT_EQ(IsFile(Shortcut()), row.shortcut);
    }
}

TEST_F(WizardTest, ASettingsFileThatCannotBeDeletedIsReportedAndTheProgramStillEnds) {
    HANDLE held = INVALID_HANDLE_VALUE;
    TickDriver driver({FirstStart(), [&] {
                           // Open without delete sharing, as another program might hold it.
                           held = CreateFileW(GetSettingsPath(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
                           CloseBox();
                       }});
    EXPECT_EQ(RunMainWindow(driver), IDCANCEL);
    // Closed only after the run, so the delete fails for the whole time the wizard is being left.
    CloseHandle(held);
    EXPECT_FALSE(driver.m_rescued);
    // Exactly one box, and its text contains the settings path.
    EXPECT_EQ(driver.m_boxes,
              std::vector<CString>{L"访问 " + GetSettingsPath() + L" 时遇到了共享冲突。"});
    // The file survives the failed delete while the program still ends with IDCANCEL.
    EXPECT_TRUE(IsFile(GetSettingsPath()));
}

TEST_F(WizardTest, WithoutItsFirstContentNoWizardRunsAndTheProgramEnds) {
    // A folder where the settings file would go: the file cannot be written.
    ASSERT_TRUE(CreateDirectoryW(GetSettingsPath(), nullptr));
    // FirstStart with no later steps: a wizard that did show would wait for the rescue.
    TickDriver driver({FirstStart()});
    EXPECT_EQ(RunMainWindow(driver), IDCANCEL);
    // A wizard would have stayed until the rescue.
    EXPECT_FALSE(driver.m_rescued);
    // One box naming the settings path, raised when the first write fails.
    EXPECT_EQ(driver.m_boxes, std::vector<CString>{L"拒绝访问 " + GetSettingsPath() + L"。"});
    EXPECT_FALSE(IsFile(GetSettingsPath()));
    EXPECT_FALSE(IsFile(Shortcut()));
}

TEST_F(WizardTest, TheButtonsMoveRightAndTheWelcomeTitleShowsItsChineseText) {
    using Rects = std::map<int, RECT>;
    // Rectangles in the sheet's client coordinates; a missing button is stored as an empty
    // rectangle, which the checks below reject.
    const auto measure = [](CPropertySheet& sheet, Rects& into) {
        for (const int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH}) {
            RECT rect{};
            if (CWnd* button = sheet.GetDlgItem(id)) {
                button->GetWindowRect(&rect);
                sheet.ScreenToClient(&rect);
            }
            into[id] = rect;
        }
    };

    // The same five templates in a plain wizard with a Help button: where the platform puts the
    // buttons.
    Rects plain;
    {
        CPropertySheet sheet;
        std::vector<std::unique_ptr<CPropertyPage>> pages;
        for (const UINT id : {IDD_CONFIG_WELCOME, IDD_CONFIG_LOCATION, IDD_CONFIG_UPDATEPLUG,
                              IDD_CONFIG_AGREEMENT, IDD_CONFIG_COMPLETE}) {
            pages.push_back(std::make_unique<CPropertyPage>(id));
            sheet.AddPage(pages.back().get());
        }
        sheet.SetWizardMode();
        sheet.m_psh.dwFlags |= PSH_HASHELP;
        TickDriver driver({[&] {
            measure(sheet, plain);
            // Measured on the first tick, then cancelled so that DoModal returns.
            sheet.PressButton(PSBTN_CANCEL);
        }});
        sheet.DoModal();
    }

    Rects moved;
    RECT client{};
    LOGFONTW font{};
    RECT title{};
    std::vector<WORD> glyphs;
    {
        CConfigSheet sheet;
        sheet.SetWizardMode();
        TickDriver driver({[&] {
            measure(sheet, moved);
            sheet.GetClientRect(&client);
            // The title control of the welcome page, the page that is active on the first tick.
            CWnd* control = sheet.m_welcomeDlg.GetDlgItem(IDC_WELCOME_TITLE);
            control->GetWindowRect(&title);
            sheet.m_welcomeDlg.ScreenToClient(&title);
            const HFONT shown = control->GetFont();
            GetObjectW(shown, sizeof font, &font);
            // Glyphs of the font itself, without the fallback fonts of drawing.
            const CString text = L"欢迎使用Zandrel";
            HDC dc = GetDC(control->m_hWnd);
            const HGDIOBJ old = SelectObject(dc, shown);
            glyphs.resize(size_t(text.GetLength()));
            // GGI_MARK_NONEXISTING_GLYPHS sets a missing character's index to 0xFFFF, which the
            // loop at the end rejects.
            GetGlyphIndicesW(dc, text, text.GetLength(), glyphs.data(),
                             GGI_MARK_NONEXISTING_GLYPHS);
            SelectObject(dc, old);
            ReleaseDC(control->m_hWnd, dc);
            CloseBox();
        }});
        sheet.DoModal();
    }

    const struct {
        int id;
        int shift;
    } buttons[] = {{ID_WIZBACK, 100}, {ID_WIZNEXT, 120}, {ID_WIZFINISH, 120}};
    for (const auto& button : buttons) {
        SCOPED_TRACE(button.id);
        const RECT& was = plain.at(button.id);
        const RECT& now = moved.at(button.id);
        ASSERT_GT(was.right, was.left);
        EXPECT_EQ(now.left, was.left + button.shift);
        EXPECT_EQ(now.top, was.top);
        EXPECT_EQ(now.right - now.left, 80);
        EXPECT_EQ(now.bottom - now.top, 20);
        EXPECT_LE(now.right, client.right);
    }

    EXPECT_EQ(title.left, 170);
    EXPECT_EQ(title.top, 30);
    EXPECT_EQ(title.right - title.left, 200);
    EXPECT_EQ(title.bottom - title.top, 50);
    // A font 20 high and 8 wide with fixed pitch; the low two bits of lfPitchAndFamily hold the
    // pitch.
    EXPECT_EQ(font.lfHeight, 20);
    EXPECT_EQ(font.lfWidth, 8);
    EXPECT_EQ(font.lfPitchAndFamily & 3, FIXED_PITCH);
    // 11 characters: the four before Zandrel plus its seven letters.
    ASSERT_EQ(glyphs.size(), 11u);
    for (size_t i = 0; i < glyphs.size(); ++i)
        EXPECT_NE(glyphs[i], 0xFFFF) << "character " << i;
}

// Pixels of a bitmap, top row first, as 0xRRGGBB.
std::vector<uint32_t> PixelsOf(HBITMAP bitmap, int width, int height) {
    // With a top-down 32-bit format the rows come out top row first, one uint32_t per pixel.
    BITMAPINFO info = TopDown32(width, height);
    std::vector<uint32_t> pixels(size_t(width) * height);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

HBITMAP BitmapOf(const std::vector<uint32_t>& pixels, int width, int height) {
    BITMAPINFO info = TopDown32(width, height);
    HDC screen = GetDC(nullptr);
    // CBM_INIT fills the new bitmap from pixels; the bitmap is made compatible with the screen's
    // device context.
    HBITMAP bitmap =
        CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

TEST(WizardPictures, EveryTargetPixelIsTheAverageOfTheAreaItCovers) {
    // Worked case "three to two": each target pixel covers 1.5 source pixels, so the first one is
    // black plus half of red, 255 × 0.5 / 1.5 = 85 = 0x55 red, and the second is half of red plus
    // all of blue, giving 0x55 red and 255 / 1.5 = 170 = 0xAA blue; the checker's 127.5 rounds to
    // 0x80.
    const struct {
        const char* name;
        int width, height;
        std::vector<uint32_t> source;
        int toWidth, toHeight;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"a checker to one pixel",
         2,
         2,
         {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000},
         1,
         1,
         {0x808080}},
        {"three to two", 3, 1, {0x000000, 0xFF0000, 0x0000FF}, 2, 1, {0x550000, 0x5500AA}},
        {"channels apart", 2, 1, {0x102030, 0x304050}, 1, 1, {0x203040}},
        {"one pixel made larger", 1, 1, {0x123456}, 3, 2, std::vector<uint32_t>(6, 0x123456)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HBITMAP source = BitmapOf(c.source, c.width, c.height);
        ASSERT_NE(source, nullptr);
        HBITMAP scaled = ScaleBitmapSmoothly(source, c.toWidth, c.toHeight);
        ASSERT_NE(scaled, nullptr);
        BITMAP size{};
        GetObjectW(scaled, sizeof size, &size);
        EXPECT_EQ(size.bmWidth, c.toWidth);
        EXPECT_EQ(size.bmHeight, c.toHeight);
        EXPECT_EQ(PixelsOf(scaled, c.toWidth, c.toHeight), c.expected);
        DeleteObject(scaled);
        DeleteObject(source);
    }
    // A null source gives nullptr instead of a bitmap.
    EXPECT_EQ(ScaleBitmapSmoothly(nullptr, 4, 4), nullptr);
}

TEST_F(WizardTest, EveryPictureIsDrawnAtTheSizeOfItsControl) {
    struct Shown {
        int pictures = 0;
        int fitted = 0;
    };
    std::vector<Shown> shown;
    {
        CConfigSheet sheet;
        sheet.SetWizardMode();
        TickDriver driver({[&] {
            for (int index = 0; index < sheet.GetPageCount(); ++index) {
                // PSM_SETCURSEL activates each page in turn, so the page's window and its controls
                // exist when they are measured.
                sheet.SendMessage(PSM_SETCURSEL, WPARAM(index), 0);
                Shown page;
                for (HWND control = GetWindow(Page(index), GW_CHILD); control;
                     control = GetWindow(control, GW_HWNDNEXT)) {
                    // Only static controls with the SS_BITMAP style count as pictures.
                    if ((GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) continue;
                    ++page.pictures;
                    const auto bitmap = reinterpret_cast<HBITMAP>(
                        SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
                    BITMAP size{};
                    RECT area{};
                    GetObjectW(bitmap, sizeof size, &size);
                    GetClientRect(control, &area);
                    // A picture counts as fitted only when the bitmap's size equals the control's
                    // client area exactly.
                    if (size.bmWidth == area.right && size.bmHeight == area.bottom) ++page.fitted;
                }
                shown.push_back(page);
            }
            CloseBox();
        }});
        sheet.DoModal();
    }
    ASSERT_EQ(shown.size(), 5u);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        // Each page has exactly one picture, and that picture must fit its control.
        EXPECT_EQ(shown[i].pictures, 1);
        EXPECT_EQ(shown[i].fitted, shown[i].pictures);
    }
}

}  // namespace
