// Real dialogs under Wine: message maps, the modal loop, modeless dialogs and data exchange.
#include "CStringPrinter.h"
#include "WindowTestIds.h"
#include "framework/windows/Controls.h"
#include "framework/windows/Dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Registered at static initialization, so its value is known only at run time; the derived map
// names it through OnRegisteredMessage and the test posts the same value.
const UINT kRegisteredMessage = RegisterWindowMessageW(L"FrameworkTest.Registered");

// A dialog whose OnInitDialog runs a test's script (typically posting what a user's action
// would send), recording what reached its handlers.
class CScriptedDlg : public CDialog {
public:
    CScriptedDlg() : CDialog(IDD_TEST_DIALOG) {}

    // Runs once, from OnInitDialog after the base has initialized the dialog, so it can reach
    // controls through GetDlgItem. Messages it posts are handled in order once the modal loop
    // starts.
    std::function<void(CScriptedDlg&)> m_script;
    // Handlers append here in the order messages arrive, and tests compare the whole vector, so
    // the order of delivery is part of what is checked.
    std::vector<CString> m_log;

    BOOL OnInitDialog() override {
        // The base runs first so the controls and their data exist before the script touches them.
        CDialog::OnInitDialog();
        if (m_script) m_script(*this);
        return TRUE;
    }
    // Logs and then defers to the base. A run that ends in exactly one "OnCancel" entry went
    // through cancel; the OK path adds nothing to the log.
    void OnCancel() override {
        m_log.push_back(L"OnCancel");
        CDialog::OnCancel();
    }
};

class CBaseMapDlg : public CScriptedDlg {
public:
    const MessageMap* GetMessageMap() const override;

protected:
    void OnBaseMessage() { m_log.push_back(L"base WM_USER+2"); }
    void OnShadowed() { m_log.push_back(L"base WM_USER+3"); }

private:
    static const MessageMapEntry kMessageMap[];
};

const MessageMapEntry CBaseMapDlg::kMessageMap[] = {
    OnMessage(WM_USER + 2, &CBaseMapDlg::OnBaseMessage),
    OnMessage(WM_USER + 3, &CBaseMapDlg::OnShadowed),
};
// A function-local static built on the first call. Chaining to CScriptedDlg's map lets a message
// with no entry here continue to the classes above.
const MessageMap* CBaseMapDlg::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CScriptedDlg::GetMessageMap());
    return &map;
}

class CDerivedMapDlg : public CBaseMapDlg {
public:
    const MessageMap* GetMessageMap() const override;

private:
    LRESULT OnUser(WPARAM wParam, LPARAM lParam) {
        CString text;
        text.Format(L"WM_USER+1 %d %d", int(wParam), int(lParam));
        m_log.push_back(text);
        // Handed back to the SendMessage caller, where the test expects 42.
        return 42;
    }
    LRESULT OnRegistered(WPARAM, LPARAM) {
        m_log.push_back(L"registered");
        return 0;
    }
    void OnButton() { m_log.push_back(L"command 1003"); }
    void OnDerivedShadow() { m_log.push_back(L"derived WM_USER+3"); }

    static const MessageMapEntry kMessageMap[];
};

// This table is searched before CBaseMapDlg's. WM_USER+3 therefore reaches OnDerivedShadow and
// never OnShadowed, while WM_USER+2, which has no entry here, falls through to the base table.
const MessageMapEntry CDerivedMapDlg::kMessageMap[] = {
    OnMessage(WM_USER + 1, &CDerivedMapDlg::OnUser),
    OnRegisteredMessage(kRegisteredMessage, &CDerivedMapDlg::OnRegistered),
    OnCommand(IDC_TEST_BUTTON, &CDerivedMapDlg::OnButton),
    OnMessage(WM_USER + 3, &CDerivedMapDlg::OnDerivedShadow),
};
const MessageMap* CDerivedMapDlg::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CBaseMapDlg::GetMessageMap());
    return &map;
}

// SendMessage runs synchronously inside OnInitDialog, so its entry comes before every posted one.
// The posted messages follow in post order, and WM_CLOSE ends the run through OnCancel with
// IDCANCEL.
TEST(MessageMap, MessagesReachTheirHandlersThroughTheBaseChain) {
    CDerivedMapDlg dlg;
    LRESULT sentResult = 0;
    dlg.m_script = [&](CScriptedDlg& self) {
        sentResult = self.SendMessage(WM_USER + 1, 7, 8);
        self.PostMessage(kRegisteredMessage);
        self.PostMessage(WM_USER + 2);
        self.PostMessage(WM_USER + 3);
        // A user's click on the push button.
        self.GetDlgItem(IDC_TEST_BUTTON)->PostMessage(BM_CLICK);
        // Posted last so that every earlier message is handled before the dialog ends.
        self.PostMessage(WM_CLOSE);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(sentResult, 42);
    const std::vector<CString> expected = {L"WM_USER+1 7 8",     L"registered",   L"base WM_USER+2",
                                           L"derived WM_USER+3", L"command 1003", L"OnCancel"};
    EXPECT_EQ(dlg.m_log, expected);
    // Once DoModal has returned, the window is destroyed and the object no longer holds a handle.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// One way of ending a modal run, paired with the result DoModal should return for it.
struct EndCase {
    const char* name;
    std::function<void(CScriptedDlg&)> action;
    INT_PTR result;
};

TEST(ModalDialog, UserActionsEndTheRunWithTheirResult) {
    const EndCase cases[] = {
        {"Escape in the edit box",
         [](CScriptedDlg& d) {
             // The key goes to the edit control rather than to the dialog, so this row covers
             // Escape pressed while a child control has the input.
             HWND edit = d.GetDlgItem(IDC_TEST_EDIT)->m_hWnd;
             PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
         },
         IDCANCEL},
        {"WM_CLOSE", [](CScriptedDlg& d) { d.PostMessage(WM_CLOSE); }, IDCANCEL},
        {"Alt+F4 (system close)", [](CScriptedDlg& d) { d.PostMessage(WM_SYSCOMMAND, SC_CLOSE); },
         IDCANCEL},
        {"Cancel button", [](CScriptedDlg& d) { d.GetDlgItem(IDCANCEL)->PostMessage(BM_CLICK); },
         IDCANCEL},
        {"OK button", [](CScriptedDlg& d) { d.GetDlgItem(IDOK)->PostMessage(BM_CLICK); }, IDOK},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedDlg dlg;
        dlg.m_script = c.action;
        EXPECT_EQ(dlg.DoModal(), c.result);
        // Each cancel path passes once through the overridden OnCancel. The OK button does not, so
        // its log stays empty.
        EXPECT_EQ(dlg.m_log.size(), c.result == IDCANCEL ? 1u : 0u);
    }
}

// Answers whether the window was visible while its modal loop ran.
class CVisibilityDlg : public CScriptedDlg {
public:
    // When set, each WM_WINDOWPOSCHANGING loses its show flag, so no request can make the window
    // visible.
    bool m_stripShow = false;
    // Starts true, so the stripped case only passes if OnTimer actually ran and measured.
    bool m_visibleInLoop = true;
    const MessageMap* GetMessageMap() const override;

private:
    void OnWindowPosChanging(WINDOWPOS* pos) {
        // Only the show flag is cleared. The rest of the position change still reaches the base
        // handler.
        if (m_stripShow) pos->flags &= ~SWP_SHOWWINDOW;
        CScriptedDlg::OnWindowPosChanging(pos);
    }
    void OnTimer() {
        // Killed first so the timer cannot fire again before EndDialog takes effect.
        KillTimer(1);
        // A second, explicit show request meets the same rule.
        ShowWindow(SW_SHOW);
        // Read after the explicit show. With the flag stripped this is still false, even though
        // both the loop and this line asked for the window to show.
        m_visibleInLoop = IsWindowVisible() != FALSE;
        EndDialog(IDOK);
    }
    static const MessageMapEntry kMessageMap[];
};

const MessageMapEntry CVisibilityDlg::kMessageMap[] = {
    OnMessage(WM_WINDOWPOSCHANGING, &CVisibilityDlg::OnWindowPosChanging),
    OnMessage(WM_TIMER, &CVisibilityDlg::OnTimer),
};
const MessageMap* CVisibilityDlg::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CScriptedDlg::GetMessageMap());
    return &map;
}

TEST(ModalDialog, AWindowThatRefusesToShowStaysHiddenAndItsLoopStillEnds) {
    for (bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "show flag stripped" : "plain dialog");
        CVisibilityDlg dlg;
        dlg.m_stripShow = strip;
        // Timer 1 fires about 100 ms after init, once the modal loop runs. Its handler measures
        // visibility and ends the run with IDOK whether or not the window ever showed.
        dlg.m_script = [](CScriptedDlg& d) { d.SetTimer(1, 100); };
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_visibleInLoop, !strip);
    }
}

TEST(ModalDialog, OwnerIsDisabledDuringTheRunAndEnabledAfterIt) {
    CDialog owner;
    // A modeless dialog from the same template. It stays alive through the whole run and is
    // destroyed with the local object.
    ASSERT_TRUE(owner.Create(IDD_TEST_DIALOG));
    CScriptedDlg dlg;
    // Set before DoModal so that owner becomes the owner window. The script reads owner's state
    // from inside the run, after the loop has disabled it.
    dlg.m_pParentWnd = &owner;
    BOOL ownerEnabledInRun = TRUE;
    HWND ownerOfDialog = nullptr;
    dlg.m_script = [&](CScriptedDlg& d) {
        ownerEnabledInRun = owner.IsWindowEnabled();
        ownerOfDialog = GetWindow(d.m_hWnd, GW_OWNER);
        d.PostMessage(WM_CLOSE);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(ownerEnabledInRun);
    EXPECT_EQ(ownerOfDialog, owner.m_hWnd);
    // Re-enabled once the run has ended.
    EXPECT_TRUE(owner.IsWindowEnabled());
}

// Runs m_onApp for WM_APP, and m_onTimer once for its timer 1; with m_bHidden it never shows.
class CNestingDlg : public CScriptedDlg {
public:
    // Called synchronously for each WM_APP. The thread that sent the message stays blocked until
    // the callback returns.
    std::function<void(CNestingDlg&)> m_onApp;
    // Called at most once per SetTimer(1, …), because OnTimer kills the timer before calling it.
    std::function<void(CNestingDlg&)> m_onTimer;
    bool m_bHidden = false;
    const MessageMap* GetMessageMap() const override;

private:
    void OnWindowPosChanging(WINDOWPOS* pos) {
        if (m_bHidden) pos->flags &= ~SWP_SHOWWINDOW;
        CScriptedDlg::OnWindowPosChanging(pos);
    }
    LRESULT OnApp(WPARAM, LPARAM) {
        // The callback may run whole modal loops of its own before this handler returns 0.
        if (m_onApp) m_onApp(*this);
        return 0;
    }
    void OnTimer() {
        // Killed before the callback, so a callback that runs a message loop cannot receive the
        // same timer again.
        KillTimer(1);
        if (m_onTimer) m_onTimer(*this);
    }
    static const MessageMapEntry kMessageMap[];
};

const MessageMapEntry CNestingDlg::kMessageMap[] = {
    OnMessage(WM_WINDOWPOSCHANGING, &CNestingDlg::OnWindowPosChanging),
    OnMessage(WM_APP, &CNestingDlg::OnApp),
    OnMessage(WM_TIMER, &CNestingDlg::OnTimer),
};
const MessageMap* CNestingDlg::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CScriptedDlg::GetMessageMap());
    return &map;
}

// Matched by FindWindowW to locate the box, so the caption passed to MessageBoxW must be this same
// string.
constexpr wchar_t kNestedBoxCaption[] = L"嵌套的提示";

// A message box over owner; while it shows, owner's timer runs whileShown, then closes the box.
void RunMessageBox(CNestingDlg& owner, std::function<void()> whileShown) {
    // The callback runs inside the message box's own loop, which still dispatches owner's
    // WM_TIMER. It finds the box by the dialog class name and the caption, then posts IDOK so that
    // MessageBoxW returns.
    owner.m_onTimer = [whileShown](CNestingDlg&) {
        whileShown();
        if (HWND box = FindWindowW(L"#32770", kNestedBoxCaption))
            PostMessageW(box, WM_COMMAND, IDOK, 0);
    };
    // Set before MessageBoxW blocks, so the first tick arrives while the box is up.
    owner.SetTimer(1, 100);
    MessageBoxW(owner.m_hWnd, L"里面的循环", kNestedBoxCaption, MB_OK);
}

struct NestCase {
    const char* name;
    // Runs modal loops inside outer's run and ends outer's run from within them.
    std::function<void(CNestingDlg& outer)> inside;
};

// In each case outer's run is ended from inside loops nested in it. DoModal must return IDOK as
// soon as those loops and the WM_APP handler have finished, without waiting for some later
// message.
TEST(ModalDialog, ARunEndedFromLoopsInsideItEndsRightAfterThem) {
    const NestCase cases[] = {
        {"a dialog",
         [](CNestingDlg& outer) {
             CScriptedDlg inner;
             std::vector<CDialog*> nested;
             inner.m_script = [&](CScriptedDlg& d) {
                 // Read while inner's loop is running: outer should list exactly inner.
                 nested = outer.GetNestedModalDialogs();
                 // Ends outer while inner is still running; inner then closes itself, so the
                 // nested loop unwinds first.
                 outer.EndDialog(IDOK);
                 d.PostMessage(WM_CLOSE);
             };
             EXPECT_EQ(inner.DoModal(), IDCANCEL);
             EXPECT_EQ(nested, std::vector<CDialog*>{&inner});
             // Inner has left the list once its DoModal has returned.
             EXPECT_TRUE(outer.GetNestedModalDialogs().empty());
         }},
        {"a message box",
         [](CNestingDlg& outer) { RunMessageBox(outer, [&] { outer.EndDialog(IDOK); }); }},
        {"a message box over a dialog",
         [](CNestingDlg& outer) {
             // Three loops deep: outer, inner and a message box. The timer callback ends both
             // dialogs from inside the box's loop, and inner's DoModal reports the IDCANCEL given
             // to it there.
             CNestingDlg inner;
             inner.m_script = [](CScriptedDlg& d) { d.PostMessage(WM_APP); };
             inner.m_onApp = [&](CNestingDlg& d) {
                 RunMessageBox(d, [&] {
                     outer.EndDialog(IDOK);
                     d.EndDialog(IDCANCEL);
                 });
             };
             EXPECT_EQ(inner.DoModal(), IDCANCEL);
         }},
    };
    for (const NestCase& c : cases) {
        SCOPED_TRACE(c.name);
        CNestingDlg outer;
        ULONGLONG innerEnded = 0;
        // The inner loops run in the handler of a message sent from another thread, as the calls
        // of the loopback page host are: control comes back into the outer loop's wait.
        outer.m_onApp = [&](CNestingDlg& self) {
            c.inside(self);
            // Stamped after every nested loop has returned. Compared with the moment outer's
            // DoModal returns, it shows that no wait came in between.
            innerEnded = GetTickCount64();
        };
        std::thread caller;
        // Hidden, so that no painting of it and no caret in it make messages of their own.
        outer.m_bHidden = true;
        outer.m_script = [&](CScriptedDlg& self) {
            // Removing the edit box leaves no control that would hold a caret, so no stray message
            // can wake the outer wait.
            DestroyWindow(GetDlgItem(self.m_hWnd, IDC_TEST_EDIT));
            // SendMessageW from another thread is delivered on this thread while outer's loop
            // waits, and that thread blocks until OnApp returns. It is joined after DoModal.
            caller = std::thread([hWnd = self.m_hWnd] { SendMessageW(hWnd, WM_APP, 0, 0); });
        };
        // Some unrelated message after a few seconds, should the run still wait for one.
        std::atomic<bool> returned = false;
        std::atomic<bool> nudged = false;
        // Polls up to 100 × 50 ms, which is about 5 s. If DoModal has still not returned, it posts
        // WM_NULL to the test thread so that a stalled loop wakes and the test fails instead of
        // hanging.
        std::thread watchdog([&, thread = GetCurrentThreadId()] {
            for (int i = 0; i < 100 && !returned; ++i)
                Sleep(50);
            if (!returned) {
                nudged = true;
                PostThreadMessageW(thread, WM_NULL, 0, 0);
            }
        });
        EXPECT_EQ(outer.DoModal(), IDOK);
        const ULONGLONG end = GetTickCount64();
        // Set before the join so that the watchdog leaves its poll within one 50 ms sleep.
        returned = true;
        watchdog.join();
        caller.join();
        EXPECT_FALSE(nudged);
        ASSERT_NE(innerEnded, 0u);
        // Under 500 ms from the end of the nested loops to DoModal's return, well short of the
        // watchdog's 5 s.
        EXPECT_LT(end - innerEnded, 500u);
        EXPECT_EQ(outer.m_hWnd, nullptr);
    }
}

// For a modeless dialog, EndDialog only hides the window. The handle and its binding to dlg last
// until DestroyWindow.
TEST(ModelessDialog, EndDialogHidesWithoutDestroying) {
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_DIALOG));
    HWND hWnd = dlg.m_hWnd;
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(IsWindowVisible(hWnd));
    dlg.EndDialog(0);
    EXPECT_TRUE(IsWindow(hWnd));
    EXPECT_FALSE(IsWindowVisible(hWnd));
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), &dlg);
    dlg.DestroyWindow();
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

class CExchangeDlg : public CDialog {
public:
    CExchangeDlg() : CDialog(IDD_TEST_DIALOG) {}
    // Moved into the edit box by the data exchange that runs during dialog init.
    CString m_strPath = L"初始路径";
    CButton m_btnOption;
    // UpdateData decides the direction. DDX_Text copies between m_strPath and the edit box, and
    // DDX_Control binds m_btnOption to the check box's handle.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, IDC_TEST_EDIT, m_strPath);
        DDX_Control(dx, IDC_TEST_CHECK, m_btnOption);
    }
};

CString ControlText(HWND dialog, int id) {
    // Zero-filled so that a failed read gives an empty string. Texts of 256 characters or more
    // come back cut to 255.
    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

TEST(DataExchange, TextAndControlsRoundTrip) {
    CExchangeDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_DIALOG));
    dlg.ShowWindow(SW_SHOW);
    // OnInitDialog moved the member into the edit box.
    EXPECT_EQ(ControlText(dlg.m_hWnd, IDC_TEST_EDIT), CString(L"初始路径"));

    SetDlgItemTextW(dlg.m_hWnd, IDC_TEST_EDIT, L"D:\\游戏\\launcher.exe");
    // TRUE reads the controls into the members.
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_strPath, CString(L"D:\\游戏\\launcher.exe"));
    dlg.m_strPath = L"";
    // FALSE writes the members into the controls, so the empty string clears the box.
    dlg.UpdateData(FALSE);
    EXPECT_EQ(ControlText(dlg.m_hWnd, IDC_TEST_EDIT), CString(L""));

    HWND check = GetDlgItem(dlg.m_hWnd, IDC_TEST_CHECK);
    ASSERT_EQ(dlg.m_btnOption.m_hWnd, check);
    // A permanent binding, so looking up the check box's handle gives back the member.
    EXPECT_EQ(CWnd::FromHandlePermanent(check), &dlg.m_btnOption);
    dlg.m_btnOption.SetCheck(BST_CHECKED);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageW(check, BM_CLICK, 0, 0);  // the user's click on an automatic check box
    // The automatic check box toggles its own state on each click, with no handler in the dialog.
    EXPECT_EQ(dlg.m_btnOption.GetCheck(), BST_UNCHECKED);
    SendMessageW(check, BM_CLICK, 0, 0);
    EXPECT_EQ(dlg.m_btnOption.GetCheck(), BST_CHECKED);
}

}  // namespace

namespace {

// A plain window of the framework's own class.
class CProbeWnd : public CWnd {
public:
    std::vector<CString> m_log;
    const MessageMap* GetMessageMap() const override;

private:
    LRESULT OnNcCreate(WPARAM, LPARAM) {
        m_log.push_back(L"WM_NCCREATE");
        // The default routine is needed for creation to go on and for the window to keep the title
        // it was created with.
        return Default();
    }
    void OnDestroy() {
        m_log.push_back(L"WM_DESTROY");
        CWnd::OnDestroy();
    }
    // Only logs. The object lives on the test's stack and outlives its window.
    void PostNcDestroy() override { m_log.push_back(L"PostNcDestroy"); }
    static const MessageMapEntry kMessageMap[];
};

const MessageMapEntry CProbeWnd::kMessageMap[] = {
    OnMessage(WM_NCCREATE, &CProbeWnd::OnNcCreate),
    OnMessage(WM_DESTROY, &CProbeWnd::OnDestroy),
};
const MessageMap* CProbeWnd::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CWnd::GetMessageMap());
    return &map;
}

TEST(Window, BoundFromItsFirstMessageUntilItIsGone) {
    CProbeWnd wnd;
    // The log begins with WM_NCCREATE, which reaches OnNcCreate only if the object is bound to the
    // handle while creation is still under way.
    ASSERT_TRUE(wnd.CreateEx(0, L"探针", WS_POPUP, RECT{10, 10, 110, 60}, nullptr, 0));
    HWND hWnd = wnd.m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), &wnd);
    CString title;
    wnd.GetWindowText(title);  // the default routine ran for WM_NCCREATE
    EXPECT_EQ(title, CString(L"探针"));
    wnd.DestroyWindow();
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    // After destruction the handle no longer maps to any object.
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
    const std::vector<CString> expected = {L"WM_NCCREATE", L"WM_DESTROY", L"PostNcDestroy"};
    // WM_DESTROY comes before PostNcDestroy, and nothing is logged after it.
    EXPECT_EQ(wnd.m_log, expected);
}

}  // namespace
