// A real two-page wizard under Wine, driven by the buttons a user would press.
#include "CStringPrinter.h"
#include "ShownDialogs.h"
#include "WindowTestIds.h"
#include "framework/base/File.h"
#include "framework/windows/PropertySheet.h"
#include "framework/windows/WinApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Log = std::vector<CString>;

class CTestPage : public CPropertyPage {
public:
    CTestPage(UINT templateId, const wchar_t* name, DWORD buttons, Log& log)
        : CPropertyPage(templateId), m_name(name), m_buttons(buttons), m_log(log) {}

    LRESULT m_nextResult = 0;
    bool m_nextThrows = false;
    CString m_text = L"甲";  // bound to the edit box of page one

    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_TEST_EDIT, m_text); }

    BOOL OnInitDialog() override {
        m_log.push_back(m_name + L" init");
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override {
        m_log.push_back(m_name + L" active");
        GetSheet()->SetWizardButtons(m_buttons);
        return CPropertyPage::OnSetActive();
    }
    LRESULT OnWizardNext() override {
        m_log.push_back(m_name + L" next");
        if (m_nextThrows) CFileException::ThrowOsError(ERROR_ACCESS_DENIED, L"C:\\a\\Zandrel.ini");
        return m_nextResult;
    }
    LRESULT OnWizardBack() override {
        m_log.push_back(m_name + L" back");
        return CPropertyPage::OnWizardBack();
    }
    BOOL OnWizardFinish() override {
        m_log.push_back(m_name + L" finish");
        return CPropertyPage::OnWizardFinish();
    }

private:
    CString m_name;
    DWORD m_buttons;
    Log& m_log;
};

// What the user sees of the wizard at one moment.
struct WizardState {
    HWND page;
    bool back, next, finish;  // visible and enabled
    CString pageOneText;      // what page one's edit box shows
};

class CTestSheet : public CPropertySheet {
public:
    explicit CTestSheet(Log& log) : m_log(log) {}

    // One step per timer tick; each first records the state, then acts.
    std::vector<std::function<void(CTestSheet&)>> m_steps;
    std::vector<WizardState> m_states;
    bool m_initSawButtons = false;

    BOOL OnInitDialog() override {
        const BOOL result = CPropertySheet::OnInitDialog();
        m_initSawButtons = GetDlgItem(ID_WIZNEXT) && GetDlgItem(ID_WIZBACK);
        SetTimer(1, 50);
        return result;
    }
    const MessageMap* GetMessageMap() const override;

private:
    bool Usable(int id) {
        CWnd* button = GetDlgItem(id);
        return button && button->IsWindowVisible() && button->IsWindowEnabled();
    }
    void OnTimer() {
        // No step while a box owned by the sheet is up.
        if (m_step >= m_steps.size() || !IsWindowEnabled()) return;
        CString text;
        if (CWnd* one = GetPage(0)) one->GetDlgItemText(IDC_TEST_EDIT, text);
        m_states.push_back({reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND)),
                            Usable(ID_WIZBACK), Usable(ID_WIZNEXT), Usable(ID_WIZFINISH), text});
        m_steps[m_step++](*this);
    }
    void OnClose() {
        m_log.push_back(L"sheet close");
        CPropertySheet::OnClose();
    }
    void OnDestroy() {
        m_log.push_back(L"sheet destroy");
        CPropertySheet::OnDestroy();
    }
    static const MessageMapEntry kMessageMap[];

    Log& m_log;
    size_t m_step = 0;
};

const MessageMapEntry CTestSheet::kMessageMap[] = {
    OnMessage(WM_TIMER, &CTestSheet::OnTimer),
    OnMessage(WM_CLOSE, &CTestSheet::OnClose),
    OnMessage(WM_DESTROY, &CTestSheet::OnDestroy),
};
const MessageMap* CTestSheet::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CPropertySheet::GetMessageMap());
    return &map;
}

struct Wizard {
    Log log;
    CTestSheet sheet{log};
    CTestPage one{IDD_TEST_PAGE_ONE, L"one", PSWIZB_NEXT, log};
    CTestPage two{IDD_TEST_PAGE_TWO, L"two", PSWIZB_BACK | PSWIZB_FINISH, log};
    Wizard() {
        sheet.AddPage(&one);
        sheet.AddPage(&two);
        sheet.m_psh.dwFlags |= PSH_WIZARD;
    }
};

TEST(Wizard, ButtonsFollowThePagesAndReachTheirVirtuals) {
    Wizard w;
    CString textTakenOnLeaving;
    w.sheet.m_steps = {
        [&](CTestSheet& s) {
            w.one.m_nextResult = -1;  // the page refuses: it stays
            s.PressButton(PSBTN_NEXT);
        },
        [&](CTestSheet& s) {
            w.one.m_nextResult = 0;
            SetDlgItemTextW(w.one.m_hWnd, IDC_TEST_EDIT, L"乙");  // the user's typing
            s.PressButton(PSBTN_NEXT);
        },
        [&](CTestSheet& s) {
            textTakenOnLeaving = w.one.m_text;
            w.one.m_text = L"丙";  // shown when page one becomes active again
            s.PressButton(PSBTN_BACK);
        },
        [](CTestSheet& s) { s.PressButton(PSBTN_NEXT); },
        [](CTestSheet& s) { s.PressButton(PSBTN_FINISH); },
    };
    EXPECT_EQ(w.sheet.DoModal(), ID_WIZFINISH);

    EXPECT_TRUE(w.sheet.m_initSawButtons);
    ASSERT_EQ(w.sheet.m_states.size(), 5u);
    const HWND one = w.sheet.m_states[0].page;
    ASSERT_NE(one, nullptr);
    const HWND two = w.sheet.m_states[2].page;
    ASSERT_NE(two, nullptr);
    ASSERT_NE(one, two);
    const WizardState expected[] = {
        {one, false, true, false, L"甲"}, {one, false, true, false, L"甲"},
        {two, true, false, true, L"乙"},  {one, false, true, false, L"丙"},
        {two, true, false, true, L"丙"},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.sheet.m_states[i].page, expected[i].page);
        EXPECT_EQ(w.sheet.m_states[i].back, expected[i].back);
        EXPECT_EQ(w.sheet.m_states[i].next, expected[i].next);
        EXPECT_EQ(w.sheet.m_states[i].finish, expected[i].finish);
        EXPECT_EQ(w.sheet.m_states[i].pageOneText, expected[i].pageOneText);
    }
    EXPECT_EQ(textTakenOnLeaving, CString(L"乙"));
    const Log expectedLog = {L"one init", L"one active", L"one next",   L"one next",
                             L"two init", L"two active", L"two back",   L"one active",
                             L"one next", L"two active", L"two finish", L"sheet destroy"};
    EXPECT_EQ(w.log, expectedLog);
    EXPECT_EQ(w.sheet.m_hWnd, nullptr);
}

TEST(Wizard, APageWhoseNextFailsReportsTheErrorAndStays) {
    Wizard w;
    DialogWatcher watcher(GetCurrentThreadId());
    w.sheet.m_steps = {
        [&](CTestSheet& s) {
            w.one.m_nextThrows = true;
            s.PressButton(PSBTN_NEXT);
        },
        [](CTestSheet& s) { s.PressButton(PSBTN_CANCEL); },
    };
    EXPECT_EQ(w.sheet.DoModal(), IDCANCEL);

    EXPECT_EQ(watcher.Result().text, CString(L"拒绝访问 C:\\a\\Zandrel.ini。"));
    ASSERT_EQ(w.sheet.m_states.size(), 2u);
    EXPECT_EQ(w.sheet.m_states[1].page, w.sheet.m_states[0].page);
    const Log expectedLog = {L"one init", L"one active", L"one next", L"sheet destroy"};
    EXPECT_EQ(w.log, expectedLog);
}

TEST(Wizard, ClosingOrEscapeCancelsTheSheetAndDestroysIt) {
    CWinApp app;
    CDialog mainWindow;
    ASSERT_TRUE(mainWindow.Create(IDD_TEST_DIALOG));
    app.m_pMainWnd = &mainWindow;

    const struct {
        const char* name;
        std::function<void(CTestSheet&)> close;
        Log log;
    } cases[] = {
        {"close box",
         [](CTestSheet& s) { s.PostMessage(WM_SYSCOMMAND, SC_CLOSE); },
         {L"one init", L"one active", L"sheet close", L"sheet destroy"}},
        {"Escape in the page",
         [](CTestSheet& s) {
             HWND edit = GetDlgItem(s.GetPage(0)->m_hWnd, IDC_TEST_EDIT);
             PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
         },
         {L"one init", L"one active", L"sheet destroy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wizard w;
        HWND owner = nullptr;
        BOOL ownerEnabled = TRUE;
        w.sheet.m_steps = {[&](CTestSheet& s) {
            owner = GetWindow(s.m_hWnd, GW_OWNER);
            ownerEnabled = mainWindow.IsWindowEnabled();
            c.close(s);
        }};
        EXPECT_EQ(w.sheet.DoModal(), IDCANCEL);
        // Without a parent of its own, the sheet belongs to the application's main window.
        EXPECT_EQ(owner, mainWindow.m_hWnd);
        EXPECT_FALSE(ownerEnabled);
        EXPECT_TRUE(mainWindow.IsWindowEnabled());
        EXPECT_EQ(w.log, c.log);
    }
}

}  // namespace
