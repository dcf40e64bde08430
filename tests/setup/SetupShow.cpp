// Shows the first-run wizard on one page, or the settings dialog, for the agreement's browser
// test and the screenshots:
//   setup_show <page 0-4 | settings> <ready file> <quit file>
// Once the window is in place it writes its screen rectangle ("x y width height") to the ready
// file; it ends when the quit file appears, or after two minutes. The desktop folder is a folder
// of its own for the run: the wizard's last page writes its shortcut there.
#include "DesktopRedirect.h"
#include "app/ZandrelApp.h"
#include "framework/html/BrowserControl.h"
#include "setup/ConfigDlg.h"
#include "setup/ConfigSheet.h"
#include "tests/support/TempFolder.h"

#include <commctrl.h>

#include <cstdlib>

namespace {

constexpr UINT kTickMs = 200;
constexpr int kLifetimeTicks = 120 * 1000 / kTickMs;

CWnd* g_window = nullptr;
CString g_readyFile, g_quitFile;
int g_ticks = 0;

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_window || !g_window->m_hWnd) return;
    ++g_ticks;
    // The second tick: the buttons that a wizard page posted are in place.
    if (g_ticks == 2) {
        RECT rect;
        g_window->GetWindowRect(&rect);
        CStringA text;
        text.Format("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top);
        WriteBytes(g_readyFile, std::string(text.GetString(), size_t(text.GetLength())));
    }
    if (GetFileAttributesW(g_quitFile) != INVALID_FILE_ATTRIBUTES || g_ticks > kLifetimeTicks)
        g_window->PostMessage(WM_SYSCOMMAND, SC_CLOSE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    g_readyFile = argv[2];
    g_quitFile = argv[3];

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    AfxEnableControlContainer();

    TempFolder desktop(L"desktop");
    DesktopRedirect redirect(desktop.Path());
    CZandrelApp app;
    const UINT_PTR timer = SetTimer(nullptr, 0, kTickMs, OnTick);
    if (CString(argv[1]) == L"settings") {
        CConfigDlg dialog;
        g_window = &dialog;
        dialog.DoModal();
    } else {
        CConfigSheet sheet;
        sheet.SetWizardMode();
        sheet.m_psh.nStartPage = UINT(_wtoi(argv[1]));
        g_window = &sheet;
        sheet.DoModal();
    }
    g_window = nullptr;
    KillTimer(nullptr, timer);
    CoUninitialize();
    return 0;
}
