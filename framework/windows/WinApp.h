// The application object and threads: CWinThread, CWinApp (one global object per program),
// AfxBeginThread.
#pragma once

#include "framework/automation/CmdTarget.h"
#include "framework/base/String.h"

class CWnd;

// A worker thread's procedure: one untyped parameter, the thread's exit code as result.
using AFX_THREADPROC = UINT (*)(LPVOID);

class CWinThread : public CCmdTarget {
public:
    CWinThread() = default;
    CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}
    ~CWinThread() override;

    // Starts the thread (suspended with CREATE_SUSPENDED); FALSE when it could not be started.
    BOOL CreateThread(DWORD createFlags = 0, UINT stackSize = 0,
                      LPSECURITY_ATTRIBUTES security = nullptr);
    DWORD ResumeThread();
    BOOL SetThreadPriority(int priority);

    virtual BOOL InitInstance();
    // Runs the thread's message loop until WM_QUIT, then ExitInstance.
    virtual int Run();
    virtual int ExitInstance();

    // The thread's main window; the application's main window for the application object.
    CWnd* m_pMainWnd = nullptr;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    // The object deletes itself when its thread ends.
    BOOL m_bAutoDelete = TRUE;

    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;

private:
    static unsigned __stdcall ThreadEntry(void* param);
};

// Starts a worker thread running proc(param); by default at normal priority, with the default
// stack size and running at once. The returned object deletes itself when the thread ends, so
// it may be gone by the time the caller looks at it. No exception leaves the procedure: the
// class library's errors are reported in the standard error box, others end the thread quietly.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0,
                           LPSECURITY_ATTRIBUTES security = nullptr);

// Restart support: the program registers with the system's restart facility (no data is
// saved or restored for it).
constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

// The application object. A program defines exactly one global object of a class derived from
// CWinApp; our wWinMain calls its InitInstance, runs the message loop only when InitInstance
// answers TRUE, and ends the process with ExitInstance's result.
class CWinApp : public CWinThread {
public:
    // A null name takes the program file's name without its extension.
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    // Registers restart support as m_dwRestartManagerSupportFlags asks; answers TRUE.
    BOOL InitInstance() override;
    int ExitInstance() override;

    LPCWSTR m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    DWORD m_dwRestartManagerSupportFlags = 0;

private:
    CString m_strAppName;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Where dialog templates and other resources are looked up: the program's own module.
HINSTANCE AfxGetResourceHandle();

// The program's start: what wWinMain runs (framework/windows/AppMain.cpp holds wWinMain itself, so
// that programs with a main function of their own do not take it).
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, int cmdShow);
