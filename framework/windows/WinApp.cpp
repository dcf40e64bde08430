/*
 * Starts threads and drives the application object through the same InitInstance, Run and
 * ExitInstance sequence. The CWinApp constructor records the single application object in g_app;
 * the Afx accessors read it from there. A CWinThread runs either a plain worker function or its
 * own message loop. AfxWinMain runs the application on the calling thread.
 */
#include "framework/windows/WinApp.h"

#include "framework/base/Boundary.h"
#include "framework/base/Module.h"
#include "framework/windows/Wnd.h"

#include <process.h>

namespace {
CWinApp* g_app = nullptr;
}  // namespace

CWinThread::~CWinThread() {
    // Only the handle is closed; the thread itself is not stopped.
    if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD createFlags, UINT stackSize, LPSECURITY_ATTRIBUTES security) {
    if (m_hThread) return FALSE;
    unsigned id = 0;
    const uintptr_t handle =
        _beginthreadex(security, stackSize, ThreadEntry, this, createFlags | CREATE_SUSPENDED, &id);
    if (!handle) return FALSE;
    m_hThread = reinterpret_cast<HANDLE>(handle);
    m_nThreadID = id;
    // Resumed here unless the caller asked for a suspended thread.
    if (!(createFlags & CREATE_SUSPENDED)) ::ResumeThread(m_hThread);
    return TRUE;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }
BOOL CWinThread::SetThreadPriority(int priority) {
    return ::SetThreadPriority(m_hThread, priority);
}

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::Run() {
    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW answers 0 for WM_QUIT and -1 on failure; both end the loop.
        if (got == 0 || got == -1) break;
        if (!CWnd::WalkPreTranslate(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    const int code = ExitInstance();
    // A nonzero ExitInstance code wins; otherwise the exit code is WM_QUIT's wParam.
    return code ? code : int(msg.wParam);
}

int CWinThread::ExitInstance() { return 0; }

unsigned __stdcall CWinThread::ThreadEntry(void* param) {
    auto* thread = static_cast<CWinThread*>(param);
    unsigned code = 0;
    try {
        // With a worker function, InitInstance and Run are never called. When InitInstance answers
        // FALSE, the ExitInstance code becomes the thread's code.
        code = thread->m_pfnThreadProc
                   ? thread->m_pfnThreadProc(thread->m_pThreadParams)
                   : unsigned(thread->InitInstance() ? thread->Run() : thread->ExitInstance());
    } catch (...) {
        // Only the class library's errors are reported; others end the thread quietly.
        AfxReportCurrentException(false);
        code = unsigned(-1);
    }
    // An auto-delete object is deleted on its own thread once the run ends; the destructor also
    // closes the handle.
    if (thread->m_bAutoDelete) delete thread;
    return code;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize,
                           DWORD createFlags, LPSECURITY_ATTRIBUTES security) {
    auto* thread = new CWinThread(proc, param);
    // Kept suspended so the priority is set before the thread's first instruction.
    if (!thread->CreateThread(createFlags | CREATE_SUSPENDED, stackSize, security)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    if (!(createFlags & CREATE_SUSPENDED)) thread->ResumeThread();
    return thread;
}

// The last application object constructed becomes the one AfxGetApp answers.
CWinApp::CWinApp(LPCWSTR appName) : m_strAppName(appName ? CString(appName) : AfxGetAppName()) {
    g_app = this;
    m_pszAppName = m_strAppName;
    m_hInstance = GetModuleHandleW(nullptr);
    // The application object is not deleted through the thread's auto-delete path.
    m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp() {
    // Clears the global only if it still points at this object.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    // Registers for restart by the platform's restart manager only when the restart flag is set.
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART)
        RegisterApplicationRestart(nullptr, 0);
    return TRUE;
}

int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
HINSTANCE AfxGetInstanceHandle() { return GetModuleHandleW(nullptr); }
// Both answer the executable's module, so templates, strings and dialogs are loaded from the
// executable.
HINSTANCE AfxGetResourceHandle() { return GetModuleHandleW(nullptr); }

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int cmdShow) {
    CWinApp* app = AfxGetApp();
    // No application object was constructed, so there is nothing to run.
    if (!app) return -1;
    app->m_hInstance = instance;
    app->m_lpCmdLine = cmdLine;
    app->m_nCmdShow = cmdShow;
    app->m_nThreadID = GetCurrentThreadId();
    try {
        // An application that answers FALSE has done its whole run inside InitInstance.
        if (!app->InitInstance()) return app->ExitInstance();
        return app->Run();
    } catch (...) {
        // An exception from InitInstance, Run or ExitInstance is reported, and the process code
        // becomes -1.
        AfxReportCurrentException();
    }
    return -1;
}
