// A program of two HTML dialogs for the page bridge tests. Its methods give each kind of value,
// raise an error, run a modal dialog, and report the real window titles; quit() ends it, and
// it ends by itself after a few minutes so that a test run can never hang on it. Its pages may
// frame the origins that PAGE_HOST_DEMO_FRAME_SOURCES names.
#include "framework/base/File.h"
#include "framework/html/BrowserControl.h"
#include "framework/html/DHtmlDialog.h"

#include "PageHostDemoIds.h"

namespace {

constexpr UINT kLifetimeMs = 240 * 1000;

CDialog* g_modal = nullptr;

CString WindowTitle(const CWnd& wnd) {
    CString title;
    wnd.GetWindowText(title);
    return title;
}

class CBridgeDlg : public CDHtmlDialog {
public:
    CBridgeDlg() : CDHtmlDialog(IDD_BRIDGE, IDH_BRIDGE) {
        EnableAutomation();
        m_bUseHtmlTitle = TRUE;
    }

    BOOL OnInitDialog() override {
        CDHtmlDialog::OnInitDialog();
        SetExternalDispatch(GetIDispatch(FALSE));
        return TRUE;
    }
    BOOL CanAccessExternal() override { return TRUE; }

    float getRatio() { return 0.25f; }
    int getCount() { return 42; }
    BSTR getText() { return CString(L"中文 \"quoted\" </script> \\ \u2028 😀").AllocSysString(); }
    int twice(short n) { return 2 * n; }
    void fail() { throw CFileException(CFileException::accessDenied, 5, L"C:\\locked.txt"); }
    int next() { return ++m_next; }
    BSTR getWindowTitle() { return WindowTitle(*this).AllocSysString(); }
    // Returns only when the modal dialog has ended; its result is the code it ended with.
    int runModal() {
        CDialog modal(IDD_MODAL, this);
        g_modal = &modal;
        const INT_PTR result = modal.DoModal();
        g_modal = nullptr;
        return int(result);
    }
    int bumps() { return m_bumps; }
    void bump() { ++m_bumps; }
    CString echo(LPCWSTR text) { return text; }
    void quit() { PostQuitMessage(0); }

    std::span<const DispatchEntry> GetDispatchMap() const override;
    static const DispatchEntry kDispatchMap[];

private:
    int m_next = 0;
    int m_bumps = 0;
};

const DispatchEntry CBridgeDlg::kDispatchMap[] = {
    DispMethod(L"getRatio", &CBridgeDlg::getRatio),
    DispMethod(L"getCount", &CBridgeDlg::getCount),
    DispMethod(L"getText", &CBridgeDlg::getText),
    DispMethod(L"twice", &CBridgeDlg::twice),
    DispMethod(L"fail", &CBridgeDlg::fail),
    DispMethod(L"next", &CBridgeDlg::next),
    DispMethod(L"getWindowTitle", &CBridgeDlg::getWindowTitle),
    DispMethod(L"runModal", &CBridgeDlg::runModal),
    DispMethod(L"bumps", &CBridgeDlg::bumps),
    DispMethod(L"bump", &CBridgeDlg::bump),
    DispMethod(L"echo", &CBridgeDlg::echo),
    DispMethod(L"quit", &CBridgeDlg::quit),
};
std::span<const DispatchEntry> CBridgeDlg::GetDispatchMap() const { return kDispatchMap; }

// Keeps its template's caption: it does not take the page's title.
class CSecondDlg : public CDHtmlDialog {
public:
    CSecondDlg() : CDHtmlDialog(IDD_SECOND, IDH_SECOND) { EnableAutomation(); }

    BOOL OnInitDialog() override {
        CDHtmlDialog::OnInitDialog();
        SetExternalDispatch(GetIDispatch(FALSE));
        return TRUE;
    }
    BOOL CanAccessExternal() override { return TRUE; }

    int modalOpen() { return g_modal && g_modal->GetSafeHwnd() ? 1 : 0; }
    void closeModal(int code) {
        if (g_modal && g_modal->GetSafeHwnd()) g_modal->EndDialog(code);
    }
    BSTR getWindowTitle() { return WindowTitle(*this).AllocSysString(); }
    // The window goes, and its page's token with it.
    void closeWindow() { PostMessage(WM_CLOSE); }
    void OnCancel() override { DestroyWindow(); }

    std::span<const DispatchEntry> GetDispatchMap() const override;
    static const DispatchEntry kDispatchMap[];
};

const DispatchEntry CSecondDlg::kDispatchMap[] = {
    DispMethod(L"modalOpen", &CSecondDlg::modalOpen),
    DispMethod(L"closeModal", &CSecondDlg::closeModal),
    DispMethod(L"getWindowTitle", &CSecondDlg::getWindowTitle),
    DispMethod(L"closeWindow", &CSecondDlg::closeWindow),
};
std::span<const DispatchEntry> CSecondDlg::GetDispatchMap() const { return kDispatchMap; }

// A classic dialog with a plain browser control (no window.external) from its template.
class CPlainDlg : public CDialog {
public:
    CPlainDlg() : CDialog(IDD_PLAIN) {}

    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        DDX_Control(dx, IDC_BROWSER, m_browser);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // The program's file name as the address gives it, not the running file's.
        CString url;
        url.Format(L"res://%s/%d", L"Demo.exe", IDH_PLAIN);
        m_browser.Navigate(url);
        return TRUE;
    }

private:
    CBrowserControl m_browser;
};

}  // namespace

int main() {
    wchar_t frameSources[512] = L"";
    const DWORD length =
        GetEnvironmentVariableW(L"PAGE_HOST_DEMO_FRAME_SOURCES", frameSources, 512);
    if (length >= 512 || !SetPageFrameSources(frameSources)) return 3;
    OleInitialize(nullptr);
    AfxEnableControlContainer();
    {
        CBridgeDlg bridge;
        CSecondDlg second;
        CPlainDlg plain;
        if (!bridge.Create(IDD_BRIDGE) || !second.Create(IDD_SECOND) || !plain.Create(IDD_PLAIN))
            return 1;
        SetTimer(nullptr, 0, kLifetimeMs, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(2); });
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (!CWnd::WalkPreTranslate(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        for (CDialog* dialog : {static_cast<CDialog*>(&bridge), static_cast<CDialog*>(&second),
                                static_cast<CDialog*>(&plain)})
            if (dialog->GetSafeHwnd()) dialog->DestroyWindow();
    }
    OleUninitialize();
    return 0;
}
