// The main window: the program's main loop (its modal run), the main page and its bridge, the
// notification-area icon, the add-on update and the game start.
#pragma once

#include "core/PluginVersionModel.h"
#include "framework/DHtmlDialog.h"

#include <shellapi.h>

class CZandrelDlg;

class CMainDlg : public CDHtmlDialog {
public:
    CMainDlg();
    ~CMainDlg() override;

    BOOL OnInitDialog() override;
    BOOL CanAccessExternal() override { return TRUE; }
    const MessageMap* GetMessageMap() const override;
    std::span<const DispatchEntry> GetDispatchMap() const override;

    // Page methods (window.external).
    float getMainVisiblity() { return float(m_bMainVisible); }

    // The multi-client switch: 1 after openSwitch succeeded, 0 after closeSwitch.
    int m_bMultiClient = 0;
    // Game processes counted by the last start under the switch.
    int m_nGameProcessCount = 0;
    // The start window, created, owned and kept by this window.
    CZandrelDlg* m_pZandrelDlg = nullptr;
    NOTIFYICONDATAW m_nid{};
    // Progress of the add-on package download, 0 to 1; written by the update worker.
    float m_fDownloadPercent = 0.0f;
    // 1 once the window may show (start window or the wizard's Finish); never set back.
    int m_bMainVisible = 0;
    // The catalogue stored by the last add-on update, loaded once at initialisation.
    CPluginVersionArray m_arrInstalledPlugins;

protected:
    void OnWindowPosChanging(WINDOWPOS* pos);

private:
    static const MessageMapEntry kMessageMap[];
    static const DispatchEntry kDispatchMap[];
};
