/*
 * Tests UpdateRunner end to end. A LoopbackHttpServer serves both the add-on package and the
 * service calls, GameFolders provides the game and documents folders, and StandInHost receives the
 * runner's progress, its reading of the auto-start setting and its game start. The UI side calls
 * TryStart with the parsed catalogue and its text, and Run then executes on a worker thread;
 * State, WaitForEnd, RequestStop and AbandonStart are checked against that sequence. A run that
 * ends well fetches the package, unpacks it, calls DownloadPlugins and the usage counter, and
 * stores the catalogue and version. Failed runs must leave settings, progress and add-on folders
 * as they were, and the next run must repair them.
 */
#include "core/UpdateRunner.h"

#include "core/Catalogue.h"
#include "core/Settings.h"
#include "core/UpdateCheck.h"
#include "core/ZipReader.h"
#include "tests/core/UpdateTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Printers.h"
#include "tests/support/SmallDrive.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Stands in for the main window: its progress value, its "AutoStartGame" and its game start,
// which notes the "Version" it finds stored at that moment.
class StandInHost final : public IUpdateRunHost {
public:
    // The runner writes progress through this pointer from its worker thread, while the tests read
    // the same float.
    float* ProgressValue() override { return &progress; }
    CString AutoStartGameSetting() override { return autoStartGame; }
    // Reads Version at the moment of the call, so "1.2.3" seen here proves the run stored the
    // version before it started the game.
    void StartGameAfterUpdate() override {
        ReadIniString(settings::kSectionZandrel, settings::kKeyVersion, versionAtGameStart);
        ++gameStarts;
    }

    // Goes through std::atomic_ref, so a test polling during a run makes an atomic load of the
    // plain float field.
    float Progress() { return std::atomic_ref<float>(progress).load(); }

    float progress = 0.0f;
    CString autoStartGame;
    // Atomic because the worker increments it while the test thread reads it.
    std::atomic<int> gameStarts{0};
    CString versionAtGameStart;
};

// Reads a key of the first section, for comparison with whole catalogue texts.
CString Setting(const wchar_t* key) { return ReadIniStringWhole(settings::kSectionZandrel, key); }

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// deflate false stores the entry uncompressed, so its bytes appear in the package as they are.
ZipEntry File(std::string name, std::string data, bool deflate = true) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    entry.deflate = deflate;
    return entry;
}

// Bytes that do not compress, so that a stored entry keeps the package large.
std::string Noise(size_t size) {
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 16);
    }
    return bytes;
}

// The zip is built in a scratch folder and handed back as bytes, ready to serve.
std::string Package(const std::vector<ZipEntry>& entries) {
    TempFolder scratch{L"package"};
    WriteZip(scratch / L"pack.zip", entries);
    return ReadBytes(scratch / L"pack.zip");
}

std::string FooPackage() {
    return Package({ZipEntry::Folder("Foo/"), File("Foo/Foo.toc", "## Title: Foo"),
                    File("Foo/sub/code.lua", "print('foo')")});
}

// A package whose body arrives over several seconds, in paced pieces.
LoopbackResponse SlowPackage(const std::string& package) {
    // Serves package.size() / 4096 pieces of 4096 bytes, 100 ms apart. A package of 60 × 4096
    // noise bytes therefore takes about six seconds, and one of 12 × 4096 about 1.2 seconds.
    LoopbackResponse response = LoopbackResponse::Text(package);
    response.pieces.assign(package.size() / 4096, 4096);
    response.pauseMs = 100;
    return response;
}

// The runner leaves the downloaded pack.zip here, beside the program.
CString DownloadFolder() { return GetAppDir() + L"\\zandrel_update"; }

// One run's world: the game's folders, the service that also serves the package, the window
// that hosts the run, and the runner.
struct Scene {
    // Removed on construction and destruction, so each scene starts and ends without a package
    // from an earlier run.
    Scene() { RemoveTree(DownloadFolder()); }
    ~Scene() { RemoveTree(DownloadFolder()); }

    CString PackageUrl() const { return service.WideUrl("/files/pack.zip").c_str(); }
    // The program, the add-on whose package the service serves, and an add-on more when asked.
    CString Catalogue(int id, bool third = false, CString url = L"") const {
        CString text = Record(0, L"Zandrel", L"", L"1.2.3") + L"||" +
                       Record(id, L"Foo", L"Foo", L"1.0", url.IsEmpty() ? PackageUrl() : url);
        if (third)
            text += L"||" + Record(99, L"Bar", L"Bar", L"2.0", service.WideUrl("/bar.zip").c_str());
        return text;
    }

    // What the UI thread does.
    bool TryStart(const CString& text) {
        CPluginVersionArray catalogue;
        ParsePluginCatalogue(text, catalogue, EmptyNameRecords::Keep);
        // The runner receives both the parsed records and the text it stores once the run ends
        // well.
        return runner.TryStart(catalogue, text);
    }
    // TryStart, then the run on a worker of its own.
    std::thread Start(const CString& text) {
        EXPECT_TRUE(TryStart(text));
        // The thread captures this, so the caller must join it before the Scene is destroyed.
        return std::thread([this] { runner.Run(host); });
    }
    void RunToEnd(const CString& text) { Start(text).join(); }

    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const RecordedRequest& request : service.Requests())
            targets.push_back(request.target);
        return targets;
    }

    GameFolders folders;
    LoopbackHttpServer service;
    StandInHost host;
    // The runner sends its service calls to the same loopback server that serves the package.
    UpdateRunner runner{{"127.0.0.1", service.Port()}};
};

// Polls every 5 ms for at most 20 s, then asserts, so a condition that never holds fails the test
// instead of hanging it.
void WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + 20s;
    while (!condition() && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(condition());
}

TEST(UpdateRunTest, UpdatesInOrderAndStoresTheWholeCatalogue) {
    struct Case {
        const char* name;
        int id;
        bool third;
        const wchar_t* autoUpdate;  // null: absent
        const wchar_t* autoStart;
        bool documentsForm;
        const char* counter;
    };
    // AutoUpdateCount is counted only when AutoUpdatePlugin is exactly "1"; absent, "0" or "true"
    // count as manual. The game starts only when auto-start is exactly "1".
    const Case cases[] = {
        {"two records, automatic", 12345, false, L"1", L"1", false, "AutoUpdateCount"},
        {"three records, manual", -3, true, L"0", L"0", false, "ManualUpdateCount"},
        {"settings absent, documents form", 7, false, nullptr, L"", true, "ManualUpdateCount"},
        {"anything but 1", 7, true, L"true", L"true", false, "ManualUpdateCount"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(FooPackage()));
        // With this documents folder present, the case expects the files under DocumentsAddons
        // instead of GameAddons.
        if (c.documentsForm)
            CreateDirectoryPath(scene.folders.documents.Path() + L"\\",
                                L"QUORVATH\\Interface\\Addons");
        if (c.autoUpdate)
            WriteIniString(settings::kSectionZandrel, settings::kKeyAutoUpdatePlugin, c.autoUpdate);
        scene.host.autoStartGame = c.autoStart;
        const CString text = scene.Catalogue(c.id, c.third);

        scene.RunToEnd(text);

        EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
        EXPECT_EQ(scene.host.progress, 1.0f);
        // The order is fixed: the package first, then DownloadPlugins with the record's id
        // (negative ids such as -3 too), then the counter.
        EXPECT_EQ(scene.Targets(),
                  (std::vector<std::string>{
                      "/files/pack.zip", "/api/DownloadPlugins/" + std::to_string(c.id),
                      std::string("/api/SavePluginStatics/") + c.counter + "/1"}));
        const CString addons =
            c.documentsForm ? scene.folders.DocumentsAddons() : scene.folders.GameAddons();
        EXPECT_EQ(ReadBytes(addons + L"\\Foo\\Foo.toc"), "## Title: Foo");
        EXPECT_EQ(ReadBytes(addons + L"\\Foo\\sub\\code.lua"), "print('foo')");
        // The stored value is exactly the text given to TryStart, third record included.
        EXPECT_EQ(Setting(settings::kKeyPluginInfo), text);
        EXPECT_EQ(Setting(settings::kKeyVersion), L"1.2.3");
        const bool gameStarts = CString(c.autoStart) == L"1";
        EXPECT_EQ(scene.host.gameStarts, gameStarts ? 1 : 0);
        if (gameStarts) {
            EXPECT_EQ(scene.host.versionAtGameStart, L"1.2.3");
        }
        // The downloaded package is kept in the download folder after a run that ended well.
        EXPECT_TRUE(Exists(DownloadFolder() + L"\\pack.zip"));
    }
}

// The next start against the same catalogue finds nothing to do: the stored copy reads back as
// the text compared at this start, however the service formats it.
TEST(UpdateRunTest, StoredCatalogueReadsBackAsTheFetchedOne) {
    struct Case {
        const char* name;
        CString programVersion;
        CString fooDescription;
        CString before;
        CString after;
    };
    // before and after wrap the whole text, while programVersion and fooDescription carry breaks,
    // blanks and quotes inside it. Every case must reread as nothing to do.
    const Case cases[] = {
        {"CR LF at the end", L"1.2.3", L"", L"", L"\r\n"},
        {"LF inside a description", L"1.2.3", L"line one\nline two", L"", L""},
        {"CR alone", L"1.2.3", L"line one\rline two", L"", L"\r"},
        {"a trailing blank", L"1.2.3", L"", L"", L" "},
        {"surrounding quotes", L"1.2.3", L"", L"\"", L"\""},
        {"a blank after the program's version", L"1.2.3 ", L"", L"", L""},
        {"CR LF after the program's version", L"1.2.3\r\n", L"", L"", L""},
        {"other blanks and single quotes around", L"1.2.3", L"", L"'\t", L"\u3000\u00A0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(FooPackage()));
        // The Bar folder exists, so Bar counts as installed, although its record has no URL.
        CreateDirectoryPath(scene.folders.game.Path() + L"\\", L"Interface\\Addons\\Bar");
        const CString fetched =
            c.before + Record(0, L"Zandrel", L"", c.programVersion) + L"||" +
            Record(7, L"Foo", L"Foo", L"1.0", scene.PackageUrl(), c.fooDescription) + L"||" +
            Record(8, L"Bar", L"Bar", L"2.0") + c.after;
        CPluginVersionArray catalogue;
        // TakeFetchedCatalogue fills the records and returns the text to keep; the run is given
        // that text, not the raw reply.
        const CString kept = TakeFetchedCatalogue(fetched, catalogue);
        ASSERT_TRUE(scene.runner.TryStart(catalogue, kept));
        scene.runner.Run(scene.host);
        ASSERT_EQ(scene.runner.State(), UpdateState::EndedWell);

        // The next start, against the same fetched text.
        CPluginVersionArray fetchedAgain;
        // The same reply gives the same kept text on the next start, so the two sides compare
        // equal.
        EXPECT_EQ(TakeFetchedCatalogue(fetched, fetchedAgain), kept);
        CPluginVersionArray installed;
        LoadInstalledCatalogue(installed);
        EXPECT_EQ(installed.GetSize(), 3);  // nothing lost behind a line break
        EXPECT_EQ(CheckPluginUpdate(fetchedAgain, installed), 0.0f);
        EXPECT_EQ(Setting(settings::kKeyPluginInfo), kept);
        const CString recorded = Setting(settings::kKeyVersion);
        EXPECT_EQ(recorded, L"1.2.3");
        // The stored Version equals the program record's version as parsed, so a blank or CR LF
        // after "1.2.3" is gone on both sides.
        EXPECT_EQ(fetchedAgain[0].m_strVersion, recorded);
    }
}

TEST(UpdateRunTest, CatalogueWithoutAnAddonIsRefusedBeforeAnythingHappens) {
    Scene scene;
    scene.host.autoStartGame = L"1";
    // Empty text, and a catalogue holding only the program's record, must both be refused.
    for (const CString& text : {CString(L""), Record(0, L"Zandrel", L"", L"1.2.3")}) {
        EXPECT_FALSE(scene.TryStart(text));
        EXPECT_EQ(scene.runner.State(), UpdateState::Failed);
        // WaitForEnd(0) returns at once with true: no run is pending after a refusal.
        EXPECT_TRUE(scene.runner.WaitForEnd(0));
    }
    EXPECT_TRUE(scene.Targets().empty());
    // Nothing was fetched, no download folder was made, and progress and settings are untouched.
    EXPECT_FALSE(Exists(DownloadFolder()));
    EXPECT_EQ(scene.host.progress, 0.0f);
    EXPECT_EQ(Setting(settings::kKeyPluginInfo), L"");
    EXPECT_EQ(Setting(settings::kKeyVersion), L"");
}

TEST(UpdateRunTest, StartWithoutAWorkerEndsAsFailed) {
    Scene scene;
    scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(FooPackage()));
    const CString text = scene.Catalogue(7);
    ASSERT_TRUE(scene.TryStart(text));

    // TryStart has already been accepted; AbandonStart undoes it as if no worker ever came.
    scene.runner.AbandonStart();
    scene.runner.Run(scene.host);  // a late worker finds nothing to run

    EXPECT_EQ(scene.runner.State(), UpdateState::Failed);
    EXPECT_TRUE(scene.runner.WaitForEnd(0));
    EXPECT_TRUE(scene.Targets().empty());
    // After the abandoned start, the same runner accepts a new start and completes it.
    scene.RunToEnd(text);
    EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
}

TEST(UpdateRunTest, FailedRunChangesNothingThatClaimsSuccess) {
    const std::string package = Package({File("Probe7319/probe.lua", "probe")});
    // Half the package is written while the full length is declared, so the download ends early.
    LoopbackResponse truncated = LoopbackResponse::Text(package.substr(0, package.size() / 2));
    truncated.declaredLength = package.size();
    struct Case {
        const char* name;
        LoopbackResponse response;
        bool refused;
    };
    // "Cut short, served whole" leaves off the last 30 bytes of the zip, where its directory ends,
    // and declares the shortened length, so the transfer itself is complete.
    const Case cases[] = {
        {"404 page", LoopbackResponse::Text("<html><body>Not Found</body></html>", 404), false},
        {"truncated body", truncated, false},
        {"a zip cut short, served whole",
         LoopbackResponse::Text(package.substr(0, package.size() - 30)), false},
        {"connection refused", LoopbackResponse::Text(package), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.service.Serve("/files/pack.zip", c.response);
        RefusingPort refusing;
        // For the refused case the URL names a port where nothing accepts.
        const CString url = c.refused ? CString(L"http://127.0.0.1:") +
                                            std::to_wstring(refusing.Port()).c_str() + L"/pack.zip"
                                      : scene.PackageUrl();
        WriteIniString(settings::kSectionZandrel, settings::kKeyAutoUpdatePlugin, L"1");
        scene.host.autoStartGame = L"1";

        scene.RunToEnd(scene.Catalogue(5, false, url));

        EXPECT_EQ(scene.runner.State(), UpdateState::Failed);
        EXPECT_EQ(scene.host.progress, 0.0f);
        EXPECT_EQ(scene.host.gameStarts, 0);
        // At most the package was asked for: no DownloadPlugins call and no counter after a
        // failure.
        for (const std::string& target : scene.Targets())
            EXPECT_EQ(target, "/files/pack.zip");
        EXPECT_EQ(Setting(settings::kKeyPluginInfo), L"");
        EXPECT_EQ(Setting(settings::kKeyVersion), L"");
        // Besides both add-on folders, Interface\Addons is checked relative to the current
        // directory and to the root of its drive.
        for (const CString& folder :
             {scene.folders.GameAddons(), scene.folders.DocumentsAddons(),
              CString(L"\\Interface\\Addons"), CString(L"Interface\\Addons")})
            EXPECT_FALSE(Exists(folder + L"\\Probe7319")) << Utf8(folder);
    }
}

// A missing file reads as not read-only.
bool IsReadOnly(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// An older install of two add-ons, made by a run of the older catalogue; then a run of the newer
// one in trouble; then, with the cause removed, the newer one again.
TEST(UpdateRunTest, RunThatCannotWriteEverythingFailsAndTheNextOneRepairs) {
    enum class Fault {
        HeldOpen,
        ReadOnlyByUser,
        ReadOnlyAndHeldOpen,
        ReadOnlyByPackage,
        BadChecksum,
        HeaderMismatch,
        DamagedRecord,
        AnnouncesMore,
        GameFolderGone,
        NoLauncherPath
    };
    struct Case {
        const char* name;
        Fault fault;
        UpdateState state;
    };
    // A read-only file alone still ends well, since the run replaces it and applies the package's
    // attributes. An open handle without sharing gives FilesNotWritten, a damaged zip gives
    // PackageDamaged, and a missing launcher folder or path gives GameNotFound.
    const Case cases[] = {
        {"a file held open, unshared", Fault::HeldOpen, UpdateState::FilesNotWritten},
        {"a read-only file the user set", Fault::ReadOnlyByUser, UpdateState::EndedWell},
        {"a read-only file the user set, held open", Fault::ReadOnlyAndHeldOpen,
         UpdateState::FilesNotWritten},
        {"a read-only file the previous package set", Fault::ReadOnlyByPackage,
         UpdateState::EndedWell},
        {"an entry whose data fails its checksum", Fault::BadChecksum,
         UpdateState::PackageDamaged},
        {"an entry whose local header disagrees with its central record", Fault::HeaderMismatch,
         UpdateState::PackageDamaged},
        {"the third of four central records damaged", Fault::DamagedRecord,
         UpdateState::PackageDamaged},
        {"2,147,483,647 entries announced, one held", Fault::AnnouncesMore,
         UpdateState::PackageDamaged},
        {"the launcher's folder is gone", Fault::GameFolderGone, UpdateState::GameNotFound},
        {"no launcher path", Fault::NoLauncherPath, UpdateState::GameNotFound},
    };
    const std::string oldFoo = "## Title: Foo 1", newFoo = "## Title: Foo 2";
    const std::string oldBar = "## Title: Bar 1", newBar = "## Title: Bar 2 (new)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const CString addons = scene.folders.GameAddons();
        const CString gameGone = scene.folders.game / L"moved";
        // Runs to the end; a run that is still going after the bound is stopped.
        auto run = [&](const CString& text) {
            std::thread worker = scene.Start(text);
            const auto started = Clock::now();
            if (!scene.runner.WaitForEnd(10000)) scene.runner.RequestStop();
            worker.join();
            return Clock::now() - started;
        };
        // Bar.toc is stored uncompressed, so its text lies in the package as it is, which the
        // BadChecksum case needs in order to find it.
        auto package = [](const std::string& foo, const std::string& bar, DWORD barAttributes) {
            ZipEntry barToc = File("Bar/Bar.toc", bar, false);
            barToc.externalAttributes = barAttributes;
            return Package({ZipEntry::Folder("Foo/"), File("Foo/Foo.toc", foo),
                            ZipEntry::Folder("Bar/"), barToc});
        };
        // Foo and Bar share the one package URL, and every record carries the given version.
        auto catalogue = [&](const wchar_t* version) {
            return Record(0, L"Zandrel", L"", version) + L"||" +
                   Record(7, L"Foo", L"Foo", version, scene.PackageUrl()) + L"||" +
                   Record(8, L"Bar", L"Bar", version, scene.PackageUrl());
        };
        const CString olderText = catalogue(L"1.0"), newerText = catalogue(L"2.0");
        // Only in the ReadOnlyByPackage case does the package mark Bar.toc read-only, in both the
        // older and the newer package.
        const DWORD packageReadOnly =
            c.fault == Fault::ReadOnlyByPackage ? DWORD(FILE_ATTRIBUTE_READONLY) : 0;

        scene.service.Serve("/files/pack.zip",
                            LoopbackResponse::Text(package(oldFoo, oldBar, packageReadOnly)));
        // The older run installs the first package. Its tree is the baseline, and the download
        // folder is removed so that its existence later reflects only the newer run.
        run(olderText);
        ASSERT_EQ(scene.runner.State(), UpdateState::EndedWell);
        ASSERT_EQ(IsReadOnly(addons + L"\\Bar\\Bar.toc"), packageReadOnly != 0);
        const std::vector<CString> installed = Tree(scene.folders.game.Path());
        RemoveTree(DownloadFolder());
        const size_t requestsBefore = scene.Targets().size();

        std::string served = package(newFoo, newBar, packageReadOnly);
        HANDLE held = INVALID_HANDLE_VALUE;
        switch (c.fault) {
            case Fault::HeldOpen:
                // With a share mode of 0, no other open of Bar.toc can succeed while the handle is
                // held.
                held = CreateFileW(addons + L"\\Bar\\Bar.toc", GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
                ASSERT_NE(held, INVALID_HANDLE_VALUE);
                break;
            case Fault::ReadOnlyByUser:
                SetFileAttributesW(addons + L"\\Bar\\Bar.toc", FILE_ATTRIBUTE_READONLY);
                break;
            case Fault::ReadOnlyAndHeldOpen:
                SetFileAttributesW(addons + L"\\Bar\\Bar.toc", FILE_ATTRIBUTE_READONLY);
                held = CreateFileW(addons + L"\\Bar\\Bar.toc", GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
                ASSERT_NE(held, INVALID_HANDLE_VALUE);
                break;
            case Fault::ReadOnlyByPackage:
                break;
            case Fault::BadChecksum: {
                // "## Title: Bar 2 (new)" has 'T' at index 3. Changing it to 't' keeps every size
                // intact but breaks the entry's CRC.
                const size_t at = served.find(newBar);
                ASSERT_NE(at, std::string::npos);
                served[at + 3] = 't';
                break;
            }
            case Fault::HeaderMismatch: {
                // Its local header names another compression method than its central record.
                const size_t name = served.find("Bar/Bar.toc");
                ASSERT_NE(name, std::string::npos);
                served[name - 30 + 8] = 12;
                break;
            }
            case Fault::DamagedRecord: {
                // The entries run Foo/, Foo/Foo.toc, Bar/, Bar/Bar.toc, so the third "PK\x01\x02"
                // central signature is Bar/'s. Changing its last byte means that record no longer
                // reads as one.
                size_t record = 0;
                for (int i = 0; i < 3; ++i)
                    record = served.find("PK\x01\x02", i ? record + 1 : 0);
                ASSERT_NE(record, std::string::npos);
                served[record + 3] = 9;
                break;
            }
            case Fault::AnnouncesMore:
                // One entry holding the text "## Title: Bar 2!" in a zip that announces 2147483647
                // entries; the size check confirms the helper built exactly that package.
                served = ZipAnnouncingEntries("Bar/Bar.toc", "## Title: Bar 2!", 2147483647u);
                ASSERT_EQ(served.size(), 212u);
                break;
            case Fault::GameFolderGone:
                // The launcher path points into a "moved" folder that was never created.
                WriteIniString(settings::kSectionPath, settings::kKeyCustomPath,
                               gameGone + L"\\quorvathpatchchinese.exe");
                break;
            case Fault::NoLauncherPath:
                // A null value deletes CustomPath, leaving no launcher path at all.
                WritePrivateProfileStringW(settings::kSectionPath, settings::kKeyCustomPath,
                                           nullptr, GetSettingsPath());
                break;
        }
        scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(served));

        const auto took = run(newerText);

        EXPECT_EQ(scene.runner.State(), c.state);
        const bool endedWell = c.state == UpdateState::EndedWell;
        const bool gameMissing = c.state == UpdateState::GameNotFound;
        std::vector<std::string> requests = scene.Targets();
        // Drops the requests of the older run, so only this run's requests are compared.
        requests.erase(requests.begin(), requests.begin() + std::ptrdiff_t(requestsBefore));
        std::vector<std::string> expected;
        // One package request, and on success one DownloadPlugins call for Foo's id 7, although
        // Bar (id 8) shares the URL. A missing game makes the run ask for nothing.
        if (!gameMissing) expected.push_back("/files/pack.zip");
        if (endedWell) {
            expected.push_back("/api/DownloadPlugins/7");
            expected.push_back("/api/SavePluginStatics/ManualUpdateCount/1");
        }
        EXPECT_EQ(requests, expected);
        // A failed run keeps the older text, version 1.0 and progress 0.0.
        EXPECT_EQ(Setting(settings::kKeyPluginInfo), endedWell ? newerText : olderText);
        EXPECT_EQ(Setting(settings::kKeyVersion), endedWell ? L"2.0" : L"1.0");
        EXPECT_EQ(scene.host.progress, endedWell ? 1.0f : 0.0f);
        // Nothing anywhere but the add-ons: no part file, nothing made for a missing game.
        EXPECT_EQ(Tree(scene.folders.game.Path()), installed);
        // The download folder exists after every run that got as far as downloading, which is
        // every case except a missing game.
        EXPECT_EQ(Exists(DownloadFolder()), !gameMissing);
        EXPECT_FALSE(Exists(L"\\Interface\\Addons\\Bar"));
        // Read once the run has let go of it.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        const std::string bar = ReadBytes(addons + L"\\Bar\\Bar.toc");
        const std::string foo = ReadBytes(addons + L"\\Foo\\Foo.toc");
        switch (c.fault) {
            case Fault::HeldOpen:
            case Fault::BadChecksum:
            case Fault::HeaderMismatch:
            case Fault::DamagedRecord:
                // The others are still written (those before a damaged record); the one that
                // could not be stays old, whole.
                EXPECT_EQ(foo, newFoo);
                EXPECT_EQ(bar, oldBar);
                break;
            case Fault::ReadOnlyAndHeldOpen:
                EXPECT_EQ(foo, newFoo);
                EXPECT_EQ(bar, oldBar);
                EXPECT_TRUE(IsReadOnly(addons + L"\\Bar\\Bar.toc")) << "as the user left it";
                break;
            case Fault::ReadOnlyByUser:
            case Fault::ReadOnlyByPackage:
                EXPECT_EQ(foo, newFoo);
                EXPECT_EQ(bar, newBar);
                // As the package asks.
                EXPECT_EQ(IsReadOnly(addons + L"\\Bar\\Bar.toc"), packageReadOnly != 0);
                break;
            // The package holds only Bar.toc, and it is written while Foo stays old. The run ends
            // within a second instead of working through the announced count.
            case Fault::AnnouncesMore:
                EXPECT_LT(took, 1s);
                EXPECT_EQ(foo, oldFoo);
                EXPECT_EQ(bar, "## Title: Bar 2!");
                break;
            case Fault::GameFolderGone:
            case Fault::NoLauncherPath:
                EXPECT_EQ(foo, oldFoo);
                EXPECT_EQ(bar, oldBar);
                break;
        }

        // The cause removed, the same catalogue again: the run completes.
        WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, scene.folders.Launcher());
        scene.service.Serve("/files/pack.zip",
                            LoopbackResponse::Text(package(newFoo, newBar, packageReadOnly)));
        run(newerText);
        EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
        EXPECT_EQ(ReadBytes(addons + L"\\Foo\\Foo.toc"), newFoo);
        EXPECT_EQ(ReadBytes(addons + L"\\Bar\\Bar.toc"), newBar);
        // After the repair the tree matches the first install exactly, with no leftover part
        // files.
        EXPECT_EQ(Tree(scene.folders.game.Path()), installed);
        EXPECT_EQ(Setting(settings::kKeyPluginInfo), newerText);
        // One call per run that ended well: the older run, the repair and, if it ended well, the
        // troubled run, making 3 or 2.
        EXPECT_EQ(scene.service.RequestCount("/api/DownloadPlugins/7"), endedWell ? 3u : 2u);
        // Clears the attribute the package or the user set, so no read-only file is left behind.
        SetFileAttributesW(addons + L"\\Bar\\Bar.toc", FILE_ATTRIBUTE_NORMAL);
    }
}

// The next start against the catalogue of the last run: 0.0, nothing to download.
float NextStartsCheck(const CString& text) {
    // Parses the catalogue as the fetched side and compares it with what the run stored.
    CPluginVersionArray fetched, installed;
    ParsePluginCatalogue(text, fetched, EmptyNameRecords::Keep);
    LoadInstalledCatalogue(installed);
    return CheckPluginUpdate(fetched, installed);
}

// As other zip writers make packages: folder entries marked by their names alone, and names
// that Windows cannot hold, which are passed over as the reader refuses them.
TEST(UpdateRunTest, PackagesOfOtherZipWritersEndWell) {
    // Builds a folder entry with the given host system and external attributes.
    auto folder = [](const char* name, unsigned host, std::uint32_t external) {
        ZipEntry entry = ZipEntry::Folder(name);
        entry.host = host;
        entry.externalAttributes = external;
        return entry;
    };
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        std::vector<CString> tree;
    };
    const std::vector<CString> fooTree = {L"Foo\\", L"Foo\\Foo.toc", L"Foo\\sub\\",
                                          L"Foo\\sub\\code.lua"};
    // The DOS case has attributes 0, so no directory bit is set. The Unix case holds mode 0755 in
    // the upper 16 bits, with no folder type bits. Either way only the trailing '/' marks a
    // folder. '?', '<' and '>' cannot appear in Windows names, so those files are absent from the
    // expected tree.
    const Case cases[] = {
        {"folder entries of attributes 0 from an MS-DOS host",
         {folder("Foo/", kZipHostDos, 0), File("Foo/Foo.toc", "## Title: Foo"),
          folder("Foo/sub/", kZipHostDos, 0), File("Foo/sub/code.lua", "print('foo')")},
         fooTree},
        {"folder entries with a Unix mode but no folder bits",
         {folder("Foo/", kZipHostUnix, 0755u << 16), File("Foo/Foo.toc", "## Title: Foo"),
          folder("Foo/sub/", kZipHostUnix, 0755u << 16), File("Foo/sub/code.lua", "print('foo')")},
         fooTree},
        {"names Windows cannot hold beside ordinary files",
         {ZipEntry::Folder("Foo/"), File("Foo/Foo.toc", "## Title: Foo"),
          File("Foo/notes?.txt", "notes"), File("Foo/a<b>.lua", "ab"),
          File("Foo/sub/code.lua", "print('foo')")},
         fooTree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(Package(c.entries)));
        const CString text = scene.Catalogue(7);

        scene.RunToEnd(text);

        EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
        EXPECT_EQ(Tree(scene.folders.GameAddons()), c.tree);
        EXPECT_EQ(ReadBytes(scene.folders.GameAddons() + L"\\Foo\\sub\\code.lua"), "print('foo')");
        EXPECT_EQ(Setting(settings::kKeyPluginInfo), text);
        EXPECT_EQ(NextStartsCheck(text), 0.0f);
    }
}

// A game installed deep, its launcher's path legal: some add-on files land past MAX_PATH.
TEST(UpdateRunTest, GameInstalledDeepGetsEveryFile) {
    Scene scene;
    CString deep = scene.folders.game.Path();
    const CString launcherName = L"\\quorvathpatchchinese.exe";
    // Adds "\" plus runs of 30 'g's while more than 40 characters remain, then one run that fills
    // the rest exactly. For left = 100 the runs are 30, 30 and 37, spending 31, 31 and 38
    // characters.
    for (int left = 240 - deep.GetLength() - launcherName.GetLength(); left > 0;) {
        const int part = left > 40 ? 30 : left - 1;
        deep += L"\\" + CString(L'g', part);
        ASSERT_TRUE(CreateDirectoryW(deep, nullptr));
        left -= part + 1;
    }
    ASSERT_EQ((deep + launcherName).GetLength(), 240);
    WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, deep + launcherName);
    // The locale path is 12 + 40 + 4 = 56 characters, and deeper is 4 + 170 + 9 = 183.
    const std::string locale = "Foo/Locales/" + std::string(40, 'l') + ".lua";
    const std::string deeper = "Foo/" + std::string(170, 'd') + "/deep.lua";
    scene.service.Serve("/files/pack.zip",
                        LoopbackResponse::Text(
                            Package({ZipEntry::Folder("Foo/"), File("Foo/Foo.toc", "## Title: Foo"),
                                     File(locale, "L = {}"), File(deeper, "deep")})));
    const CString addons = deep + L"\\Interface\\Addons\\";
    // deep is 240 - 25 = 215 characters and addons 215 + 18 = 233, so the locale file reaches 289
    // characters and the deep one 416, both past MAX_PATH (260).
    ASSERT_GT(addons.GetLength() + int(locale.size()), 260);
    ASSERT_GT(addons.GetLength() + int(deeper.size()), 400);
    const CString text = scene.Catalogue(7);

    scene.RunToEnd(text);

    EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
    EXPECT_EQ(ReadBytes(addons + CString(locale.c_str())), "L = {}");
    EXPECT_EQ(ReadBytes(addons + CString(deeper.c_str())), "deep");
    EXPECT_EQ(Setting(settings::kKeyPluginInfo), text);
    EXPECT_EQ(NextStartsCheck(text), 0.0f);
}

TEST(UpdateRunTest, FullDiskKeepsTheOldFileAndTheNextRunRepairs) {
    const SmallDrive drive = WritableSmallDrive();
    if (!drive.missing.empty()) GTEST_SKIP() << drive.missing;
    EmptyDrive(drive.root);
    Scene scene;
    const CString game = drive.root + L"game";
    ASSERT_TRUE(CreateDirectoryW(game, nullptr));
    WriteIniString(settings::kSectionPath, settings::kKeyCustomPath,
                   game + L"\\quorvathpatchchinese.exe");
    const CString addons = game + L"\\Interface\\Addons";
    // The old texture, 100 KB of one letter, fits the drive. The new one, 336 KB of noise stored
    // uncompressed, cannot be squeezed.
    const std::string oldTexture(100 * 1024, 'o'), newTexture = Noise(336 * 1024);
    auto package = [](const std::string& toc, const std::string& texture) {
        return Package({File("Bar/Bar.toc", toc), File("Bar/Bar.blp", texture, false)});
    };
    const CString olderText = scene.Catalogue(7);
    CString newerText = olderText;
    // The newer catalogue differs from the older one only where "^^1.0" became "^^2.0".
    newerText.Replace(L"^^1.0", L"^^2.0");
    scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(package("old", oldTexture)));
    scene.RunToEnd(olderText);
    ASSERT_EQ(scene.runner.State(), UpdateState::EndedWell);
    const std::vector<CString> installed = Tree(game);

    // 64 KB free; the package's texture needs 336 KB.
    ASSERT_LT(FillDrive(drive.root, 64 * 1024), 100u * 1024);
    scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(package("new", newTexture)));
    scene.RunToEnd(newerText);

    EXPECT_EQ(scene.runner.State(), UpdateState::FilesNotWritten);
    // The small Bar.toc fits and is replaced, while the texture that cannot fit stays old and
    // whole: each file is replaced completely or not at all.
    EXPECT_EQ(ReadBytes(addons + L"\\Bar\\Bar.toc"), "new");
    EXPECT_TRUE(ReadBytes(addons + L"\\Bar\\Bar.blp") == oldTexture) << "the old file, whole";
    EXPECT_EQ(Tree(game), installed);
    EXPECT_EQ(Setting(settings::kKeyPluginInfo), olderText);
    // The failed run made no DownloadPlugins call; only the first run counted.
    EXPECT_EQ(scene.service.RequestCount("/api/DownloadPlugins/7"), 1u);

    // Room again: the same catalogue is tried again and completes.
    ASSERT_TRUE(DeleteFileW(drive.root + L"filler"));
    scene.RunToEnd(newerText);
    EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
    EXPECT_TRUE(ReadBytes(addons + L"\\Bar\\Bar.blp") == newTexture);
    EXPECT_EQ(Tree(game), installed);
    EXPECT_EQ(Setting(settings::kKeyPluginInfo), newerText);
    EmptyDrive(drive.root);
}

TEST(UpdateRunTest, CatalogueThatCannotBeStoredFailsTheRun) {
    Scene scene;
    // The documents form: the run reads no launcher path while the settings file is held.
    CreateDirectoryPath(scene.folders.documents.Path() + L"\\", L"QUORVATH\\Interface\\Addons");
    WriteIniString(settings::kSectionZandrel, settings::kKeyVersion, L"1.0");
    scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(FooPackage()));
    const CString text = scene.Catalogue(7);
    // No sharing on the settings file, so the run cannot store PluginInfo. It must end as
    // FilesNotWritten with Version still 1.0 and progress still 0.0.
    HANDLE held =
        CreateFileW(GetSettingsPath(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    scene.RunToEnd(text);
    CloseHandle(held);

    EXPECT_EQ(scene.runner.State(), UpdateState::FilesNotWritten);
    EXPECT_EQ(scene.host.progress, 0.0f);
    EXPECT_EQ(Setting(settings::kKeyPluginInfo), L"");
    EXPECT_EQ(Setting(settings::kKeyVersion), L"1.0");

    // Once the handle is closed, the same text runs and stores.
    scene.RunToEnd(text);
    EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
    EXPECT_EQ(Setting(settings::kKeyPluginInfo), text);
}

TEST(UpdateRunTest, FailedRunCanBeTriedAgain) {
    Scene scene;
    scene.host.autoStartGame = L"0";
    // A 503 page must not be taken for a package.
    scene.service.Serve("/files/pack.zip", LoopbackResponse::Text("<html>busy</html>", 503));
    scene.RunToEnd(scene.Catalogue(7));
    ASSERT_EQ(scene.runner.State(), UpdateState::Failed);
    EXPECT_EQ(scene.host.progress, 0.0f);

    scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(FooPackage()));
    scene.RunToEnd(scene.Catalogue(7));

    EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
    EXPECT_EQ(scene.host.progress, 1.0f);
    EXPECT_EQ(ReadBytes(scene.folders.GameAddons() + L"\\Foo\\Foo.toc"), "## Title: Foo");
    // Only the second run called DownloadPlugins; the failed run made no call.
    EXPECT_EQ(scene.service.RequestCount("/api/DownloadPlugins/7"), 1u);
}

TEST(UpdateRunTest, SecondStartDuringARunDoesNothing) {
    Scene scene;
    // 12 pieces of 4096 bytes, 100 ms apart, keep the run busy for over a second, long enough to
    // try a second start.
    scene.service.Serve("/files/pack.zip",
                        SlowPackage(Package({File("Foo/big.bin", Noise(12 * 4096), false)})));
    const CString text = scene.Catalogue(7);
    std::thread worker = scene.Start(text);
    // Progress above 0 shows the download has begun.
    WaitUntil([&] { return scene.host.Progress() > 0.0f; });

    // The second start is refused and the first run carries on, still Running.
    EXPECT_FALSE(scene.TryStart(text));
    EXPECT_EQ(scene.runner.State(), UpdateState::Running);
    EXPECT_FALSE(scene.runner.WaitForEnd(0));
    worker.join();

    EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
    EXPECT_TRUE(scene.runner.WaitForEnd(0));
    // The package was fetched once, so the refused start sent nothing.
    EXPECT_EQ(scene.service.RequestCount("/files/pack.zip"), 1u);
    EXPECT_EQ(scene.service.RequestCount("/api/DownloadPlugins/7"), 1u);
}

TEST(UpdateRunTest, StopEndsTheRunPromptlyAndNeverStartsTheGame) {
    // 60 × 4096 bytes, served slowly, take about six seconds, so a stop lands mid-download.
    const std::string bigPackage = Package({File("Foo/big.bin", Noise(60 * 4096), false)});
    constexpr char kPackage[] = "/files/pack.zip";
    constexpr char kDownloaded[] = "/api/DownloadPlugins/7";
    constexpr char kCounter[] = "/api/SavePluginStatics/ManualUpdateCount/1";
    struct Case {
        const char* slowTarget;  // the stop comes while this reply is on its way
        std::vector<std::string> targets;
        bool updateStands;  // past the counter the run stores its settings; only the game waits
    };
    const Case cases[] = {
        {kPackage, {kPackage}, false},
        {kDownloaded, {kPackage, kDownloaded}, false},
        {kCounter, {kPackage, kDownloaded, kCounter}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slowTarget);
        Scene scene;
        // "ok" is written one byte at a time with 1.5 s pauses, so the reply is still on its way
        // when the stop comes.
        LoopbackResponse slowReply = LoopbackResponse::Text("ok");
        slowReply.pieces = {1};
        slowReply.pauseMs = 1500;
        const bool slowPackage = std::string_view(c.slowTarget) == kPackage;
        scene.service.Serve(
            kPackage, slowPackage ? SlowPackage(bigPackage) : LoopbackResponse::Text(FooPackage()));
        if (!slowPackage) scene.service.Serve(c.slowTarget, slowReply);
        scene.host.autoStartGame = L"1";
        const CString text = scene.Catalogue(7);
        std::thread worker = scene.Start(text);
        // Waits until the slow request has been made and progress has begun, so the stop lands
        // while that reply is pending.
        WaitUntil([&] {
            return scene.Targets().size() == c.targets.size() && scene.host.Progress() > 0.0f;
        });

        const auto stopped = Clock::now();
        scene.runner.RequestStop();
        EXPECT_TRUE(scene.runner.WaitForEnd(5000));
        // Under 2.5 s, although the slow reply or package would take longer: the stop must cut the
        // wait short.
        EXPECT_LT(Clock::now() - stopped, 2500ms);
        worker.join();

        EXPECT_EQ(scene.host.gameStarts, 0);
        EXPECT_EQ(scene.Targets(), c.targets);
        // A stop while the counter is on its way still leaves the update standing: settings
        // stored, progress 1.0, EndedWell, and the game still not started.
        EXPECT_EQ(scene.runner.State(),
                  c.updateStands ? UpdateState::EndedWell : UpdateState::Failed);
        EXPECT_EQ(scene.host.progress, c.updateStands ? 1.0f : 0.0f);
        EXPECT_EQ(Setting(settings::kKeyPluginInfo), c.updateStands ? text : CString());
        EXPECT_EQ(Setting(settings::kKeyVersion), c.updateStands ? L"1.2.3" : L"");
        // The program is closing: no further run starts.
        EXPECT_FALSE(scene.TryStart(text));
    }
}

}  // namespace
