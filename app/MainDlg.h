// The main window: the program's main loop (its modal run), the main page and its bridge, the
// notification-area icon and menu, the add-on update and the game start.
#pragma once

#include "app/GameStart.h"
#include "core/PluginVersionModel.h"
#include "core/UpdateRunner.h"
#include "framework/html/DHtmlDialog.h"

#include <shellapi.h>

#include <memory>
#include <mutex>

class CZandrelDlg;

// The notification icon's callback message.
constexpr UINT WM_TRAYNOTIFY = WM_USER + 1;

class CMainDlg : public CDHtmlDialog, private IUpdateRunHost, private IGameStartHost {
public:
    CMainDlg();
    ~CMainDlg() override;

    BOOL OnInitDialog() override;
    // Every document in the window's browser may call the program.
    BOOL CanAccessExternal() override { return TRUE; }
    const MessageMap* GetMessageMap() const override;
    std::span<const DispatchEntry> GetDispatchMap() const override;

    // Page methods (window.external), in the order of their ids.
    float getDownloadPercent();
    // Starts an add-on update on a worker thread.
    void downloadPlngin();
    void clickedConfigButton();
    void clickedOpnemngpluginButton();
    // Adds the notification icon and hides the window.
    void clickedCloseButton();
    void startGame();
    CString getAutoUpdatePlugin();
    CString getAutoStartGame();
    void clickedMineButton();
    // Opens http: and https: addresses in the user's browser; ignores anything else.
    void openWebSite(const CString& address);
    // 1 when the installed add-ons need an update, else 0.
    float checkPluginUpdate();
    float getMainVisiblity() { return float(m_bMainVisible); }
    // Drags the window once a press on the page has moved past the drag threshold.
    void moveForm();
    CString getVersionMain();
    // The multi-client switch: 1 when it was turned on, 0 when the user cancelled.
    int openSwitch();
    void closeSwitch();
    // The add-on update: 0 no run yet, 1 running, 2 ended well; failed: 3 the service could not
    // be reached or answered wrongly, 4 some add-on files could not be written, 5 no game folder,
    // 6 a damaged package.
    int getUpdateState();

    // Loads the catalogue that the last add-on update stored (once, at initialisation).
    void LoadPluginInfo();
    // One add-on update, start to end, on the calling thread.
    void UpdatePlugins();

    // The multi-client switch: 1 after openSwitch succeeded, 0 after closeSwitch.
    int m_bMultiClient = 0;
    // Game processes counted by the last start under the switch.
    int m_nGameProcessCount = 0;
    // The start window, created, owned and kept by this window.
    std::unique_ptr<CZandrelDlg> m_pZandrelDlg;
    NOTIFYICONDATAW m_nid{};
    // Progress of the add-on package download, 0 to 1; written by the update worker.
    float m_fDownloadPercent = 0.0f;
    // 1 once the window may show (start window or the wizard's Finish); never set back.
    int m_bMainVisible = 0;
    // The catalogue stored by the last add-on update, loaded once at initialisation.
    CPluginVersionArray m_arrInstalledPlugins;

protected:
    void OnWindowPosChanging(WINDOWPOS* pos);
    LRESULT OnTrayNotify(WPARAM iconId, LPARAM mouseMessage);
    // The notification area has started afresh (Explorer restarted): the icon it showed is gone.
    LRESULT OnTaskbarCreated(WPARAM, LPARAM);
    void OnMenuHomePage();
    void OnMenuKnowledgeBase();
    void OnMenuForum();
    void OnMenuStartGame();
    void OnMenuShowWindow();
    void OnDestroy();
    // "退出": the program ends; the dialogs open over this window close first, as cancelled.
    void OnMenuExit();

private:
    // The add-on update's host.
    float* ProgressValue() override { return &m_fDownloadPercent; }
    CString AutoStartGameSetting() override { return getAutoStartGame(); }
    void StartGameAfterUpdate() override;
    // The game start's host.
    HWND BoxOwner() override { return m_hWnd; }
    int MultiClient() override { return m_bMultiClient; }
    void SetGameProcessCount(int count) override { m_nGameProcessCount = count; }
    void HideIntoTray() override { clickedCloseButton(); }
    ServiceEndpoint CounterService() override { return ConfiguredServiceEndpoint(); }

    // Waits up to boundMs for an add-on update run to end, serving what its thread sends to
    // this one meanwhile; false when it is still going.
    bool WaitForUpdateRun(DWORD boundMs);
    // Cancels what is open over this window: the dialogs whose modal runs go on inside this
    // one's, and the message boxes and system dialogs among them.
    void CloseWindowsOverThis();
    void ShowTrayMenu();
    // Adds the notification icon; adding it while it is there changes nothing.
    void AddTrayIcon();
    void RemoveTrayIcon();
    void RunAddonManager();

    static const MessageMapEntry kMessageMap[];
    static const DispatchEntry kDispatchMap[];

    // The icon record is filled from the page's thread and from the update worker's.
    std::mutex m_trayLock;
    // The run's own game start stands back for a launcher the user started during the run.
    GameStartsDuringRun m_startsDuringRun;
    // One add-on update at a time; the worker reads nothing of the application's lists.
    UpdateRunner m_updateRunner{ConfiguredServiceEndpoint()};
};

// The add-on update worker's procedure; its parameter is the main window.
UINT UpdatePluginsThreadProc(LPVOID param);
