// The game start: the launcher, the rule for several game clients at once and its switch, the
// game's processes, and the one start per request while an add-on update runs.
//
// The main window holds the switch and forwards to these functions; it serves as the start's
// host, e.g.
//
//   class CMainDlg : public CDHtmlDialog, private IGameStartHost { ... };
//   GameStartsDuringRun m_startsDuringRun;
//
//   void CMainDlg::startGame() {                             // page, menu 1037
//       m_startsDuringRun.UserStart([this] { return StartGame(*this); });
//   }
//   void CMainDlg::StartGameAfterUpdate() {                  // the update worker
//       m_startsDuringRun.RunEndStart([this] { return StartGame(*this); });
//   }
//   At the program's end (the menu's exit, the window's destruction): m_startsDuringRun.Stop();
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

#include <condition_variable>
#include <functional>
#include <mutex>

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

// Running processes whose executable file name equals name exactly (case-sensitive); -1 when
// the process list cannot be read.
int CountProcessesByName(LPCWSTR name);

// Ends every running login launcher (exit code 0); one that cannot be ended is passed over.
void KillLoginProcesses();

// Starts the launcher that the settings name (in the launcher's own folder), hides the host into
// the notification area and sends the start counter: "AutoStartCount" when "AutoStartGame" is
// exactly "1", else "ManualStartCount", whatever asked for the start. Under the switch, first
// makes room for another client: refuses while a client is still logging in, and ends the login
// launchers; when they cannot be ended within a few seconds, or the process list cannot be read,
// says so and starts nothing. A refused start neither hides nor counts. True when a launcher was
// started: a launcher that the shell could not start (no path, no such file) still hides and
// counts, and answers false.
bool StartGame(IGameStartHost& host);

// Shows the multi-client notice. Confirmed (OK): turns the switch on and answers 1. Declined, or
// a notice that cannot be shown: leaves the switch as it was and answers 0.
int OpenSwitch(int& multiClient);

// Turns the switch off.
void CloseSwitch(int& multiClient);

// One game start per request while an add-on update runs: the run's own start at its end
// (asked for by "AutoStartGame") stands back when the user has started a launcher during the
// run. A start of the user's that started none (refused, or no launcher there) leaves the run's
// start as it was; one still under way when the run ends is waited for, so that the run neither
// doubles nor drops it.
class GameStartsDuringRun {
public:
    // An add-on update run begins: what the user started before it does not count for it.
    void RunBegins();
    // The user's start (the user-interface thread): start answers whether a launcher was
    // started.
    void UserStart(const std::function<bool()>& start);
    // The run's start at its end (the run's thread): calls start unless the user has started a
    // launcher during the run, or the program is ending. Waits while a start of the user's is
    // under way; that start never waits for the run.
    void RunEndStart(const std::function<bool()>& start);
    // The program is ending: no run's start from now on, and one that waits gives up.
    void Stop();

private:
    // A start of the user's has ended, having started a launcher or not.
    void Settle(bool launched);

    std::mutex m_lock;
    std::condition_variable m_settled;
    int m_userStartsUnderWay = 0;
    bool m_launchedDuringRun = false;
    bool m_stopped = false;
};
