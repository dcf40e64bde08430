#include "app/ZandrelDlg.h"

#include "app/MainDlg.h"
#include "app/ProgramUpdate.h"
#include "app/StartCheck.h"
#include "app/ZandrelApp.h"
#include "core/Catalogue.h"
#include "core/FileHelpers.h"
#include "core/ProgramFile.h"
#include "core/Settings.h"
#include "core/UpdateRunner.h"
#include "res/resource.h"
#include "setup/FirstStart.h"

#include <atomic>

namespace {

// Page 104's size in pixels (its panel in the pages' style sheet).
constexpr SIZE kStartPageSize{648, 437};

// The main window, where the application has one.
CMainDlg* MainWindow() { return dynamic_cast<CMainDlg*>(AfxGetMainWnd()); }

// Lets the main window show and shows it.
void ShowMainWindow() {
    if (CMainDlg* main = MainWindow()) {
        main->m_bMainVisible = 1;
        main->ShowWindow(SW_SHOW);
    }
}

// The removals that the last updates leave to the next start: the previous executable and the
// add-on download folder. Without a program folder the paths are empty and nothing is touched.
void CleanUpAfterUpdates() {
    // A file the old process still holds is left for the next start: the check goes on.
    using program_files::kOldProgram;
    if (IsFileInAppDir(kOldProgram)) DeleteOldProgram(PathInAppDir(kOldProgram));
    const CString updateFolder = PathInAppDir(kAddonDownloadFolder);
    if (!updateFolder.IsEmpty() && GetFileAttributesW(updateFolder) != INVALID_FILE_ATTRIBUTES) {
        DeleteFilesInFolder(updateFolder);
        RemoveDirectoryW(updateFolder);
    }
}

}  // namespace

void UseWhiteAsColourKey(CWnd& window) {
    window.ModifyStyleEx(0, WS_EX_LAYERED);
    window.SetLayeredWindowAttributes(RGB(255, 255, 255), 0, LWA_COLORKEY);
    window.RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

const MessageMapEntry CZandrelDlg::kMessageMap[] = {
    OnMessage(WM_PAINT, &CZandrelDlg::OnPaint),
    OnMessage(WM_PROGRAM_UPDATE_ENDED, &CZandrelDlg::OnProgramUpdateEnded),
};

const MessageMap* CZandrelDlg::GetMessageMap() const {
    static const MessageMap map(kMessageMap, CDHtmlDialog::GetMessageMap());
    return &map;
}

const DispatchEntry CZandrelDlg::kDispatchMap[] = {
    DispMethod(L"checkUpdate", &CZandrelDlg::checkUpdate),
    DispMethod(L"getDownloadState", &CZandrelDlg::getDownloadState),
    DispMethod(L"confirmUpdate", &CZandrelDlg::confirmUpdate),
    DispMethod(L"moveForm", &CZandrelDlg::moveForm),
    DispMethod(L"getVersionStart", &CZandrelDlg::getVersionStart),
};
std::span<const DispatchEntry> CZandrelDlg::GetDispatchMap() const { return kDispatchMap; }

CZandrelDlg::CZandrelDlg() : CDHtmlDialog(IDD_ZANDREL_DIALOG, IDR_HTML_ZANDRELDLG) {
    m_hIcon = static_cast<HICON>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                            IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    m_bUseHtmlTitle = TRUE;
    m_pageSize = kStartPageSize;
    // Neither key may close the start window.
    m_bPageTakesEnterAndEscape = TRUE;
    EnableAutomation();
}

BOOL CZandrelDlg::OnInitDialog() {
    CDHtmlDialog::OnInitDialog();
    // The program's icon on the start window's taskbar button.
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    SetExternalDispatch(GetIDispatch(FALSE));
    // The page's white margin is transparent: the window takes the shape of its picture.
    UseWhiteAsColourKey(*this);
    return TRUE;
}

float CZandrelDlg::checkUpdate() {
    CleanUpAfterUpdates();

    CZandrelApp* app = GetZandrelApp();
    // Empty on any failure: the list then gets one empty record, and no update is offered.
    app->m_strPluginCatalogue =
        TakeFetchedCatalogue(HttpGet(m_service, "api/GetAllPlugins"), app->m_arrPluginVersions);

    // Record 0 is the first one fetched in this run: every check appends.
    const CPluginVersionModel& program = app->m_arrPluginVersions[0];
    m_strUpdateUrl = program.m_strDownloadUrl;
    // Whole: the version comes from the service, and one cut short would read as older.
    m_strLocalVersion = ReadIniStringWhole(settings::kSectionZandrel, settings::kKeyVersion);
    return IsNewerProgramVersion(program.m_strVersion, m_strLocalVersion) ? 1.0f : 0.0f;
}

float CZandrelDlg::getDownloadState() {
    // Written whole by the update worker; read whole here.
    return std::atomic_ref<float>(m_fDownloadState).load(std::memory_order_relaxed);
}

void CZandrelDlg::confirmUpdate(short update) {
    if (update == 1) {
        // One program update per run: a second request while it runs does nothing.
        if (m_bProgramUpdateStarted) return;
        m_bProgramUpdateStarted = true;
        StartProgramUpdate();
    } else if (update == 0) {
        GoOnWithoutUpdate();
    }
}

void CZandrelDlg::moveForm() { DragWindowFromPage(); }

CString CZandrelDlg::getVersionStart() {
    return ReadIniStringWhole(settings::kSectionZandrel, settings::kKeyVersion);
}

void CZandrelDlg::OnPaint() {
    if (!IsIconic()) {
        Default();
        return;
    }
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(&client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

LRESULT CZandrelDlg::OnProgramUpdateEnded(WPARAM, LPARAM) {
    GoOnWithoutUpdate();
    return 0;
}

void CZandrelDlg::GoOnWithoutUpdate() {
    SavePluginStatics(m_service, L"ClientStartCount");
    // Hidden, not destroyed: the main window keeps it until the program ends.
    EndDialog(0);
    if (IsFileInAppDir(settings::kFileName)) {
        ShowMainWindow();
        return;
    }
    // The first start: the first settings and the wizard, which returns when it has ended.
    const CPluginVersionArray& catalogue = GetZandrelApp()->m_arrPluginVersions;
    RunFirstStartWizard(catalogue.IsEmpty() ? CString() : catalogue[0].m_strVersion);
}

void CZandrelDlg::StartProgramUpdate() {
    // Without a worker there is no update: the start goes on as if the user had declined it.
    if (!AfxBeginThread(UpdateProgramThreadProc, this)) PostMessage(WM_PROGRAM_UPDATE_ENDED);
}
