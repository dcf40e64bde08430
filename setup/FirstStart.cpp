#include "setup/FirstStart.h"

#include "app/ZandrelApp.h"
#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "setup/ConfigSheet.h"

namespace {

void CloseMainWindow(CWnd* mainWindow) {
    if (mainWindow && mainWindow->m_hWnd) mainWindow->SendMessage(WM_CLOSE);
}

}  // namespace

std::optional<CFileException> AbandonFirstStart(CWnd* mainWindow) {
    CloseMainWindow(mainWindow);
    if (!IsFileInAppDir(settings::kFileName)) return std::nullopt;
    try {
        CFile::Remove(GetSettingsPath());
    } catch (const CFileException& error) {
        return error;
    }
    return std::nullopt;
}

void RunFirstStartSheet(CPropertySheet& sheet) {
    const INT_PTR result = sheet.DoModal();
    std::optional<CFileException> error;
    if (auto* wizard = dynamic_cast<CConfigSheet*>(&sheet)) error = wizard->m_abandonError;
    // No window, no OnDestroy: the sheet's own way out of an unfinished run never ran.
    if (result == -1 && GetZandrelApp()->m_bWizardPending)
        error = AbandonFirstStart(AfxGetMainWnd());
    if (error) error->ReportError();
}

void RunFirstStartWizard(const CString& programVersion) {
    // The version comes from the service's catalogue: a line break in it must not add lines of
    // its own to the settings.
    CString version = programVersion;
    const int lineBreak = version.FindOneOf(L"\r\n");
    if (lineBreak >= 0) version = version.Left(lineBreak);

    // The wizard's pages write their values into this file. Without it the profile functions
    // would create an 8-bit file of their own, in which Chinese paths are lost: the program says
    // why and ends instead, and the next start tries again.
    const CString path = GetSettingsPath();
    if (!WriteUnicodeTextFile(L"[Zandrel]\nVersion=" + version, path)) {
        const LONG error = LONG(GetLastError());
        CFileException(CFileException::OsErrorToException(error), error, path).ReportError();
        CloseMainWindow(AfxGetMainWnd());
        return;
    }

    CConfigSheet sheet;
    sheet.SetWizardMode();
    RunFirstStartSheet(sheet);
}
