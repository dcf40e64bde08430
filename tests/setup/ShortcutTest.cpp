// The program's shortcut: written through the shell's link object and read back through it.
#include "SetupTestSupport.h"
#include "setup/Shortcut.h"

namespace {

using ShortcutTest = UiThreadTest;

TEST_F(ShortcutTest, TheLinkNamesTheFullTargetAndCarriesOnlyTheDescription) {
    TempFolder folder(L"links");
    // The "bin" folder gives the ".." in the target something to step out of; the entries check
    // below lists it beside the link, so writing the link adds nothing else.
    CreateDirectoryW(folder / L"bin", nullptr);
    // A target that does not exist yet, written with "..": the link holds its full path.
    const CString linkPath = folder / L"程序.lnk";
    EXPECT_EQ(CreateShortcut(folder / L"bin\\..\\Zandrel.exe", linkPath), S_OK);
    // Written again over the first: still one file.
    EXPECT_EQ(CreateShortcut(folder / L"bin\\..\\Zandrel.exe", linkPath), S_OK);

    const Link link = ReadLink(linkPath);
    EXPECT_EQ(link.loaded, S_OK);
    // The stored target is the full, normalised path: folder\bin\..\Zandrel.exe reads back as
    // folder\Zandrel.exe.
    EXPECT_EQ(link.target, folder / L"Zandrel.exe");
    EXPECT_EQ(link.description, CString(L"Zandrel"));
    // Empty arguments and working folder: the link carries only its target and the description.
    EXPECT_EQ(link.arguments, CString());
    EXPECT_EQ(link.workingFolder, CString());
    const std::vector<CString> entries = {L"bin", L"程序.lnk"};
    // Exactly these two names: the second write replaced the first link instead of adding a file.
    EXPECT_EQ(Entries(folder.Path()), entries);
}

TEST_F(ShortcutTest, PathsOfMaxPathOrMoreAreRefusedNotCut) {
    TempFolder folder(L"links");
    const CString target = folder / L"Zandrel.exe";
    // Long names whose first MAX_PATH - 1 characters would still make a usable path.
    const auto longPath = [&](const wchar_t* extension) {
        // The name has MAX_PATH minus the folder's length in characters, so the folder and the
        // name alone already reach MAX_PATH, and the extension pushes the whole path past it.
        CString name(L'n', MAX_PATH - folder.Path().GetLength());
        return folder / name.GetString() + extension;
    };
    const CString longLink = longPath(L".lnk");
    const CString longTarget = longPath(L".exe");
    ASSERT_GE(longLink.GetLength(), MAX_PATH);
    // The name part stays under 255 characters, the per-name limit, so the refusal comes from the
    // whole path's length and not from a name the file system rejects.
    ASSERT_LT(longLink.GetLength() - folder.Path().GetLength(), 255);

    const HRESULT tooLong = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(CreateShortcut(target, longLink), tooLong);
    EXPECT_EQ(CreateShortcut(longTarget, folder / L"Zandrel.lnk"), tooLong);
    // Neither call left any file, so neither wrote a link at a shortened path.
    EXPECT_TRUE(Entries(folder.Path()).empty());
}

TEST_F(ShortcutTest, OnTheDesktopOnlyWhenTheDesktopFolderIsFound) {
    TempFolder work(L"probe");
    CreateDirectoryW(work / L"desktop", nullptr);
    const CString target = work / L"Zandrel.exe";
    // Where a link built from an empty desktop folder would land.
    const CString roots[] = {L"C:\\Zandrel.lnk", work.Path().Left(2) + L"\\Zandrel.lnk"};
    for (const CString& root : roots)
        ASSERT_FALSE(IsFile(root)) << "left over: remove it";

    const struct {
        const char* name;
        CString desktop;
        bool written;
    } rows[] = {
        {"a desktop folder", work / L"desktop", true},
        {"a desktop folder that does not exist", work / L"gone", false},
        {"no desktop folder at all", L"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The redirect lives for one row only, so each probe sees just its row's desktop folder.
        DesktopRedirect desktop(row.desktop);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // The link is written by a separate probe program beside the test program, started in the
        // work folder, so a link resolved against the current folder would show up as
        // work\Zandrel.lnk.
        CString command = L"\"" + GetAppDir() + L"\\shortcut_probe.exe\" \"" + target + L"\"";
        // CreateProcessW may write into the command line, so it gets a writable buffer that is
        // released afterwards.
        ASSERT_TRUE(CreateProcessW(nullptr, command.GetBuffer(), nullptr, nullptr, FALSE, 0,
                                   nullptr, work.Path(), &startup, &process));
        command.ReleaseBuffer();
        WaitForSingleObject(process.hProcess, 60000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        // The probe's exit code is an HRESULT: it succeeds only for the row whose desktop folder
        // exists.
        EXPECT_EQ(SUCCEEDED(HRESULT(code)), row.written);
        EXPECT_EQ(IsFile(work / L"desktop\\Zandrel.lnk"), row.written);
        EXPECT_FALSE(IsFile(work / L"gone\\Zandrel.lnk"));
        EXPECT_FALSE(IsFile(work / L"Zandrel.lnk"));
        for (const CString& root : roots) {
            EXPECT_FALSE(IsFile(root)) << WideToMultiByte(root, CP_UTF8).str();
            // Deleted after every row so that a stray link cannot carry one row's failure into the
            // next.
            DeleteFileW(root);
        }
        DeleteFileW(work / L"desktop\\Zandrel.lnk");
    }
}

}  // namespace
