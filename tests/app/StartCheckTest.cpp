/*
 * Tests two start-time checks: IsNewerProgramVersion, which compares version texts by plain code
 * units rather than as numbers, and DeleteOldProgram, which must remove a file within a time bound
 * even while another handle holds it for a while. Each test walks a table of cases under
 * SCOPED_TRACE so that a failure names its case.
 */
#include "app/StartCheck.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ProgramVersionTest, NewerOnlyInPlainCodeUnitOrder) {
    struct Case {
        const wchar_t* remote;
        const wchar_t* local;
        bool newer;
    };
    const Case cases[] = {
        {L"1.0.2.0", L"", false},  // nothing recorded: never offered
        {L"", L"", false},
        {L"1.0.2.0", L"1.0.2.0", false},
        {L"1.0.3.0", L"1.0.2.0", true},
        {L"1.0.10.0", L"1.0.9.0", false},  // text order, not numbers
        {L"1.0.2.0.1", L"1.0.2.0", true},  // a longer text with the same beginning
        {L"1.0.2.0", L"1.0.2.0.1", false},
        {L"", L"1.0.2.0", false},
        {L"1.0a", L"1.0A", true},       // no case folding
        {L"1.0\x8000", L"1.0z", true},  // units are unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << CStringA(c.remote).GetString() << " vs " << CStringA(c.local).GetString());
        EXPECT_EQ(IsNewerProgramVersion(c.remote, c.local), c.newer);
    }
}

TEST(OldProgramTest, DeletedOnceTheEndingProcessLetsGoWithinTheBound) {
    struct Case {
        const char* name;
        bool create;
        DWORD heldMs;  // how long the file stays open without delete sharing
        bool gone;
    };
    constexpr DWORD kBoundMs = 1000;
    const Case cases[] = {
        {"absent", false, 0, true},
        {"free", true, 0, true},
        {"held briefly", true, 400, true},
        {"held past the bound", true, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder(L"old");
        const CString path = folder / L"Zandrel.old.exe";
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.create) {
            WriteBytes(path, "MZ");
            // Opened without FILE_SHARE_DELETE, so a delete cannot succeed until this handle is
            // closed.
            if (c.heldMs)
                held = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
        }
        std::thread release;
        // The thread closes the handle after heldMs, as an ending process would let go of its
        // program.
        if (held != INVALID_HANDLE_VALUE)
            release = std::thread([held, ms = c.heldMs] {
                Sleep(ms);
                CloseHandle(held);
            });

        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(DeleteOldProgram(path, kBoundMs), c.gone);
        const ULONGLONG took = GetTickCount64() - start;
        // Even the 3000 ms hold must not keep the call past the bound plus 500 ms of slack.
        EXPECT_LT(took, kBoundMs + 500);
        if (c.heldMs) {
            // With heldMs 400 the call must take at least 300 ms, and with 3000 at least 900 ms,
            // so it waited rather than gave up at once.
            EXPECT_GE(took, std::min<ULONGLONG>(c.heldMs, kBoundMs) - 100);
        }
        EXPECT_EQ(GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES, c.gone);
        // Joined inside the iteration, before the folder leaves scope, so the held handle is
        // closed first.
        if (release.joinable()) release.join();
    }
}

}  // namespace
