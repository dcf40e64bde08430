// Shows the add-on manager for manager.test.mjs: the real window over the settings beside this
// program, its page on the page host that the environment names. When the window ends, it
// writes "<result>\t<window caption>" to "result.txt" beside itself. Whatever happens to the
// test, it ends by itself after three minutes.
#include "app/MngPluginDlg.h"
#include "core/Settings.h"
#include "framework/base/File.h"
#include "framework/windows/WinApp.h"
#include "tests/support/Lifetime.h"

namespace {

constexpr DWORD kLifetimeMs = 180000;

class CHostDlg : public CMngPluginDlg {
public:
    // Both page buttons and the system close come here; the caption is read while the page
    // has long been loaded.
    void OnCancel() override {
        GetWindowText(m_strCaption);
        CMngPluginDlg::OnCancel();
    }
    CString m_strCaption;
};

class CHostApp : public CWinApp {
public:
    BOOL InitInstance() override {
        EndProcessAfter(kLifetimeMs);
        CHostDlg dialog;
        const INT_PTR result = dialog.DoModal();
        CString line;
        line.Format(L"%d\t%s", int(result), dialog.m_strCaption.GetString());
        const CStringA bytes = WideToMultiByte(line, CP_UTF8);
        CFile file(GetAppDir() + L"\\result.txt",
                   CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        file.Write(bytes.GetString(), UINT(bytes.GetLength()));
        return FALSE;
    }
};

CHostApp theApp;

}  // namespace
