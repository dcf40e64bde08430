#include "core/UpdateRunner.h"

#include "core/AddonFolder.h"
#include "core/Download.h"
#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "core/ZipReader.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// A run that cannot go on; caught at the end of Run, never beyond it.
struct RunFailed : std::runtime_error {
    RunFailed() : std::runtime_error("add-on update failed") {}
};

struct ZipCloser {
    void operator()(ZipHandle* handle) const { CloseZipReader(handle); }
};
using ZipPtr = std::unique_ptr<ZipHandle, ZipCloser>;

void ClearItemInfo(ZipItemInfo& info) {
    info.nIndex = 0;
    info.szName[0] = L'\0';
    info.nUncompressedSize = 0;
}

// A file an earlier package made read-only (or the user did) would refuse every later version:
// the update clears that one bit, and the extraction then sets what the package asks for.
// Answers the attributes the file had when it cleared the bit, for a write that then fails to
// put back. path: as the file calls take it.
std::optional<DWORD> MakeReplaceable(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !(attributes & FILE_ATTRIBUTE_READONLY))
        return std::nullopt;
    const DWORD rest = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (!SetFileAttributesW(path, rest ? rest : FILE_ATTRIBUTE_NORMAL)) return std::nullopt;
    return attributes;
}

// Whether an entry failed for what the package holds (its records, its data), not for where it
// goes: nothing on this machine mends that, only another package.
bool IsDamagedEntry(ZipResult result) {
    return result == kZipHeaderMismatch || result == kZipExtraFieldUnreadable ||
           result == kZipEncrypted || result == kZipCorruptData;
}

}  // namespace

UpdateRunner::UpdateRunner(ServiceEndpoint service)
    : m_service(std::move(service)), m_hIdle(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
    if (!m_hIdle.IsValid()) throw std::runtime_error("cannot create the update run's event");
}

UpdateRunner::~UpdateRunner() {
    RequestStop();
    WaitForEnd(kDestructionWaitMs);
}

bool UpdateRunner::TryStart(const CPluginVersionArray& catalogue, const CString& catalogueText) {
    // The end of a run is its signal, not its state: the state changes just before it.
    if (m_stop.IsSet() || !WaitForEnd(0)) return false;
    if (catalogue.GetSize() < 2) {
        m_state.store(UpdateState::Failed);
        return false;
    }
    m_job = UpdateJob{catalogue[1].m_strDownloadUrl, catalogue[1].m_nPluginId,
                      catalogue[0].m_strVersion, catalogueText};
    ResetEvent(m_hIdle.Get());
    m_state.store(UpdateState::Running);
    m_startPending.store(true);
    return true;
}

void UpdateRunner::AbandonStart() {
    if (m_startPending.exchange(false)) End(UpdateState::Failed);
}

void UpdateRunner::Run(IUpdateRunHost& host) {
    // One worker per start.
    if (!m_startPending.exchange(false)) return;
    UpdateState outcome = UpdateState::Failed;
    try {
        outcome = Update(host);
    } catch (...) {
        // Download and file errors, a stop request, anything else: the run failed.
    }
    if (outcome != UpdateState::EndedWell) PublishProgress(host.ProgressValue(), 0.0f);
    End(outcome);
}

void UpdateRunner::RequestStop() { m_stop.Set(); }

bool UpdateRunner::WaitForEnd(DWORD timeoutMs) const {
    return WaitForSingleObject(m_hIdle.Get(), timeoutMs) == WAIT_OBJECT_0;
}

void UpdateRunner::StopIfRequested() const {
    if (m_stop.IsSet()) throw RunFailed();
}

void UpdateRunner::End(UpdateState state) {
    m_state.store(state);
    // The last touch of the runner: once it is signalled, the owner may let the runner go.
    SetEvent(m_hIdle.Get());
}

UpdateRunner::Unpacked UpdateRunner::Unpack(const CString& packagePath,
                                            const CString& addonFolder) const {
    const ZipPtr package(OpenZipReader(packagePath));
    if (!package) return Unpacked::NoPackage;
    ZipItemInfo info;
    ClearItemInfo(info);
    if (GetZipItem(package.get(), -1, &info) != kZipOk) return Unpacked::NoPackage;
    const int itemCount = info.nIndex;
    bool damaged = false;
    bool notWritten = false;
    const auto failed = [&](ZipResult result) {
        (IsDamagedEntry(result) ? damaged : notWritten) = true;
    };
    for (int i = 0; i < itemCount; ++i) {
        StopIfRequested();
        ClearItemInfo(info);
        // An item that cannot be read or written is passed over; the others still land.
        if (const ZipResult read = GetZipItem(package.get(), i, &info); read != kZipOk) {
            // A directory that cannot be walked as far as it announces (a damaged record, or
            // entries announced that are not there) is a damaged package: what came before
            // stays written, nothing after it can be reached.
            if (!IsZipItemReachable(package.get(), i)) return Unpacked::Damaged;
            // A name the reader refuses by design is never written, in no run: no failure.
            if (!IsZipItemRefused(package.get(), i)) failed(read);
            continue;
        }
        CString target;
        target.Format(L"%s%s", addonFolder.GetString(), info.szName);
        const bool folder = (info.dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Deep in a deep game folder the target may pass the plain calls' length.
        const CString targetPath = LongPathForm(target);
        const std::optional<DWORD> readOnly =
            folder || targetPath.IsEmpty() ? std::nullopt : MakeReplaceable(targetPath);
        const ZipResult extracted = ExtractZipItem(package.get(), i, target);
        if (extracted != kZipOk) {
            // The old file stays when the write fails, and so does the bit the user set.
            if (readOnly) SetFileAttributesW(targetPath, *readOnly);
            failed(extracted);
        } else if (folder && !IsFolder(target)) {
            notWritten = true;
        }
    }
    // A damaged package is what the user hears of first: closing the game would not mend it.
    if (damaged) return Unpacked::Damaged;
    return notWritten ? Unpacked::SomeNotWritten : Unpacked::Whole;
}

UpdateState UpdateRunner::Update(IUpdateRunHost& host) {
    // Empty when the program folder cannot be told: no download folder at the drive's root.
    const CString downloadFolder = PathInAppDir(kAddonDownloadFolder);
    if (downloadFolder.IsEmpty()) return UpdateState::Failed;

    // Without the game there is nothing to update: nothing is downloaded or made.
    const std::optional<CString> addonFolder = AddonFolderForUpdate();
    if (!addonFolder) return UpdateState::GameNotFound;

    if (GetFileAttributesW(downloadFolder) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryW(downloadFolder, nullptr);

    StopIfRequested();
    CString packageName;
    DownloadFile(packageName, host.ProgressValue(), m_job.packageUrl, downloadFolder, &m_stop);
    StopIfRequested();

    // Something that is not a zip archive (an error page in its place, a cut body) is no update:
    // nothing of it is unpacked, and nothing after it claims that the add-ons were updated.
    // Neither does a package that could not be written whole: the next run tries it again.
    switch (Unpack(PathInFolder(downloadFolder, packageName), *addonFolder)) {
        case Unpacked::NoPackage:
            return UpdateState::Failed;
        case Unpacked::Damaged:
            return UpdateState::PackageDamaged;
        case Unpacked::SomeNotWritten:
            return UpdateState::FilesNotWritten;
        case Unpacked::Whole:
            break;
    }

    StopIfRequested();
    CString downloadedPath;
    downloadedPath.Format(L"api/DownloadPlugins/%d", m_job.pluginId);
    HttpGet(m_service, RequestPath(downloadedPath));

    StopIfRequested();
    CString autoUpdate;
    ReadIniString(settings::kSectionZandrel, settings::kKeyAutoUpdatePlugin, autoUpdate);
    SavePluginStatics(m_service,
                      autoUpdate == CString(L"1") ? L"AutoUpdateCount" : L"ManualUpdateCount");

    // A catalogue that could not be stored is no update either: the next start tries again.
    if (!WriteIniString(settings::kSectionZandrel, settings::kKeyPluginInfo, m_job.catalogueText) ||
        !WriteIniString(settings::kSectionZandrel, settings::kKeyVersion, m_job.programVersion))
        return UpdateState::FilesNotWritten;

    // The program may be closing: the update stands, the game waits for the next start.
    if (!m_stop.IsSet() && host.AutoStartGameSetting() == CString(L"1"))
        host.StartGameAfterUpdate();
    return UpdateState::EndedWell;
}
