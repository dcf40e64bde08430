// The program update from the start page's confirmUpdate(1) on, in process: the real start and
// main windows (loopback page host, no browser), a loopback service, and this test program's
// folder as the program's folder. A refused download shows one box and hands over as if the
// user had declined; a good one swaps the files and starts the new program, a stand-in that
// records its start.
#include "app/MainDlg.h"
#include "app/ZandrelApp.h"
#include "app/ZandrelDlg.h"
#include "core/ProgramFile.h"
#include "core/Settings.h"
#include "framework/base/Handle.h"
#include "framework/base/Module.h"
#include "framework/internet/Internet.h"
#include "framework/internet/InternetRequest.h"
#include "res/resource.h"
#include "tests/app/BoxesOfProcess.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Printers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

CZandrelApp theApp;

namespace {

const CString kOldVersion = L"1.0.2.0";
const CString kNewVersion = L"1.0.9.0";
constexpr char kRunningProgram[] = "the running program";
constexpr char kSettings[] = "[Zandrel]\r\nVersion=1.0.2.0\r\nAutoUpdatePlugin=0\r\n";
constexpr wchar_t kFailureText[] = L"下载新版本失败，将继续使用当前版本。";

// A small real x86-64 program (NewProgramStandIn.cpp): started without arguments, it takes the
// single-instance lock, appends "<current folder>|0" to "started.txt" beside itself and holds the
// lock for a few seconds.
std::string NewProgram() { return ReadBytes(PathInAppDir(L"new_program_stand_in.exe")); }

// A 16-bit field of a program's PE headers, and a copy of the program with it changed.
size_t PeHeaders(const std::string& image) {
    return uint8_t(image[0x3C]) | uint8_t(image[0x3D]) << 8;
}
uint16_t PeField(const std::string& image, size_t at) {
    const size_t pe = PeHeaders(image);
    return uint16_t(uint8_t(image[pe + at]) | uint8_t(image[pe + at + 1]) << 8);
}
std::string WithPeField(std::string image, size_t at, int value) {
    const size_t pe = PeHeaders(image);
    image[pe + at] = char(value & 0xFF);
    image[pe + at + 1] = char((value >> 8) & 0xFF);
    return image;
}

bool LockIsHeld() {
    return UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, kSingleInstanceMutex)).IsValid();
}

CString InternetErrorText(DWORD error) { return CInternetException(error).GetErrorMessage(); }

CString RecordedVersion() {
    CString version;
    ReadIniString(settings::kSectionZandrel, settings::kKeyVersion, version);
    return version;
}

// What a user saw of one program update, and "Version" while each box waited for its OK.
struct Seen {
    std::vector<ShownBox> boxes;
    std::vector<CString> versionsAtBoxes;
    bool mainShown = false;
};

// The program's folder while the update waits for the service to take the update counter: the
// download is done, and a slow service holds the update here for up to a minute.
struct AtTheCounter {
    CString version;
    std::string program;
    std::string newProgram;
};

class ProgramUpdateTest : public testing::Test {
protected:
    ProgramUpdateTest() {
        SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", L"loopback");
        InternetRequest::SetStepTimeoutForTests(1000);
        RemoveFiles();
        WriteBytes(PathInAppDir(L"Zandrel.exe"), kRunningProgram);
        WriteBytes(GetSettingsPath(), kSettings);
        server.SetDefaultHandler([this](const RecordedRequest& request) {
            if (request.target == "/api/SavePluginStatics/ClientUpdateCount/1") {
                const std::lock_guard lock(atTheCounterMutex);
                atTheCounter = {RecordedVersion(), ReadBytes(PathInAppDir(L"Zandrel.exe")),
                                ReadBytes(PathInAppDir(L"Zandrel.new.exe"))};
            }
            return LoopbackResponse::Text("", 404);
        });
    }
    ~ProgramUpdateTest() override {
        // A started new program lets go of the lock in a few seconds; later tests need it free.
        for (int i = 0; i < 200 && LockIsHeld(); ++i)
            Sleep(50);
        InternetRequest::SetStepTimeoutForTests(InternetRequest::kStepTimeoutMs);
        RemoveFiles();
        SetEnvironmentVariableW(L"ZANDREL_PAGE_HOST", nullptr);
    }

    static void RemoveFiles() {
        for (const wchar_t* name : {L"Zandrel.exe", L"Zandrel.old.exe", L"Zandrel.new.exe",
                                    L"Zandrel.ini", L"started.txt"})
            DeleteFileW(PathInAppDir(name));
    }

    // Offers the program at url, as the catalogue check leaves it, and lets the start page
    // confirm the update (twice, as an impatient page might). Answers the boxes with OK until
    // the main window shows or the new program has recorded its start, and a little longer, so
    // that the worker has ended.
    Seen Update(const CString& url) {
        CMainDlg main;
        EXPECT_TRUE(main.Create(IDD_MAIN_DIALOG));
        theApp.m_pMainWnd = &main;
        CZandrelDlg& start = *main.m_pZandrelDlg;
        start.m_service = {"127.0.0.1", server.Port()};
        CPluginVersionModel program;
        program.m_strName = L"Zandrel";
        program.m_strDownloadUrl = url;
        program.m_strVersion = kNewVersion;
        theApp.m_arrPluginVersions.Add(program);
        start.m_strUpdateUrl = url;

        start.confirmUpdate(1);
        start.confirmUpdate(1);
        Seen seen;
        const ULONGLONG end = GetTickCount64() + 20000;
        ULONGLONG settled = 0;
        for (ULONGLONG now; (now = GetTickCount64()) < (settled ? settled : end);) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (const std::optional<ShownBox> box = FindBoxOfProcess(GetCurrentProcessId())) {
                seen.boxes.push_back(*box);
                seen.versionsAtBoxes.push_back(RecordedVersion());
                PressOk(*box);
            }
            if (!settled &&
                (main.IsWindowVisible() || !ReadBytes(PathInAppDir(L"started.txt")).empty()))
                settled = now + 1000;
            Sleep(10);
        }
        seen.mainShown = main.IsWindowVisible() && main.m_bMainVisible == 1;
        progress = start.m_fDownloadState;
        main.DestroyWindow();
        theApp.m_pMainWnd = nullptr;
        theApp.m_arrPluginVersions.RemoveAll();
        // An update that kept this program took the lock back: the stand-ins of later tests
        // must find it free.
        theApp.ReleaseSingleInstanceLock();
        return seen;
    }

    size_t Counter(const char* name) const {
        return server.RequestCount(std::string("/api/SavePluginStatics/") + name + "/1");
    }
    CString Url(const std::string& target) const { return server.WideUrl(target).c_str(); }
    AtTheCounter SeenAtTheCounter() {
        const std::lock_guard lock(atTheCounterMutex);
        return atTheCounter;
    }

    std::mutex atTheCounterMutex;
    AtTheCounter atTheCounter;
    LoopbackHttpServer server;
    float progress = 0.0f;
};

TEST_F(ProgramUpdateTest, OnlyAWholeProgramForThisMachineIsSwappedIn) {
    const std::string program = NewProgram();
    ASSERT_FALSE(program.empty());
    server.Serve("/Zandrel.new.exe", LoopbackResponse::Text(program));

    const Seen seen = Update(Url("/Zandrel.new.exe"));

    EXPECT_TRUE(seen.boxes.empty());
    EXPECT_FALSE(seen.mainShown);
    EXPECT_EQ(server.RequestCount("/Zandrel.new.exe"), 1u);  // one update, however often asked
    EXPECT_EQ(progress, 1.0f);
    EXPECT_TRUE(ReadBytes(PathInAppDir(L"Zandrel.exe")) == program);
    EXPECT_EQ(ReadBytes(PathInAppDir(L"Zandrel.old.exe")), kRunningProgram);
    EXPECT_EQ(GetFileAttributesW(PathInAppDir(L"Zandrel.new.exe")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(RecordedVersion(), kNewVersion);
    EXPECT_EQ(Counter("ClientUpdateCount"), 1u);
    // Cut off there, the update leaves the old program with its own version, and is offered
    // again.
    const AtTheCounter atTheCounter = SeenAtTheCounter();
    EXPECT_TRUE(atTheCounter.newProgram == program);
    EXPECT_EQ(atTheCounter.program, kRunningProgram);
    EXPECT_EQ(atTheCounter.version, kOldVersion);
    EXPECT_EQ(Counter("ClientStartCount"), 0u);
    // The new program started from the program's folder, without arguments.
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(ReadBytes(PathInAppDir(L"started.txt")),
              WideToMultiByte(CString(current) + L"|0\r\n", CP_UTF8).str());
}

TEST_F(ProgramUpdateTest, ARefusedDownloadChangesNothingAndTheStartGoesOn) {
    const std::string program = NewProgram();
    ASSERT_FALSE(program.empty());
    using Refused = CProgramFileException;
    const auto refusal = [](int cause, DWORD status = 0) {
        return Refused(cause, status).GetErrorMessage();
    };
    LoopbackResponse shorter = LoopbackResponse::Text(program.substr(0, 5000));
    shorter.declaredLength = program.size();
    LoopbackResponse stalls = LoopbackResponse::Text(program);
    stalls.silentAfter = 5000;
    const uint16_t characteristics = PeField(program, 4 + 18);
    RefusingPort refused;
    CString refusedUrl;
    refusedUrl.Format(L"http://127.0.0.1:%u/Zandrel.new.exe", unsigned(refused.Port()));

    struct Case {
        const char* name;
        std::string target;  // where the response is served; "" for the address below
        LoopbackResponse response;
        CString error;            // the error's own text in the box
        CString url = CString();  // the address when nothing is served
    };
    const Case cases[] = {
        {"404 page", "/a/Zandrel.new.exe", LoopbackResponse::Text("<html>Not Found</html>", 404),
         refusal(Refused::httpStatus, 404)},
        {"body shorter than declared", "/b/Zandrel.new.exe", shorter,
         InternetErrorText(ERROR_INTERNET_CONNECTION_RESET)},
        {"no declared length", "/c/Zandrel.new.exe", LoopbackResponse::CloseDelimited(program),
         InternetErrorText(ERROR_HTTP_HEADER_NOT_FOUND)},
        {"empty body", "/d/Zandrel.new.exe", LoopbackResponse::Text(""),
         refusal(Refused::emptyFile)},
        {"a body that stops arriving", "/e/Zandrel.new.exe", stalls,
         InternetErrorText(ERROR_INTERNET_TIMEOUT)},
        {"a DLL", "/f/Zandrel.new.exe",
         LoopbackResponse::Text(WithPeField(program, 4 + 18, characteristics | 0x2000)),
         refusal(Refused::library)},
        {"a 32-bit program", "/g/Zandrel.new.exe",
         LoopbackResponse::Text(WithPeField(WithPeField(program, 4, 0x014C), 4 + 20, 0x10B)),
         refusal(Refused::otherMachine)},
        {"a text file", "/h/readme.txt", LoopbackResponse::Text("Zandrel 1.0.9.0\r\n"),
         refusal(Refused::notAnImage)},
        {"an address ending in the settings file's name", "/i/Zandrel.ini",
         LoopbackResponse::Text("[Zandrel]\r\nVersion=9.9.9.9\r\n"), refusal(Refused::notAnImage)},
        {"a complete reply holding only the first 64 KB of a real program", "/j/Zandrel.new.exe",
         LoopbackResponse::Text(program.substr(0, 0x10000)), refusal(Refused::damaged)},
        {"a refused port", "", {}, InternetErrorText(ERROR_INTERNET_CANNOT_CONNECT), refusedUrl},
        {"an empty address", "", {}, InternetErrorText(ERROR_INTERNET_UNRECOGNIZED_SCHEME), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.target.empty()) server.Serve(c.target, c.response);
        const size_t startsBefore = Counter("ClientStartCount");

        const Seen seen = Update(c.target.empty() ? c.url : Url(c.target));

        ASSERT_EQ(seen.boxes.size(), 1u);
        EXPECT_EQ(seen.boxes[0].caption, AfxGetAppName());
        EXPECT_EQ(seen.boxes[0].text, kFailureText + (L"\n" + c.error));
        // As if the user had declined: the start counter, and the main window shows.
        EXPECT_TRUE(seen.mainShown);
        EXPECT_EQ(Counter("ClientStartCount"), startsBefore + 1);
        EXPECT_EQ(Counter("ClientUpdateCount"), 0u);
        EXPECT_EQ(ReadBytes(PathInAppDir(L"Zandrel.exe")), kRunningProgram);
        EXPECT_EQ(ReadBytes(GetSettingsPath()), kSettings);
        EXPECT_EQ(GetFileAttributesW(PathInAppDir(L"Zandrel.new.exe")), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesW(PathInAppDir(L"Zandrel.old.exe")), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(ProgramUpdateTest, ASwapThatDoesNotHappenNeverChangesVersion) {
    const std::string program = NewProgram();
    ASSERT_FALSE(program.empty());
    server.Serve("/Zandrel.new.exe", LoopbackResponse::Text(program));
    // Left by an earlier update: the running program cannot step aside, and what then starts
    // again under its name is no program at all.
    WriteBytes(PathInAppDir(L"Zandrel.old.exe"), "earlier");

    const Seen seen = Update(Url("/Zandrel.new.exe"));

    ASSERT_EQ(seen.boxes.size(), 2u);
    EXPECT_EQ(seen.boxes[0].text, L"拒绝访问 " + PathInAppDir(L"Zandrel.exe") + L"。");
    EXPECT_EQ(seen.boxes[1].text, L"无法启动 " + PathInAppDir(L"Zandrel.exe") +
                                      L"，程序更新没有完成。当前程序将继续运行。");
    EXPECT_TRUE(seen.mainShown);
    EXPECT_EQ(Counter("ClientUpdateCount"), 1u);
    EXPECT_EQ(ReadBytes(PathInAppDir(L"Zandrel.exe")), kRunningProgram);
    EXPECT_EQ(SeenAtTheCounter().version, kOldVersion);
    EXPECT_EQ(seen.versionsAtBoxes, (std::vector<CString>{kOldVersion, kOldVersion}));
    EXPECT_EQ(RecordedVersion(), kOldVersion);
}

}  // namespace
