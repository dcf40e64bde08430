#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "tests/support/Printers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

TEST(FileExistsTest, FilesFoldersAndWildcardsInTheLastComponent) {
    TempFolder folder;
    WriteBytes(folder / L"launcher.exe", "x");
    CreateDirectoryW(folder / L"sub", nullptr);

    EXPECT_TRUE(FileExists(folder / L"launcher.exe"));
    EXPECT_TRUE(FileExists(folder / L"sub"));
    EXPECT_TRUE(FileExists(folder / L"laun*.exe"));
    EXPECT_TRUE(FileExists(folder / L"launcher.?xe"));
    EXPECT_FALSE(FileExists(folder / L"missing.exe"));
    EXPECT_FALSE(FileExists(folder / L"*.dll"));
    EXPECT_FALSE(FileExists(L""));
}

TEST(FileExistsTest, PathsOf260CharactersOrMoreCountAsMissing) {
    TempFolder folder;
    WriteBytes(folder / L"f.txt", "x");
    WriteBytes(folder / L"ff.txt", "x");
    // "." components keep naming the same file while the text grows.
    auto padded = [&](int length) {
        CString path = folder.Path() + L"\\";
        // Each ".\" adds two characters, so the name is picked to make what remains even: with a
        // 40-character prefix, 259 leaves 219, odd, so f.txt (5) leaves 214, or 107 steps; 260
        // leaves 220, and ff.txt (6) also leaves 214.
        const CString name = (length - path.GetLength()) % 2 ? L"f.txt" : L"ff.txt";
        while (path.GetLength() + name.GetLength() < length)
            path += L".\\";
        return path + name;
    };
    const CString at259 = padded(259);
    const CString at260 = padded(260);
    ASSERT_EQ(at259.GetLength(), 259);
    ASSERT_EQ(at260.GetLength(), 260);
    EXPECT_TRUE(FileExists(at259));
    // At 259 characters the file is still found; at 260, the value of MAX_PATH, FileExists answers
    // false though the same file is named.
    EXPECT_FALSE(FileExists(at260));
}

TEST(FileExistsTest, IsFileInAppDirCountsAFolderOfThatName) {
    const CString folder = GetAppDir() + L"\\Zandrel.ini";
    ASSERT_FALSE(IsFileInAppDir(L"Zandrel.ini"));
    ASSERT_TRUE(CreateDirectoryW(folder, nullptr));
    EXPECT_TRUE(IsFileInAppDir(L"Zandrel.ini"));
    RemoveDirectoryW(folder);
}

TEST(LongPathFormTest, PastTheLimitTheFullPathInItsLongForm) {
    const CString n(L'n', 250);
    struct Case {
        CString path;
        int longest;
        CString form;
    };
    const Case cases[] = {
        {L"C:\\game\\\\Interface/Addons/x.lua", kLongestPlainPath,
         L"C:\\game\\\\Interface/Addons/x.lua"},
        {L"C:\\game\\\\Interface/" + n + L"/./x.lua", kLongestPlainPath,
         L"\\\\?\\C:\\game\\Interface\\" + n + L"\\x.lua"},
        {L"C:\\a\\" + n + L"\\..\\b", kLongestPlainPath, L"\\\\?\\C:\\a\\b"},
        {L"\\\\server\\share\\" + n, kLongestPlainPath, L"\\\\?\\UNC\\server\\share\\" + n},
        {L"\\\\?\\C:\\" + n, kLongestPlainPath, L"\\\\?\\C:\\" + n},
        {L"C:\\" + n, kLongestPlainPath, L"C:\\" + n},
        {L"C:\\" + n, kLongestPlainFolder, L"\\\\?\\C:\\" + n},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongPathForm(c.path, c.longest), c.form) << Utf8(c.path);
}

TEST(WriteUnicodeTextFileTest, ReplacesAnExistingFileWithMarkAndText) {
    TempFolder folder;
    const CString path = folder / L"text.ini";
    WriteBytes(path, std::string(100, 'z'));
    ASSERT_TRUE(WriteUnicodeTextFile(L"a\n更", path));
    // The UTF-16LE byte order mark, then two bytes per character, low byte first; eight bytes in
    // all, so none of the 100 old bytes remain.
    EXPECT_EQ(ReadBytes(path), std::string("\xFF\xFE"
                                           "a\0\n\0\xF4\x66",
                                           8));
}

TEST(WriteUnicodeTextFileTest, AnswersFalseWhenTheFileCannotBeCreated) {
    TempFolder folder;
    EXPECT_FALSE(WriteUnicodeTextFile(L"x", folder / L"missing\\text.ini"));
}

TEST(ReadTextFileTest, LinesEachEndWithOneLineFeed) {
    struct Case {
        std::string bytes;
        CString text;
    };
    // Every line comes back ending in one \n: \r\n becomes \n, a last line without an end gains
    // one, empty input stays empty, blank lines survive, and a \r without \n is kept; the lone
    // byte E9 comes back as U+00E9.
    const Case cases[] = {
        {"a\r\nb", L"a\nb\n"},
        {"", L""},
        {"\xE9", L"\u00E9\n"},
        {"one\n\ntwo\n", L"one\n\ntwo\n"},
        {"cr\ralone\r\n", L"cr\ralone\n"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        WriteBytes(folder / L"lines.txt", c.bytes);
        EXPECT_EQ(ReadTextFile(folder / L"lines.txt"), c.text) << c.bytes;
    }
}

TEST(ReadTextFileTest, ReadOnlyFilesReadAndMissingFilesGiveNothing) {
    TempFolder folder;
    const CString path = folder / L"AddonSettings.lua";
    WriteBytes(path, "line\n");
    SetFileAttributesW(path, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ReadTextFile(path), L"line\n");
    EXPECT_EQ(ReadTextFile(folder / L"missing.lua"), L"");
}

TEST(DeleteFilesInFolderTest, DeletesFilesButNotSubfolders) {
    for (const wchar_t* suffix : {L"", L"\\"}) {
        TempFolder folder;
        WriteBytes(folder / L"pack.zip", "z");
        WriteBytes(folder / L"noext", "n");
        CreateDirectoryW(folder / L"sub", nullptr);
        WriteBytes(folder / L"sub\\inner.txt", "i");

        DeleteFilesInFolder(folder.Path() + suffix);

        EXPECT_FALSE(FileExists(folder / L"pack.zip")) << "suffix: " << suffix;
        EXPECT_FALSE(FileExists(folder / L"noext"));
        // The subfolder's file and the folder itself survive, so deletion neither recurses nor
        // removes the folder.
        EXPECT_TRUE(FileExists(folder / L"sub\\inner.txt"));
        EXPECT_TRUE(FileExists(folder.Path()));
    }
    DeleteFilesInFolder(GetAppDir() + L"\\no-such-folder");
}

TEST(DeleteFilesInFolderTest, NoFolderDeletesNothing) {
    // "\*.*" would name the root of the current drive. Make that the test prefix's own C: drive,
    // and only while its root holds no file but a canary, so that a fault costs nothing else.
    wchar_t previous[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    struct Restore {
        const wchar_t* folder;
        ~Restore() { SetCurrentDirectoryW(folder); }
    } restore{previous};
    const CString canary = L"C:\\zandrel-canary.txt";
    DeleteFileW(canary);
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(L"C:\\*", &entry);
    bool rootHoldsFiles = false;
    if (search != INVALID_HANDLE_VALUE) {
        do
            rootHoldsFiles |= !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    // If the empty name reached the root, any real file there would be at stake, so the test only
    // runs on a root with no files.
    if (rootHoldsFiles) GTEST_SKIP() << "the root of C: holds files";

    WriteBytes(canary, "c");
    DeleteFilesInFolder(L"");
    EXPECT_TRUE(FileExists(canary));
    DeleteFileW(canary);
}
