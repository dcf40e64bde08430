// The start window: shown at every start while the main window stays hidden. Its page checks the
// catalogue, offers a newer program, and hands over to the main window (or the first-start
// wizard).
#pragma once

#include "core/ServiceClient.h"
#include "framework/html/DHtmlDialog.h"

class CZandrelDlg : public CDHtmlDialog {
public:
    CZandrelDlg();
    ~CZandrelDlg() override = default;

    BOOL OnInitDialog() override;
    // Its page calls the program; the main window's rule.
    BOOL CanAccessExternal() override { return TRUE; }
    const MessageMap* GetMessageMap() const override;
    std::span<const DispatchEntry> GetDispatchMap() const override;

    // Page methods (window.external), in the order of their ids.
    // Cleans up after the last updates, fetches the catalogue for the whole run and answers
    // 1 when it offers a newer program, else 0.
    float checkUpdate();
    float getDownloadState();
    // 1: update the program; 0: go on without; other values do nothing.
    void confirmUpdate(short update);
    // Drags the window once a press on the page has moved past the drag threshold.
    void moveForm();
    CString getVersionStart();

    // The program-update worker's run (app/ProgramUpdate.cpp): the download into
    // "Zandrel.new.exe" and the counter, then the swap and the restart, which records the new
    // version once the new program runs. A failed download is told in one box and the start goes
    // on as if the user had declined; so does a swap that could start no program
    // (ReplaceProgramAndRestart).
    void DownloadProgramUpdate();

    // Progress of the program download, 0 to 1; written by the program-update worker.
    float m_fDownloadState = 0.0f;
    HICON m_hIcon = nullptr;
    // The version that the check read from the settings file.
    CString m_strLocalVersion;
    // The catalogue's download address of the program (record 0).
    CString m_strUpdateUrl;
    // Where the catalogue and the start counter are asked for; the program's fixed service.
    ServiceEndpoint m_service = ConfiguredServiceEndpoint();

protected:
    void OnPaint();
    LRESULT OnProgramUpdateEnded(WPARAM, LPARAM);

private:
    // The start counter, the start window hidden, and the main window shown (or the first-start
    // wizard when there are no settings yet).
    void GoOnWithoutUpdate();
    void StartProgramUpdate();

    static const MessageMapEntry kMessageMap[];
    static const DispatchEntry kDispatchMap[];

    bool m_bProgramUpdateStarted = false;
};

// Posted to the start window when a program update gives up: the start goes on as if the user
// had declined it.
constexpr UINT WM_PROGRAM_UPDATE_ENDED = WM_APP + 0x101;

// Makes the window layered with pure white as its colour key, so that the white of its page is
// transparent, and redraws it whole.
void UseWhiteAsColourKey(CWnd& window);
