// The swap of the program files, for real: a stand-in of the program (ProgramStandIn.cpp) runs as
// "Zandrel.exe", swaps itself for "Zandrel.new.exe" and restarts; this test plays the user who
// answers its boxes, and reads what every start of the stand-in recorded.
#include "app/ProgramUpdate.h"
#include "app/ZandrelApp.h"
#include "core/Catalogue.h"
#include "core/Settings.h"
#include "framework/base/Handle.h"
#include "tests/app/BoxesOfProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr char kNewTag[] = "ZANDREL-STAND-IN-NEW";
// New programs that never take the lock: one ends at once, one hangs.
constexpr char kDeadTag[] = "ZANDREL-STAND-IN-DEAD";
constexpr char kHungTag[] = "ZANDREL-STAND-IN-HUNG";
constexpr DWORD kRunMs = 30000;
constexpr char kSettings[] = "[Zandrel]\r\nVersion=1.0.2.0\r\n";
const CString kOldVersion = L"1.0.2.0";
// What the swap records once the new program runs.
const CString kNewVersion = L"1.0.9.0";

// The lines of the stand-ins' "starts.txt", split at tabs.
using Records = std::vector<std::vector<CString>>;

// The pieces of text between separators, empty ones included.
std::vector<CString> Split(const CString& text, const wchar_t* separator) {
    CStringArray pieces;
    SplitString(text, separator, pieces);
    return {pieces.begin(), pieces.end()};
}

Records ReadRecords(const CString& file) {
    const std::string bytes = ReadBytes(file);
    CString text = MultiByteToWide(bytes.c_str(), int(bytes.size()), CP_UTF8);
    text.Replace(L"\r", L"");
    Records records;
    for (const CString& line : Split(text, L"\n")) {
        if (!line.IsEmpty()) records.push_back(Split(line, L"\t"));
    }
    return records;
}

bool LockIsHeld() {
    const HANDLE lock = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
    const bool held = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(lock);
    return held;
}

// Whether the process of that id (as a record gives it) has ended.
bool HasEnded(const CString& processId) {
    const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, wcstoul(processId, nullptr, 10)));
    return !process.IsValid() || WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
}

class ProgramSwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldBytes = ReadBytes(GetAppDir() + L"\\program_stand_in.exe");
        ASSERT_FALSE(oldBytes.empty());
        newBytes = oldBytes + kNewTag;
        WriteBytes(folder / L"Zandrel.new.exe", newBytes);
        WriteBytes(folder / L"Zandrel.ini", kSettings);
    }

    void TearDown() override {
        if (process.hProcess) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 9);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        WaitForRestarted();
    }

    // Starts the stand-in as folder\name with "--swap" and options, from another current folder.
    void Start(const wchar_t* name = L"Zandrel.exe", const wchar_t* options = L"") {
        const CString program = folder / name;
        WriteBytes(program, oldBytes);
        CString commandLine = L"\"" + program + L"\" --swap" + options;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessW(program, commandLine.GetBuffer(), nullptr, nullptr, FALSE, 0,
                                   nullptr, elsewhere.Path(), &startup, &process));
        commandLine.ReleaseBuffer();
    }

    // Answers every box of the stand-in with OK until it has ended; the boxes in order. Messages
    // go on being handled meanwhile, for the windows of this test that the stand-in shows.
    // "Version" is read at every look, and while each box waits for its OK: wherever the update
    // could be cut off.
    std::vector<ShownBox> RunToEnd(const std::function<void(const ShownBox&)>& beforeOk = nullptr) {
        std::vector<ShownBox> boxes;
        const ULONGLONG end = GetTickCount64() + kRunMs;
        while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 50, QS_ALLINPUT) !=
               WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            if (GetTickCount64() > end) {
                ADD_FAILURE() << "the stand-in did not end";
                break;
            }
            const std::optional<ShownBox> box = FindBoxOfProcess(process.dwProcessId);
            versionsSeen.push_back(Version());
            if (!box) continue;
            if (beforeOk) beforeOk(*box);
            boxes.push_back(*box);
            PressOk(*box);
        }
        return boxes;
    }

    // The records once there are count of them (a restarted stand-in records as it starts).
    Records WaitForRecords(size_t count) {
        Records records;
        for (int i = 0; i < 200 && (records = ReadRecords(folder / L"starts.txt")).size() < count;
             ++i)
            Sleep(50);
        return records;
    }

    // A restarted stand-in ends at once; the test waits for it before its folder goes.
    void WaitForRestarted() {
        for (const std::vector<CString>& record : ReadRecords(folder / L"starts.txt")) {
            if (record.size() < 3 || record[0] != L"start") continue;
            const DWORD id = wcstoul(record[2], nullptr, 10);
            if (id == process.dwProcessId) continue;
            if (HANDLE other = OpenProcess(SYNCHRONIZE, FALSE, id)) {
                WaitForSingleObject(other, kRunMs);
                CloseHandle(other);
            }
        }
    }

    // A start record of a stand-in that the swap started.
    void ExpectRestarted(const std::vector<CString>& record, const wchar_t* copy) {
        ASSERT_EQ(record.size(), 8u);
        EXPECT_EQ(record[0], L"start");
        EXPECT_EQ(record[1], copy);
        EXPECT_EQ(record[3], folder / L"Zandrel.exe");
        // Started by its bare name from the old program's current folder, without arguments.
        EXPECT_EQ(record[4], elsewhere.Path());
        EXPECT_EQ(record[5], L"Zandrel.exe");
        // The old program released the lock before it started the new one.
        EXPECT_EQ(record[6], L"1");
        // Read by the started program before it takes the lock, while the old program waits for
        // it: the files are swapped, and the version stays the old one until the lock is held.
        EXPECT_EQ(record[7], kOldVersion);
    }

    // "Version" in the settings beside the stand-in.
    CString Version() const {
        wchar_t value[64] = {};
        GetPrivateProfileStringW(L"Zandrel", L"Version", L"", value, 64, folder / L"Zandrel.ini");
        return value;
    }

    // What every swap that does not happen leaves: the old program under its name, and the old
    // version, so that the next start offers the update again.
    void ExpectOldProgramKept() {
        EXPECT_EQ(ReadBytes(folder / L"Zandrel.exe"), oldBytes);
        ExpectOldVersionThroughout();
    }

    // Not only at the end: a version recorded on the way and put back later is lost to a crash
    // or a shutdown meanwhile.
    void ExpectOldVersionThroughout() {
        for (const CString& version : versionsSeen)
            ASSERT_EQ(version, kOldVersion);
        EXPECT_EQ(Version(), kOldVersion);
    }

    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }

    TempFolder folder{L"swap"};
    TempFolder elsewhere{L"cwd"};
    std::string oldBytes;
    std::string newBytes;
    PROCESS_INFORMATION process{};
    std::vector<CString> versionsSeen;
};

TEST_F(ProgramSwapTest, TheNewProgramTakesTheNameAndStarts) {
    Start();
    EXPECT_TRUE(RunToEnd().empty());
    EXPECT_EQ(ExitCode(), 0u);

    const Records records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    ExpectRestarted(records[1], L"new");
    EXPECT_EQ(ReadBytes(folder / L"Zandrel.exe"), newBytes);
    EXPECT_EQ(ReadBytes(folder / L"Zandrel.old.exe"), oldBytes);
    EXPECT_EQ(GetFileAttributesW(folder / L"Zandrel.new.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Version(), kNewVersion);
}

TEST_F(ProgramSwapTest, ANewVersionThatCannotBeRecordedLeavesTheNewProgramRunning) {
    // Another program reads the settings and lets nobody write them meanwhile.
    const HANDLE held = CreateFileW(folder / L"Zandrel.ini", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Start();
    EXPECT_TRUE(RunToEnd().empty());
    EXPECT_EQ(ExitCode(), 0u);
    CloseHandle(held);

    const Records records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    ExpectRestarted(records[1], L"new");
    EXPECT_EQ(ReadBytes(folder / L"Zandrel.exe"), newBytes);
    // The new program offers the same update again, which records the version then.
    EXPECT_EQ(Version(), kOldVersion);
}

TEST_F(ProgramSwapTest, AnOldProgramInTheWayRestartsTheSameProgram) {
    // Left behind by an earlier update and held open by another program: it cannot go.
    WriteBytes(folder / L"Zandrel.old.exe", "earlier");
    const HANDLE held = CreateFileW(folder / L"Zandrel.old.exe", GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Start();
    const std::vector<ShownBox> boxes = RunToEnd();
    CloseHandle(held);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Zandrel");
    EXPECT_EQ(boxes[0].text, L"拒绝访问 " + (folder / L"Zandrel.exe") + L"。");
    const Records records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    ExpectRestarted(records[1], L"old");
    ExpectOldProgramKept();
    EXPECT_EQ(ReadBytes(folder / L"Zandrel.new.exe"), newBytes);
    EXPECT_EQ(ReadBytes(folder / L"Zandrel.old.exe"), "earlier");
}

TEST_F(ProgramSwapTest, ANewProgramHeldOpenGivesTheNameBackBeforeTheBox) {
    // A scanner reading the new file keeps it from taking the name.
    const HANDLE held = CreateFileW(folder / L"Zandrel.new.exe", GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Start();
    std::string programDuringTheBox;
    const std::vector<ShownBox> boxes = RunToEnd(
        [&](const ShownBox&) { programDuringTheBox = ReadBytes(folder / L"Zandrel.exe"); });
    CloseHandle(held);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"访问 " + (folder / L"Zandrel.new.exe") + L" 时遇到了共享冲突。");
    EXPECT_TRUE(programDuringTheBox == oldBytes);
    const Records records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    ExpectRestarted(records[1], L"old");
    ExpectOldProgramKept();
    EXPECT_EQ(GetFileAttributesW(folder / L"Zandrel.old.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadBytes(folder / L"Zandrel.new.exe"), newBytes);
}

TEST_F(ProgramSwapTest, ANewProgramThatCannotStartGoesAndTheOldOneRunsOn) {
    WriteBytes(folder / L"Zandrel.new.exe", "no program");
    Start();
    bool lockHeldAtTheBox = false;
    const std::vector<ShownBox> boxes =
        RunToEnd([&](const ShownBox&) { lockHeldAtTheBox = LockIsHeld(); });

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"无法启动 " + (folder / L"Zandrel.exe") +
                                 L"，程序更新没有完成。当前程序将继续运行。");
    EXPECT_TRUE(lockHeldAtTheBox);
    const Records records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], (std::vector<CString>{L"kept", L"old", L"1"}));
    ExpectOldProgramKept();
    EXPECT_EQ(GetFileAttributesW(folder / L"Zandrel.old.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(folder / L"Zandrel.new.exe"), INVALID_FILE_ATTRIBUTES);
}

// A new program whose file is whole by its headers but that does not run: it starts, and never
// takes the lock. One that ends is seen at once; one that hangs is ended at the bound, shortened
// here.
struct NotRunning {
    const char* name;
    const char* tag;
    const wchar_t* copy;
    const wchar_t* options;
};

void PrintTo(const NotRunning& c, std::ostream* os) { *os << c.name; }

class ANewProgramThatDoesNotRun : public ProgramSwapTest,
                                  public testing::WithParamInterface<NotRunning> {};

TEST_P(ANewProgramThatDoesNotRun, GoesAndTheOldOneRunsOn) {
    WriteBytes(folder / L"Zandrel.new.exe", oldBytes + GetParam().tag);
    const ULONGLONG started = GetTickCount64();
    Start(L"Zandrel.exe", GetParam().options);
    bool lockHeldAtTheBox = false;
    ULONGLONG boxAfterMs = 0;
    const std::vector<ShownBox> boxes = RunToEnd([&](const ShownBox&) {
        lockHeldAtTheBox = LockIsHeld();
        boxAfterMs = GetTickCount64() - started;
    });

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"无法启动 " + (folder / L"Zandrel.exe") +
                                 L"，程序更新没有完成。当前程序将继续运行。");
    EXPECT_TRUE(lockHeldAtTheBox);
    // Told once the program has shown that it does not run, not only at the full bound.
    EXPECT_LT(boxAfterMs, kProgramStartTimeoutMs / 3);
    const Records records = WaitForRecords(3);
    ASSERT_EQ(records.size(), 3u);
    ExpectRestarted(records[1], GetParam().copy);
    EXPECT_EQ(records[2], (std::vector<CString>{L"kept", L"old", L"1"}));
    // Left running, it could still take the lock from the program that goes on.
    if (records[1].size() > 2) {
        EXPECT_TRUE(HasEnded(records[1][2]));
    }
    ExpectOldProgramKept();
    EXPECT_EQ(GetFileAttributesW(folder / L"Zandrel.old.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(folder / L"Zandrel.new.exe"), INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(
    , ANewProgramThatDoesNotRun,
    testing::Values(NotRunning{"EndsAtOnce", kDeadTag, L"dead", L""},
                    NotRunning{"Hangs", kHungTag, L"hung", L" --start-bound 3000"}),
    [](const testing::TestParamInfo<NotRunning>& info) { return std::string(info.param.name); });

TEST_F(ProgramSwapTest, AnotherInstanceThatTookTheLockIsShownAndThisOneEnds) {
    // Another instance, started meanwhile: it holds the lock, its main window minimised.
    const HANDLE lock = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
    const HWND other = CreateWindowExW(0, L"#32770", L"Zandrel", WS_POPUP | WS_VISIBLE, 100, 100,
                                       300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    ShowWindow(other, SW_MINIMIZE);
    WriteBytes(folder / L"Zandrel.new.exe", "no program");
    Start();
    const std::vector<ShownBox> boxes = RunToEnd();
    const bool shown = IsWindowVisible(other) && !IsIconic(other);
    DestroyWindow(other);
    CloseHandle(lock);

    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_TRUE(shown);
    // Neither kept running nor started anything.
    EXPECT_EQ(WaitForRecords(2).size(), 1u);
    ExpectOldProgramKept();
    EXPECT_EQ(GetFileAttributesW(folder / L"Zandrel.old.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(folder / L"Zandrel.new.exe"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ProgramSwapTest, WithoutAnyZandrelExeTheProgramKeepsRunning) {
    // The user renamed the program: there is no "Zandrel.exe" to move aside or to start.
    Start(L"ZandrelCopy.exe");
    bool lockHeldAtTheEnd = false;
    const std::vector<ShownBox> boxes = RunToEnd([&](const ShownBox& box) {
        if (box.text.Find(L"无法启动") >= 0) lockHeldAtTheEnd = LockIsHeld();
    });

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, L"ZandrelCopy");
    EXPECT_EQ(boxes[0].text, L"没有找到 " + (folder / L"Zandrel.exe") + L"。");
    EXPECT_EQ(boxes[1].text, L"无法启动 " + (folder / L"Zandrel.exe") +
                                 L"，程序更新没有完成。当前程序将继续运行。");
    EXPECT_TRUE(lockHeldAtTheEnd);
    const Records records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], (std::vector<CString>{L"kept", L"old", L"1"}));
    EXPECT_EQ(ReadBytes(folder / L"Zandrel.new.exe"), newBytes);
    ExpectOldVersionThroughout();
}

}  // namespace
