#include "core/UpdateRunner.h"

#include "core/Catalogue.h"
#include "core/Settings.h"
#include "core/UpdateCheck.h"
#include "core/ZipReader.h"
#include "tests/core/UpdateTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Printers.h"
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
    float* ProgressValue() override { return &progress; }
    CString AutoStartGameSetting() override { return autoStartGame; }
    void StartGameAfterUpdate() override {
        ReadIniString(settings::kSectionZandrel, settings::kKeyVersion, versionAtGameStart);
        ++gameStarts;
    }

    float Progress() { return std::atomic_ref<float>(progress).load(); }

    float progress = 0.0f;
    CString autoStartGame;
    std::atomic<int> gameStarts{0};
    CString versionAtGameStart;
};

CString Setting(const wchar_t* key) { return ReadIniStringWhole(settings::kSectionZandrel, key); }

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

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
    LoopbackResponse response = LoopbackResponse::Text(package);
    response.pieces.assign(package.size() / 4096, 4096);
    response.pauseMs = 100;
    return response;
}

CString DownloadFolder() { return GetAppDir() + L"\\zandrel_update"; }

// One run's world: the game's folders, the service that also serves the package, the window
// that hosts the run, and the runner.
struct Scene {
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
        return runner.TryStart(catalogue, text);
    }
    // TryStart, then the run on a worker of its own.
    std::thread Start(const CString& text) {
        EXPECT_TRUE(TryStart(text));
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
    UpdateRunner runner{{"127.0.0.1", service.Port()}};
};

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
        EXPECT_EQ(scene.Targets(),
                  (std::vector<std::string>{
                      "/files/pack.zip", "/api/DownloadPlugins/" + std::to_string(c.id),
                      std::string("/api/SavePluginStatics/") + c.counter + "/1"}));
        const CString addons =
            c.documentsForm ? scene.folders.DocumentsAddons() : scene.folders.GameAddons();
        EXPECT_EQ(ReadBytes(addons + L"\\Foo\\Foo.toc"), "## Title: Foo");
        EXPECT_EQ(ReadBytes(addons + L"\\Foo\\sub\\code.lua"), "print('foo')");
        EXPECT_EQ(Setting(settings::kKeyPluginInfo), text);
        EXPECT_EQ(Setting(settings::kKeyVersion), L"1.2.3");
        const bool gameStarts = CString(c.autoStart) == L"1";
        EXPECT_EQ(scene.host.gameStarts, gameStarts ? 1 : 0);
        if (gameStarts) {
            EXPECT_EQ(scene.host.versionAtGameStart, L"1.2.3");
        }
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
    const Case cases[] = {
        {"CR LF at the end", L"1.2.3", L"", L"", L"\r\n"},
        {"LF inside a description", L"1.2.3", L"line one\nline two", L"", L""},
        {"CR alone", L"1.2.3", L"line one\rline two", L"", L"\r"},
        {"a trailing blank", L"1.2.3", L"", L"", L" "},
        {"surrounding quotes", L"1.2.3", L"", L"\"", L"\""},
        {"a blank after the program's version", L"1.2.3 ", L"", L"", L""},
        {"CR LF after the program's version", L"1.2.3\r\n", L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(FooPackage()));
        CreateDirectoryPath(scene.folders.game.Path() + L"\\", L"Interface\\Addons\\Bar");
        const CString fetched =
            c.before + Record(0, L"Zandrel", L"", c.programVersion) + L"||" +
            Record(7, L"Foo", L"Foo", L"1.0", scene.PackageUrl(), c.fooDescription) + L"||" +
            Record(8, L"Bar", L"Bar", L"2.0") + c.after;
        CPluginVersionArray catalogue;
        const CString kept = TakeFetchedCatalogue(fetched, catalogue);
        ASSERT_TRUE(scene.runner.TryStart(catalogue, kept));
        scene.runner.Run(scene.host);
        ASSERT_EQ(scene.runner.State(), UpdateState::EndedWell);

        // The next start, against the same fetched text.
        CPluginVersionArray fetchedAgain;
        EXPECT_EQ(TakeFetchedCatalogue(fetched, fetchedAgain), kept);
        CPluginVersionArray installed;
        LoadInstalledCatalogue(installed);
        EXPECT_EQ(installed.GetSize(), 3);  // nothing lost behind a line break
        EXPECT_EQ(CheckPluginUpdate(fetchedAgain, installed), 0.0f);
        EXPECT_EQ(Setting(settings::kKeyPluginInfo), kept);
        const CString recorded = Setting(settings::kKeyVersion);
        EXPECT_EQ(recorded, L"1.2.3");
        EXPECT_EQ(fetchedAgain[0].m_strVersion, recorded);
    }
}

TEST(UpdateRunTest, CatalogueWithoutAnAddonIsRefusedBeforeAnythingHappens) {
    Scene scene;
    scene.host.autoStartGame = L"1";
    for (const CString& text : {CString(L""), Record(0, L"Zandrel", L"", L"1.2.3")}) {
        EXPECT_FALSE(scene.TryStart(text));
        EXPECT_EQ(scene.runner.State(), UpdateState::Failed);
        EXPECT_TRUE(scene.runner.WaitForEnd(0));
    }
    EXPECT_TRUE(scene.Targets().empty());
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

    scene.runner.AbandonStart();
    scene.runner.Run(scene.host);  // a late worker finds nothing to run

    EXPECT_EQ(scene.runner.State(), UpdateState::Failed);
    EXPECT_TRUE(scene.runner.WaitForEnd(0));
    EXPECT_TRUE(scene.Targets().empty());
    scene.RunToEnd(text);
    EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
}

TEST(UpdateRunTest, FailedRunChangesNothingThatClaimsSuccess) {
    const std::string package = Package({File("Probe7319/probe.lua", "probe")});
    LoopbackResponse truncated = LoopbackResponse::Text(package.substr(0, package.size() / 2));
    truncated.declaredLength = package.size();
    struct Case {
        const char* name;
        LoopbackResponse response;
        const wchar_t* launcher;  // null: the game folder's
        bool refused;
    };
    const Case cases[] = {
        {"404 page", LoopbackResponse::Text("<html><body>Not Found</body></html>", 404), nullptr,
         false},
        {"truncated body", truncated, nullptr, false},
        {"a zip cut short, served whole",
         LoopbackResponse::Text(package.substr(0, package.size() - 30)), nullptr, false},
        {"connection refused", LoopbackResponse::Text(package), nullptr, true},
        {"no add-on folder", LoopbackResponse::Text(package), L"quorvathpatchchinese.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.service.Serve("/files/pack.zip", c.response);
        RefusingPort refusing;
        const CString url = c.refused ? CString(L"http://127.0.0.1:") +
                                            std::to_wstring(refusing.Port()).c_str() + L"/pack.zip"
                                      : scene.PackageUrl();
        if (c.launcher)
            WriteIniString(settings::kSectionPath, settings::kKeyCustomPath, c.launcher);
        WriteIniString(settings::kSectionZandrel, settings::kKeyAutoUpdatePlugin, L"1");
        scene.host.autoStartGame = L"1";

        scene.RunToEnd(scene.Catalogue(5, false, url));

        EXPECT_EQ(scene.runner.State(), UpdateState::Failed);
        EXPECT_EQ(scene.host.progress, 0.0f);
        EXPECT_EQ(scene.host.gameStarts, 0);
        for (const std::string& target : scene.Targets())
            EXPECT_EQ(target, "/files/pack.zip");
        EXPECT_EQ(Setting(settings::kKeyPluginInfo), L"");
        EXPECT_EQ(Setting(settings::kKeyVersion), L"");
        for (const CString& folder :
             {scene.folders.GameAddons(), scene.folders.DocumentsAddons(),
              CString(L"\\Interface\\Addons"), CString(L"Interface\\Addons")})
            EXPECT_FALSE(Exists(folder + L"\\Probe7319")) << Utf8(folder);
    }
}

TEST(UpdateRunTest, FailedRunCanBeTriedAgain) {
    Scene scene;
    scene.host.autoStartGame = L"0";
    scene.service.Serve("/files/pack.zip", LoopbackResponse::Text("<html>busy</html>", 503));
    scene.RunToEnd(scene.Catalogue(7));
    ASSERT_EQ(scene.runner.State(), UpdateState::Failed);
    EXPECT_EQ(scene.host.progress, 0.0f);

    scene.service.Serve("/files/pack.zip", LoopbackResponse::Text(FooPackage()));
    scene.RunToEnd(scene.Catalogue(7));

    EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
    EXPECT_EQ(scene.host.progress, 1.0f);
    EXPECT_EQ(ReadBytes(scene.folders.GameAddons() + L"\\Foo\\Foo.toc"), "## Title: Foo");
    EXPECT_EQ(scene.service.RequestCount("/api/DownloadPlugins/7"), 1u);
}

TEST(UpdateRunTest, SecondStartDuringARunDoesNothing) {
    Scene scene;
    scene.service.Serve("/files/pack.zip",
                        SlowPackage(Package({File("Foo/big.bin", Noise(12 * 4096), false)})));
    const CString text = scene.Catalogue(7);
    std::thread worker = scene.Start(text);
    WaitUntil([&] { return scene.host.Progress() > 0.0f; });

    EXPECT_FALSE(scene.TryStart(text));
    EXPECT_EQ(scene.runner.State(), UpdateState::Running);
    EXPECT_FALSE(scene.runner.WaitForEnd(0));
    worker.join();

    EXPECT_EQ(scene.runner.State(), UpdateState::EndedWell);
    EXPECT_TRUE(scene.runner.WaitForEnd(0));
    EXPECT_EQ(scene.service.RequestCount("/files/pack.zip"), 1u);
    EXPECT_EQ(scene.service.RequestCount("/api/DownloadPlugins/7"), 1u);
}

TEST(UpdateRunTest, StopEndsTheRunPromptlyAndNeverStartsTheGame) {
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
        WaitUntil([&] {
            return scene.Targets().size() == c.targets.size() && scene.host.Progress() > 0.0f;
        });

        const auto stopped = Clock::now();
        scene.runner.RequestStop();
        EXPECT_TRUE(scene.runner.WaitForEnd(5000));
        EXPECT_LT(Clock::now() - stopped, 2500ms);
        worker.join();

        EXPECT_EQ(scene.host.gameStarts, 0);
        EXPECT_EQ(scene.Targets(), c.targets);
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
