// The add-on update run: downloads the package that catalogue record 1 names into
// "zandrel_update", unpacks it into the game's add-on folder, tells the service
// ("api/DownloadPlugins/<id>") and counts the update, stores the catalogue and its program
// version, and starts the game when "AutoStartGame" is "1". One run at a time; a run can be
// stopped and waited for; its outcome can be read.
//
// The main window owns one runner and serves as the run's host, e.g.
//
//   class CMainDlg : public CDHtmlDialog, private IUpdateRunHost { ... };
//   UpdateRunner m_updateRunner{ConfiguredServiceEndpoint()};
//
//   void CMainDlg::downloadPlngin() {                      // UI thread
//       CZandrelApp* app = GetZandrelApp();
//       if (m_updateRunner.TryStart(app->m_arrPluginVersions, app->m_strPluginCatalogue) &&
//           !AfxBeginThread(UpdatePluginsThreadProc, this))
//           m_updateRunner.AbandonStart();
//   }
//   UINT UpdatePluginsThreadProc(LPVOID param) {
//       static_cast<CMainDlg*>(param)->UpdatePlugins();
//       return 0;
//   }
//   void CMainDlg::UpdatePlugins() { m_updateRunner.Run(*this); }  // the worker thread
//   int CMainDlg::getUpdateState() { return int(m_updateRunner.State()); }
//
//   float* CMainDlg::ProgressValue() { return &m_fDownloadPercent; }
//   CString CMainDlg::AutoStartGameSetting() { return <"Zandrel" / "AutoStartGame">; }
//   void CMainDlg::StartGameAfterUpdate() { <the game start, unless the user started one during
//                                            the run> }
//
//   At the window's end, before the host goes: m_updateRunner.RequestStop(); then
//   m_updateRunner.WaitForEnd(<a few seconds>). Only when that answers true has the run let go
//   of the host and the runner.
#pragma once

#include "core/PluginVersionModel.h"
#include "core/ServiceClient.h"
#include "framework/base/CancelSignal.h"
#include "framework/base/Handle.h"

#include <windows.h>

#include <atomic>

// The folder in the program's folder that a run downloads the package into; the next start
// removes it.
inline constexpr wchar_t kAddonDownloadFolder[] = L"zandrel_update";

// What a run needs of the window that hosts it.
class IUpdateRunHost {
public:
    // The page's progress value. The download moves it from 0 to 1; a run that fails puts it
    // back to 0, so that the page can offer the update again; a run that ends well leaves it at 1.
    virtual float* ProgressValue() = 0;
    // "Zandrel" / "AutoStartGame" as text.
    virtual CString AutoStartGameSetting() = 0;
    // The game start; called on the run's thread.
    virtual void StartGameAfterUpdate() = 0;

protected:
    ~IUpdateRunHost() = default;
};

// What the page can poll (getUpdateState): the values cross the page bridge as they stand.
// Every value from Failed on is a failed run; each names the cause the user can act on.
enum class UpdateState : int {
    NotRun = 0,
    Running = 1,
    EndedWell = 2,
    // The service could not be reached or answered wrongly (no package, no catalogue).
    Failed = 3,
    // Some add-on files could not be written (held open, read-only, disk full).
    FilesNotWritten = 4,
    // The game's folder is not there, or no launcher path is set.
    GameNotFound = 5,
    // The package is damaged: its directory cannot be walked to its end, or an entry's records or
    // data cannot be read (a checksum, a header, an encryption); what could be written was.
    PackageDamaged = 6,
};

// What one run needs of the catalogue, copied when the run starts, so that the worker never
// reads the application's lists.
struct UpdateJob {
    CString packageUrl;      // record 1's download address
    int pluginId = 0;        // record 1's id
    CString programVersion;  // record 0's version
    CString catalogueText;   // the whole catalogue text, stored as "PluginInfo"
};

class UpdateRunner {
public:
    explicit UpdateRunner(ServiceEndpoint service);
    ~UpdateRunner();
    UpdateRunner(const UpdateRunner&) = delete;
    UpdateRunner& operator=(const UpdateRunner&) = delete;

    // On the UI thread, before a worker starts: true when the caller is to start the worker
    // that calls Run. False while a run goes on or after RequestStop (nothing changes then),
    // and for a catalogue of fewer than two records (no add-on to fetch: the run fails at once,
    // before anything is created, downloaded or written).
    bool TryStart(const CPluginVersionArray& catalogue, const CString& catalogueText);
    // The worker could not be started after TryStart answered true: the run ends as failed.
    void AbandonStart();
    // The run started by TryStart, start to end, on the calling (worker) thread; nothing when no
    // start waits for a worker. Raises nothing.
    void Run(IUpdateRunHost& host);

    UpdateState State() const { return m_state.load(); }

    // Asks a run to end as soon as it can (the program is closing): the download stops at once,
    // also while it waits for bytes; a run past its download ends before its next step (a
    // service request on its way is waited for, at most its network deadline); and no run starts
    // the game from now on. Later TryStart calls start nothing.
    void RequestStop();
    // Waits until no run goes on; false when the bound passed first.
    bool WaitForEnd(DWORD timeoutMs) const;

    // How long destruction waits for a run that its owner has not waited for.
    static constexpr DWORD kDestructionWaitMs = 10000;

private:
    enum class Unpacked { NoPackage, Damaged, SomeNotWritten, Whole };

    UpdateState Update(IUpdateRunHost& host);
    Unpacked Unpack(const CString& packagePath, const CString& addonFolder) const;
    void StopIfRequested() const;
    void End(UpdateState state);

    const ServiceEndpoint m_service;
    UpdateJob m_job;
    std::atomic<UpdateState> m_state{UpdateState::NotRun};
    CancelSignal m_stop;
    // TryStart answered true and no worker has taken the run yet.
    std::atomic<bool> m_startPending{false};
    // Signalled while no run goes on.
    UniqueHandle m_hIdle;
};
