// The application object: the single-instance start and the state that several windows share
// for the whole run.
#pragma once

#include "core/PluginVersionModel.h"
#include "framework/windows/WinApp.h"

// The single-instance lock's name.
inline constexpr wchar_t kSingleInstanceMutex[] = L"CZandrelApp";

// Whether creating the single-instance lock (its handle, then GetLastError) found another copy
// running: the lock exists already, or it exists with rights that this process lacks (a copy
// running elevated made it).
bool IsAnotherInstanceRunning(HANDLE lock, DWORD error);

class CZandrelApp : public CWinApp {
public:
    CZandrelApp();
    ~CZandrelApp() override;

    // The whole run: the single-instance check, then the main window's modal run. Always FALSE.
    BOOL InitInstance() override;
    // What a second start does for the instance that runs: brings its main window back in its
    // normal size, above the ordinary windows, and gives it the foreground.
    static void ShowRunningInstance();
    // Takes the single-instance lock into m_hMutex. When another copy runs, that copy is shown
    // and the answer is false, with no lock held.
    bool TakeSingleInstanceLock();
    void ReleaseSingleInstanceLock();

    // The service's catalogue as parsed records (record 0 is the program itself); appended by
    // the start window's catalogue check, read by the update test and the update runs.
    CPluginVersionArray m_arrPluginVersions;
    // The catalogue text of the last fetch, as the program keeps and stores it (no line breaks,
    // nothing around it that the settings store would strip).
    CString m_strPluginCatalogue;
    // Set until the wizard's Finish clears it (also in runs that show no wizard).
    bool m_bWizardPending = true;
    // The single-instance mutex; the program update releases it before it starts the new program.
    HANDLE m_hMutex = nullptr;
};

// The application object of this program (AfxGetApp() as its own class).
inline CZandrelApp* GetZandrelApp() { return static_cast<CZandrelApp*>(AfxGetApp()); }
