// A program built like the application (wWinMain from the library, one global application
// object). Its exit code tells the test what the start did: 0 when InitInstance ran once with
// the application object in place and, answering FALSE, ended the program without a message
// loop.
#include "framework/windows/WinApp.h"

namespace {

enum Fault { none = 0, initNotRun = 1, wrongApp = 2, wrongName = 3, loopRan = 4 };

class CStartTestApp : public CWinApp {
public:
    BOOL InitInstance() override {
        m_fault = none;
        if (AfxGetApp() != this)
            m_fault = wrongApp;
        else if (CString(m_pszAppName) != CString(L"framework_app_test"))
            m_fault = wrongName;
        CWinApp::InitInstance();
        return FALSE;
    }
    int Run() override {
        m_fault = loopRan;
        return CWinApp::Run();
    }
    int ExitInstance() override { return m_fault; }

private:
    int m_fault = initNotRun;
};

CStartTestApp theApp;

}  // namespace
