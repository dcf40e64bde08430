// The game start: the launcher, the rule for several game clients at once and its switch, and
// the game's processes.
//
// The main window holds the switch and forwards to these functions; it serves as the start's
// host, e.g.
//
//   class CMainDlg : public CDHtmlDialog, private IGameStartHost { ... };
//
//   void CMainDlg::startGame() { StartGame(*this, GameStartCause::user); }  // page, menu 1037
//   void CMainDlg::StartGameAfterUpdate() { StartGame(*this, GameStartCause::autoStart); }
//   int CMainDlg::openSwitch() { return OpenSwitch(m_bMultiClient); }
//   void CMainDlg::closeSwitch() { CloseSwitch(m_bMultiClient); }
//
//   HWND CMainDlg::BoxOwner() { return m_hWnd; }
//   int CMainDlg::MultiClient() { return m_bMultiClient; }
//   void CMainDlg::SetGameProcessCount(int count) { m_nGameProcessCount = count; }
//   void CMainDlg::HideIntoTray() { clickedCloseButton(); }
//   ServiceEndpoint CMainDlg::CounterService() { return ConfiguredServiceEndpoint(); }
//
// StartGame runs on whichever thread calls it (the user-interface thread or the update worker)
// and blocks that thread for the counter request; its boxes are owned by BoxOwner() from either.
#pragma once

#include "core/ServiceClient.h"

#include <windows.h>

// What a game start needs of the window that starts it.
class IGameStartHost {
public:
    // The owner of the boxes the start shows.
    virtual HWND BoxOwner() = 0;
    // The multi-client switch: 0 off, anything else on.
    virtual int MultiClient() = 0;
    // Keeps the number of game processes that a start under the switch counted.
    virtual void SetGameProcessCount(int count) = 0;
    // Adds the notification icon and hides the window.
    virtual void HideIntoTray() = 0;
    // Where the start's usage counter goes.
    virtual ServiceEndpoint CounterService() = 0;

protected:
    ~IGameStartHost() = default;
};

// What asked for a game start; it names the start's usage counter.
enum class GameStartCause {
    // The user: the page's start button or the notification menu ("ManualStartCount").
    user,
    // The setting "AutoStartGame": at the end of an add-on update, or when the update button finds
    // nothing to update ("AutoStartCount").
    autoStart,
};

// Running processes whose executable file name equals name exactly (case-sensitive); -1 when
// the process list cannot be read.
int CountProcessesByName(LPCWSTR name);

// Ends every running login launcher (exit code 0); one that cannot be ended is passed over.
void KillLoginProcesses();

// Starts the launcher that the settings name (in the launcher's own folder), hides the host into
// the notification area and sends the counter of what asked for the start. Under the switch,
// first makes room for another client: refuses while a client is still logging in, and ends the
// login launchers; when they cannot be ended within a few seconds, or the process list cannot be
// read, says so and starts nothing.
void StartGame(IGameStartHost& host, GameStartCause cause = GameStartCause::user);

// Shows the multi-client notice. Confirmed (OK): turns the switch on and answers 1. Declined, or
// a notice that cannot be shown: leaves the switch as it was and answers 0.
int OpenSwitch(int& multiClient);

// Turns the switch off.
void CloseSwitch(int& multiClient);
