// Message boxes, the error boundaries of window procedures and threads, and the file dialog,
// each read back from the real window that a user would see.
#include "CStringPrinter.h"
#include "ShownDialogs.h"
#include "WindowTestIds.h"
#include "framework/base/File.h"
#include "framework/base/Module.h"
#include "framework/windows/Dialog.h"
#include "framework/windows/FileDialog.h"
#include "framework/windows/WinApp.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// Each case shows a modal box on this thread. The DialogWatcher made just before it reports
// through Result() the caption and text of the box that actually appeared. The owner dialog exists
// only so CWnd::MessageBox has a window to be called on.
TEST(MessageBoxes, CaptionIsTheApplicationName) {
    const CString appName = AfxGetAppName();
    // Guards the later caption checks: they prove nothing unless the name is the test program's
    // own.
    ASSERT_EQ(appName, CString(L"framework_window_tests"));
    CDialog owner;
    ASSERT_TRUE(owner.Create(IDD_TEST_DIALOG));

    const struct {
        const char* name;
        std::function<void()> show;
        const wchar_t* text;
    } cases[] = {
        {"AfxMessageBox", [] { AfxMessageBox(L"第一条"); }, L"第一条"},
        {"CWnd::MessageBox", [&] { owner.MessageBox(L"第二条"); }, L"第二条"},
        {"standard error box",
         [] {
             // The error is built from a cause, an OS error code and a path, and ReportError shows
             // text made from them, so the expected text includes the path.
             CFileException(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, L"C:\\无.ini")
                 .ReportError();
         },
         L"没有找到 C:\\无.ini。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh watcher for every case. It must exist before show() runs, because a modal box
        // keeps show() from returning until it closes.
        DialogWatcher watcher(GetCurrentThreadId());
        c.show();
        const Seen& seen = watcher.Result();
        EXPECT_EQ(seen.caption, appName);
        EXPECT_EQ(seen.text, CString(c.text));
    }
}

// A dialog whose button handler throws what the test gives it.
class CThrowingDlg : public CDialog {
public:
    CThrowingDlg() : CDialog(IDD_TEST_DIALOG) {}
    std::function<void()> m_throw;
    bool m_handlerRan = false;
    const MessageMap* GetMessageMap() const override;

private:
    // The click and the close are posted in that order, so once the modal loop runs, the handler
    // throws first and its box comes up. WM_CLOSE then ends DoModal with IDCANCEL, showing that
    // the dialog kept running after the exception.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        GetDlgItem(IDC_TEST_BUTTON)->PostMessage(BM_CLICK);
        PostMessage(WM_CLOSE);
        return TRUE;
    }
    // The flag is set before throwing, so the test can tell the click reached the handler even
    // though the handler never returns normally.
    void OnButton() {
        m_handlerRan = true;
        m_throw();
    }
    static const MessageMapEntry kMessageMap[];
};

// Sends the button's command to OnButton. GetMessageMap chains this map to CDialog's, so every
// other message keeps the base handling.
const MessageMapEntry CThrowingDlg::kMessageMap[] = {
    OnCommand(IDC_TEST_BUTTON, &CThrowingDlg::OnButton),
};
// The function-local static is built on the first call and shared by every instance of the class.
const MessageMap* CThrowingDlg::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CDialog::GetMessageMap());
    return &map;
}

// An exception from a command handler must end in a box captioned with the application name. A
// class-library error shows its own text, and any other exception shows one general text.
TEST(WindowProcedure, ExceptionsAreReportedAndTheDialogRunsOn) {
    const struct {
        const char* name;
        std::function<void()> raise;
        const wchar_t* text;
    } cases[] = {
        {"class library error",
         [] { CFileException::ThrowOsError(ERROR_ACCESS_DENIED, L"C:\\a\\Zandrel.ini"); },
         L"拒绝访问 C:\\a\\Zandrel.ini。"},
        {"other exception", [] { throw std::runtime_error("boom"); }, L"发生了意外错误。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogWatcher watcher(GetCurrentThreadId());
        CThrowingDlg dlg;
        dlg.m_throw = c.raise;
        // IDCANCEL can only come from the posted WM_CLOSE, so getting it means the dialog's loop
        // went on after the error box.
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(dlg.m_handlerRan);
        const Seen& seen = watcher.Result();
        EXPECT_EQ(seen.caption, AfxGetAppName());
        EXPECT_EQ(seen.text, CString(c.text));
    }
}

// A dialog whose paint or repeating timer fails every time until told to stop, and that ends
// its run from a second timer.
class CFailingDlg : public CDialog {
public:
    // failPaint picks the failing handler: true makes WM_PAINT throw, false makes the 50 ms
    // repeating timer throw.
    explicit CFailingDlg(bool failPaint) : CDialog(IDD_TEST_DIALOG), m_failPaint(failPaint) {}
    // Atomic because the test's second thread clears m_fail and reads m_ended while the UI thread
    // handles messages.
    std::atomic<bool> m_fail{true};
    std::atomic<bool> m_ended{false};
    const MessageMap* GetMessageMap() const override;

private:
    enum : UINT_PTR { kFailTimer = 1, kEndTimer = 2 };
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // The fail timer starts only in timer mode. The 500 ms end timer runs in both modes, so
        // the run can end whichever handler fails.
        if (!m_failPaint) SetTimer(kFailTimer, 50);
        SetTimer(kEndTimer, 500);
        return TRUE;
    }
    void OnPaint() {
        if (m_failPaint && m_fail) throw CMemoryException();
        CDialog::OnPaint();
    }
    LRESULT OnTimer(WPARAM id, LPARAM) {
        if (id == kEndTimer) {
            // The end timer is killed before EndDialog, so it acts only once even if messages keep
            // being dispatched while a box is up.
            KillTimer(kEndTimer);
            m_ended = true;
            EndDialog(IDOK);
        } else if (m_fail) {
            throw CMemoryException();
        }
        return 0;
    }
    static const MessageMapEntry kMessageMap[];
    bool m_failPaint;
};

const MessageMapEntry CFailingDlg::kMessageMap[] = {
    OnMessage(WM_PAINT, &CFailingDlg::OnPaint),
    OnMessage(WM_TIMER, &CFailingDlg::OnTimer),
};
const MessageMap* CFailingDlg::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CDialog::GetMessageMap());
    return &map;
}

// Repeated failures while a box is up must not stack boxes, so mostShown must be exactly 1. The
// end timer must also end the run within 5 s while that first box is still shown.
TEST(WindowProcedure, AHandlerThatFailsOnEveryRepeatShowsOneBoxAndTheRunStillEnds) {
    for (const bool failPaint : {true, false}) {
        SCOPED_TRACE(failPaint ? "paint" : "repeating timer");
        CFailingDlg dlg(failPaint);
        const DWORD uiThread = GetCurrentThreadId();
        std::atomic<bool> done{false};
        int mostShown = 0;
        bool endedInTime = false;
        // Leaves the box up until the dialog has ended its run; should that never happen, stops
        // the failures after a while so that the run can end and the test report.
        std::thread user([&] {
            // Polls every 10 ms and keeps the highest count of dialogs shown by the UI thread.
            const ULONGLONG start = GetTickCount64();
            while (!done) {
                mostShown = std::max(mostShown, CountShownDialogs(uiThread));
                // After 5000 ms the failures stop regardless, so DoModal still returns and the
                // test fails on endedInTime instead of hanging.
                const bool late = GetTickCount64() - start > 5000;
                if (dlg.m_ended && !late) endedInTime = true;
                if (dlg.m_ended || late) {
                    dlg.m_fail = false;
                    // The box is closed only after m_fail is cleared, so no later failure can
                    // raise a new box after it.
                    if (HWND box = FindShownDialog(uiThread))
                        PostMessageW(box, WM_COMMAND, IDOK, 0);
                }
                Sleep(10);
            }
        });
        // done is set only after DoModal returns, so the poller watches the whole run.
        EXPECT_EQ(dlg.DoModal(), IDOK);
        done = true;
        // mostShown and endedInTime are plain variables written by the other thread; they are read
        // only after join.
        user.join();
        EXPECT_TRUE(endedInTime);
        EXPECT_EQ(mostShown, 1);
    }
}

// priority starts at a value unequal to THREAD_PRIORITY_NORMAL, so a probe the thread never wrote
// fails the check. done is a manual-reset event that starts unsignalled.
struct ThreadProbe {
    LPVOID param = nullptr;
    int priority = -100;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~ThreadProbe() { CloseHandle(done); }
};

// Records the parameter it received and its own priority, then signals. The return value 7 is not
// checked.
UINT ProbeProc(LPVOID param) {
    auto* probe = static_cast<ThreadProbe*>(param);
    probe->param = param;
    probe->priority = GetThreadPriority(GetCurrentThread());
    SetEvent(probe->done);
    return 7;
}

TEST(Threads, BeginThreadRunsTheProcedureAtOnceAtNormalPriority) {
    ThreadProbe probe;
    // No priority or flags are passed, so the defaults must give normal priority and an immediate
    // start; the wait allows up to 10 s.
    ASSERT_NE(AfxBeginThread(ProbeProc, &probe), nullptr);
    ASSERT_EQ(WaitForSingleObject(probe.done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(probe.param, &probe);
    EXPECT_EQ(probe.priority, THREAD_PRIORITY_NORMAL);
}

UINT ThrowFileError(LPVOID) {
    CFileException::ThrowOsError(ERROR_SHARING_VIOLATION, L"C:\\a\\Zandrel.exe");
}
UINT ThrowOther(LPVOID) { throw std::runtime_error("worker failed"); }

// Both procedures throw, and the thread must still end with exit code -1. A library error first
// shows its box on the worker thread; any other exception ends the thread with no box.
TEST(Threads, NoExceptionEscapesAThreadProcedure) {
    const struct {
        const char* name;
        AFX_THREADPROC proc;
        const wchar_t* boxText;  // nullptr: the thread ends without a word
    } cases[] = {
        {"class library error", ThrowFileError, L"访问 C:\\a\\Zandrel.exe 时遇到了共享冲突。"},
        {"other exception", ThrowOther, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread is created suspended, so its handle and id can be copied before it runs and
        // its object possibly deletes itself.
        CWinThread* thread =
            AfxBeginThread(c.proc, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        ASSERT_NE(thread, nullptr);
        HANDLE handle = nullptr;
        // The duplicate stays valid after the thread object closes its own handle, so the wait and
        // GetExitCodeThread below still work.
        DuplicateHandle(GetCurrentProcess(), thread->m_hThread, GetCurrentProcess(), &handle, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        const DWORD threadId = thread->m_nThreadID;
        thread->ResumeThread();  // from here on the object may delete itself at any time
        if (c.boxText) {
            // The box belongs to the worker, so it is looked up by the worker's id. Posting IDOK
            // lets the worker's error handling finish and the thread end.
            HWND box = WaitForShownDialog(threadId);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(TextOf(box), AfxGetAppName());
            EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), CString(c.boxText));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        ASSERT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeThread(handle, &code);
        // DWORD(-1) is 4294967295, the code expected from a thread ended by an exception.
        EXPECT_EQ(code, DWORD(-1));
        CloseHandle(handle);
    }
}

// Types a name into the file dialog's name box and presses Open, as the user would.
void TypeNameAndOpen(HWND dialog, const CString& name) {
    HWND nameBox = GetDlgItem(dialog, 0x47c);           // the name combo box
    if (!nameBox) nameBox = GetDlgItem(dialog, 0x480);  // or the plain name edit box
    // The click is posted rather than sent, so this helper returns and the dialog handles Open in
    // its own loop.
    SetWindowTextW(nameBox, name);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

// With COM on the thread the newer dialog shows, without it the classic one.
class FileDialogTest : public testing::TestWithParam<bool> {
protected:
    // Each parameterised test initialises a single-threaded COM apartment when the parameter is
    // true, and TearDown balances it.
    void SetUp() override {
        if (GetParam()) {
            ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        }
    }
    void TearDown() override {
        if (GetParam()) CoUninitialize();
    }
};
// testing::Bool yields false and true, so each TEST_P runs once without COM and once with it.
INSTANTIATE_TEST_SUITE_P(Styles, FileDialogTest, testing::Bool());

TEST_P(FileDialogTest, OpenTakesTheTypedNameWithTheDefaultExtension) {
    TempFolder folder(L"filedlg");
    // The typed name must be a real file, so a small one is written first.
    WriteBytes(folder / L"launcher.exe", "MZ");
    // The classic dialog appends the default extension to a typed name without one. Wine's
    // newer dialog does not (the platform's does), so there the name is typed whole.
    const CString typed = folder / (GetParam() ? L"launcher.exe" : L"launcher");
    {
        // The watcher's callback gets the dialog as soon as it shows and types the name, so
        // DoModal returns IDOK with no user.
        DialogWatcher watcher(GetCurrentThreadId(),
                              [&](HWND dialog) { TypeNameAndOpen(dialog, typed); });
        CFileDialog dlg(TRUE, L"exe", L"", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr);
        EXPECT_EQ(dlg.DoModal(), IDOK);
        // Either way of typing must produce the same full path with the "exe" extension.
        EXPECT_EQ(dlg.GetPathName(), folder / L"launcher.exe");
        EXPECT_EQ(dlg.GetFileName(), CString(L"launcher.exe"));
    }
    {
        // The second run cancels at once; with a pipe-separated filter given, GetPathName must
        // come back empty.
        DialogWatcher watcher(GetCurrentThreadId(),
                              [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
        CFileDialog dlg(TRUE, L"exe", L"", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        L"程序 (*.exe)|*.exe|所有文件 (*.*)|*.*||");
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.GetPathName(), CString());
    }
}

}  // namespace
