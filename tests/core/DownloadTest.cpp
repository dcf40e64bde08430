/*
 * Tests DownloadFile against a loopback HTTP server. The body goes to the given folder under a
 * name derived from the URL's last path segment, and progress is a fraction of the declared
 * length. Failures raise CInternetException or CFileException and leave no file behind, and a
 * CancelSignal ends a download early. Table tests cover the two helpers, DownloadFraction and
 * LocalDownloadName. The fixture gives each test its own server, temporary folder, and the
 * fileName and progress that DownloadFile writes.
 */
#include "core/Download.h"

#include "core/FileHelpers.h"

#include "framework/base/File.h"
#include "framework/base/Module.h"
#include "framework/internet/Internet.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The names of the entries directly inside a folder.
std::set<std::wstring> Entries(const CString& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(folder + L"\\*", &entry);
    // A folder that cannot be searched, such as a missing one, reads as empty, just like a folder
    // holding nothing.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

class DownloadTest : public ::testing::Test {
protected:
    CString Url(const std::string& target) const { return server.WideUrl(target).c_str(); }

    LoopbackHttpServer server;
    TempFolder folder{L"download"};
    CString fileName;
    // Starts at 0. Tests preset it to show that a failing or empty download leaves it untouched.
    float progress = 0.0f;
};

TEST(DownloadFractionTest, FractionOfTheDeclaredTotal) {
    struct Case {
        long long received;
        int total;
        std::optional<float> expected;
    };
    // The fraction is received over total, capped at 1, with no value for a total of zero or
    // below: 2048 / 5000 gives 0.4096.
    const Case cases[] = {
        {2048, 5000, 0.4096f},      {4096, 5000, 0.8192f},  {5000, 5000, 1.0f},
        {16777215, 16777215, 1.0f},  // the largest total that single precision holds exactly
        {6000, 5000, 1.0f},          // never above 1
        {10, 0, std::nullopt},      {10, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.received << "/" << c.total);
        EXPECT_EQ(DownloadFraction(c.received, c.total), c.expected);
    }
}

TEST(LocalDownloadNameTest, DevicesAndNamesThatDoNotStayNamesFallBack) {
    struct Case {
        const wchar_t* segment;
        const wchar_t* name;
    };
    // Device names, with or without an extension, fall back to "download", as do their
    // superscript-digit COM and LPT forms, a name with a space before the dot, a name of only dots
    // and an empty segment. "conin" and "COM10" are plain names.
    const Case cases[] = {
        {L"pack.zip", L"pack.zip"},   {L"Zandrel.new.exe", L"Zandrel.new.exe"},
        {L"conin.zip", L"conin.zip"}, {L"COM10.zip", L"COM10.zip"},
        {L"CONIN$", L"download"},     {L"conout$.txt", L"download"},
        {L"COM\u00B9", L"download"},  {L"lpt\u00B3.zip", L"download"},
        {L"nul .zip", L"download"},   {L"...", L"download"},
        {L"", L"download"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalDownloadName(c.segment), c.name) << c.segment;
}

TEST_F(DownloadTest, StoresTheBodyUnderTheLastSegmentAndEndsAtOne) {
    const std::string body = Bytes(5000);
    LoopbackResponse response;
    response.body = body;
    response.pieces = {1500, 1, 2000};
    response.pauseMs = 20;
    server.Serve("/files/pack.zip", response);

    DownloadFile(fileName, &progress, Url("/files/pack.zip"), folder.Path());

    EXPECT_EQ(fileName, L"pack.zip");
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(ReadBytes(folder / L"pack.zip"), body);
    EXPECT_EQ(Entries(folder.Path()), std::set<std::wstring>{L"pack.zip"});
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The User-Agent header carries the application name in the ANSI code page.
    EXPECT_EQ(requests[0].Header("User-Agent"), WideToMultiByte(AfxGetAppName(), CP_ACP).str());
}

TEST_F(DownloadTest, ReplacesALongerFileFromItsFirstByte) {
    const std::string body = Bytes(5000);
    server.Serve("/pack.zip", LoopbackResponse::Text(body));
    // The old file is 9000 bytes. Without truncation, bytes 5000 to 8999 would survive after the
    // new body.
    WriteBytes(folder / L"pack.zip", std::string(9000, 'z'));

    DownloadFile(fileName, &progress, Url("/pack.zip"), folder.Path());

    EXPECT_EQ(ReadBytes(folder / L"pack.zip"), body);
}

TEST_F(DownloadTest, EmptyBodyGivesAnEmptyFileAndLeavesTheProgressAlone) {
    server.Serve("/empty.zip", LoopbackResponse::Text(""));
    WriteBytes(folder / L"empty.zip", "old");
    progress = 0.25f;

    DownloadFile(fileName, &progress, Url("/empty.zip"), folder.Path());

    // With no bytes received no progress is reported, yet the old file is still truncated to
    // empty.
    EXPECT_EQ(progress, 0.25f);
    EXPECT_TRUE(FileExists(folder / L"empty.zip"));
    EXPECT_EQ(ReadBytes(folder / L"empty.zip"), "");
}

TEST_F(DownloadTest, ErrorReplyWithALengthIsSavedLikeAnyFile) {
    // The status is not examined: what the address answers is the file.
    for (const int status : {404, 500}) {
        SCOPED_TRACE(status);
        const std::string page = "<html><body>" + std::to_string(status) + "</body></html>";
        server.Serve("/pack.zip", LoopbackResponse::Text(page, status));

        DownloadFile(fileName, &progress, Url("/pack.zip"), folder.Path());

        EXPECT_EQ(ReadBytes(folder / L"pack.zip"), page);
        EXPECT_EQ(progress, 1.0f);
    }
}

TEST_F(DownloadTest, BodyWithoutDeclaredLengthRaisesBeforeWritingAnything) {
    // No length is declared, so DownloadFile throws before creating a file or touching the
    // progress.
    server.Serve("/pack.zip", LoopbackResponse::CloseDelimited(Bytes(5000)));
    progress = 0.25f;

    EXPECT_THROW(DownloadFile(fileName, &progress, Url("/pack.zip"), folder.Path()),
                 CInternetException);

    EXPECT_EQ(progress, 0.25f);
    EXPECT_TRUE(Entries(folder.Path()).empty());
}

TEST_F(DownloadTest, ConnectionClosedEarlyRaisesAndRemovesThePart) {
    const std::string body = Bytes(5000);
    LoopbackResponse response = LoopbackResponse::Text(body);
    // The server declares 8000 bytes but sends 5000, so progress stops at 5000 / 8000 = 0.625 when
    // the connection drops. The part file is then removed.
    response.declaredLength = 8000;
    server.Serve("/pack.zip", response);

    try {
        DownloadFile(fileName, &progress, Url("/pack.zip"), folder.Path());
        FAIL() << "a short download passed as complete";
    } catch (const CInternetException& error) {
        EXPECT_EQ(error.m_dwError, DWORD(ERROR_INTERNET_CONNECTION_RESET));
        EXPECT_FALSE(error.GetErrorMessage().IsEmpty());
    }
    EXPECT_EQ(progress, 0.625f);
    EXPECT_TRUE(Entries(folder.Path()).empty());
}

TEST_F(DownloadTest, AddressThatCannotBeOpenedRaisesAnInternetError) {
    RefusingPort refusing;
    const CString refused =
        L"http://127.0.0.1:" + CString(std::to_wstring(refusing.Port()).c_str());
    // A refused connection and an unsupported ftp scheme both fail before any file or progress
    // change.
    for (const CString& url : {refused + L"/pack.zip", CString(L"ftp://127.0.0.1/pack.zip")}) {
        SCOPED_TRACE(WideToMultiByte(url, CP_ACP).GetString());
        progress = 0.5f;
        EXPECT_THROW(DownloadFile(fileName, &progress, url, folder.Path()), CInternetException);
        EXPECT_EQ(progress, 0.5f);
        EXPECT_TRUE(Entries(folder.Path()).empty());
    }
}

TEST_F(DownloadTest, CancelStopsASlowDownloadPromptlyAndRemovesThePartialFile) {
    // After the first piece the next bytes are long in coming: the cancel must end that wait.
    LoopbackResponse response = LoopbackResponse::Text(Bytes(20000));
    response.pieces = {1000};
    response.pauseMs = 15000;
    server.Serve("/pack.zip", response);
    CancelSignal cancel;
    std::chrono::steady_clock::time_point cancelledAt;
    // The canceller waits for the first 1000 bytes to move progress off 0. It reads through
    // atomic_ref because the downloading thread writes it, then cancels 300 ms into the 15-second
    // pause.
    std::thread canceller([&] {
        while (std::atomic_ref<float>(progress).load() == 0.0f)
            Sleep(5);
        Sleep(300);  // well into the wait for the next piece
        cancelledAt = std::chrono::steady_clock::now();
        cancel.Set();
    });

    try {
        DownloadFile(fileName, &progress, Url("/pack.zip"), folder.Path(), &cancel);
        ADD_FAILURE() << "a cancelled download passed as complete";
    } catch (const CInternetException& error) {
        EXPECT_EQ(error.m_dwError, DWORD(ERROR_INTERNET_OPERATION_CANCELLED));
    }
    const auto stopped = std::chrono::steady_clock::now();
    canceller.join();
    // Cancelling must end the blocked read within 500 ms, far short of the server's pause.
    EXPECT_LT(stopped - cancelledAt, std::chrono::milliseconds(500));
    EXPECT_LT(progress, 1.0f);
    EXPECT_TRUE(Entries(folder.Path()).empty());

    // Already set: nothing is asked of the server.
    EXPECT_THROW(DownloadFile(fileName, &progress, Url("/pack.zip"), folder.Path(), &cancel),
                 CInternetException);
    // One request in total shows the second call, with the signal already set, never connected.
    EXPECT_EQ(server.RequestCount("/pack.zip"), 1u);
}

TEST_F(DownloadTest, LocalFileThatCannotBeCreatedRaisesAFileError) {
    server.Serve("/pack.zip", LoopbackResponse::Text("data"));
    // The target folder does not exist, so creating the local file fails with a file error.
    EXPECT_THROW(DownloadFile(fileName, &progress, Url("/pack.zip"), folder / L"missing"),
                 CFileException);
}

TEST_F(DownloadTest, FileNameNeverLeavesTheFolder) {
    const std::string body = Bytes(100);
    server.SetDefaultHandler([&](const RecordedRequest&) { return LoopbackResponse::Text(body); });
    struct Case {
        const char* target;
        const wchar_t* expected;
    };
    // Query and fragment are cut off, and percent escapes are not decoded, so "%2e%2e" stays a
    // literal name. An empty segment, "..", a colon, a device name and a trailing dot all fall
    // back to "download".
    const Case cases[] = {
        {"/files/pack.zip?version=3&next=/other.zip", L"pack.zip"},
        {"/files/pack.zip#top", L"pack.zip"},
        {"/files/", L"download"},
        {"/files/..", L"download"},
        {"/files/%2e%2e", L"%2e%2e"},
        {"/files/a:b.zip", L"download"},
        {"/files/con", L"download"},
        {"/files/name.", L"download"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TempFolder parent{L"parent"};
        const CString inner = parent / L"inner";
        ASSERT_TRUE(CreateDirectoryW(inner, nullptr));

        DownloadFile(fileName, &progress, Url(c.target), inner);

        EXPECT_EQ(fileName, c.expected);
        // The parent holds only "inner", so nothing was written outside the target folder.
        EXPECT_EQ(Entries(parent.Path()), std::set<std::wstring>{L"inner"});
        EXPECT_EQ(Entries(inner), std::set<std::wstring>{c.expected});
        EXPECT_EQ(ReadBytes(inner + L"\\" + c.expected), body);
    }
}

}  // namespace
