// A stand-in for the program in a real swap. Started as "Zandrel.exe --swap" beside a
// "Zandrel.new.exe", it does what the program does at the end of an update: it holds the
// single-instance lock and a main window, and its worker swaps the files and restarts the program,
// which records the new version "1.0.9.0" in the settings beside it once the restarted program
// runs. Every start appends one line to "starts.txt" beside it, tab-separated:
//   start <copy> <process id> <own path> <current folder> <command line> <1: the lock was free>
//         <"Version" in the settings before this copy takes the lock>
// and a swap that keeps this program running adds
//   kept <copy> <1: the lock is held again>
// <copy> is "new" for a file that carries the tests' tag at its end, else "old"; "dead" and "hung"
// name a new program that does not run, by their own tags: it never takes the lock, and "dead"
// ends at once while "hung" waits to be ended. A copy started by the swap otherwise holds the
// lock, as a running program does, until the program that started it has ended. With
// "--start-bound <ms>" after "--swap", the swap waits that long for the started program to take
// the lock. Whatever happens to the tests, a stand-in ends by itself after a minute.
#include "app/ProgramUpdate.h"
#include "app/ZandrelApp.h"
#include "core/Settings.h"
#include "framework/base/File.h"
#include "framework/base/Handle.h"
#include "framework/base/Module.h"
#include "framework/windows/Dialog.h"
#include "tests/support/Lifetime.h"

#include <string>

namespace {

constexpr UINT kMainTemplate = 100;
constexpr wchar_t kStartBoundOption[] = L" --start-bound ";
constexpr DWORD kLifetimeMs = 60000;
constexpr wchar_t kNewVersion[] = L"1.0.9.0";

// Which copy runs, read once at the start: after a swap the running program's path names
// another file.
CString g_copy;

// The tags at the end of a file, and the copies they name.
struct CopyTag {
    const char* tag;
    const wchar_t* copy;
};
constexpr CopyTag kCopyTags[] = {
    {"ZANDREL-STAND-IN-NEW", L"new"},
    {"ZANDREL-STAND-IN-DEAD", L"dead"},
    {"ZANDREL-STAND-IN-HUNG", L"hung"},
};

CString ReadCopy() {
    CFile self;
    char tail[32] = {};
    if (!self.Open(AfxGetModuleFileName(), CFile::modeRead | CFile::shareDenyNone)) return L"?";
    self.Seek(-LONGLONG(sizeof tail), CFile::end);
    const std::string read(tail, self.Read(tail, sizeof tail));
    for (const CopyTag& tag : kCopyTags) {
        if (read.ends_with(tag.tag)) return tag.copy;
    }
    return L"old";
}

void Record(const CString& line) {
    const CStringA bytes = WideToMultiByte(line + L"\r\n", CP_UTF8);
    HANDLE file = CreateFileW(GetAppDir() + L"\\starts.txt", FILE_APPEND_DATA, FILE_SHARE_READ,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.GetString(), DWORD(bytes.GetLength()), &written, nullptr);
    CloseHandle(file);
}

void RecordStart(bool lockWasFree, const CString& version) {
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    CString processId;
    processId.Format(L"%lu", GetCurrentProcessId());
    Record(L"start\t" + g_copy + L"\t" + processId + L"\t" + AfxGetModuleFileName() + L"\t" +
           current + L"\t" + GetCommandLineW() + (lockWasFree ? L"\t1" : L"\t0") + L"\t" + version);
}

class CStandInMainDlg : public CDialog {
public:
    CStandInMainDlg() : CDialog(kMainTemplate) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        AfxBeginThread(&CStandInMainDlg::SwapThreadProc, this);
        return TRUE;
    }

private:
    static UINT SwapThreadProc(LPVOID param) {
        auto* self = static_cast<CStandInMainDlg*>(param);
        const HWND window = self->GetSafeHwnd();
        if (!ReplaceProgramAndRestart(kNewVersion)) {
            Record(L"kept\t" + g_copy + (GetZandrelApp()->m_hMutex ? L"\t1" : L"\t0"));
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
        return 0;
    }
};

class CStandInApp : public CZandrelApp {
public:
    BOOL InitInstance() override {
        EndProcessAfter(kLifetimeMs);

        g_copy = ReadCopy();
        // Read first: a copy that the swap started is then still awaited by it.
        CString version;
        ReadIniString(settings::kSectionZandrel, settings::kKeyVersion, version);
        if (g_copy == L"dead" || g_copy == L"hung") {
            RecordStart(
                !UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, kSingleInstanceMutex)).IsValid(),
                version);
            if (g_copy == L"hung") Sleep(kLifetimeMs);
            return FALSE;
        }

        m_hMutex = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
        RecordStart(GetLastError() != ERROR_ALREADY_EXISTS, version);

        const CString commandLine = GetCommandLineW();
        if (commandLine.Find(L" --swap") >= 0) {
            const int bound = commandLine.Find(kStartBoundOption);
            if (bound >= 0)
                SetProgramStartTimeoutForTests(wcstoul(
                    commandLine.GetString() + bound + wcslen(kStartBoundOption), nullptr, 10));
            CStandInMainDlg dialog;
            m_pMainWnd = &dialog;
            dialog.DoModal();
            m_pMainWnd = nullptr;
        } else {
            // The swap that started this copy ends only once it has seen the lock taken.
            WaitForStarterToEnd(kLifetimeMs);
        }
        return FALSE;
    }
};

CStandInApp theApp;

}  // namespace
