/*
 * Creates and removes per-test folders and offers small file helpers. TempFolder builds a unique
 * name beside the running program, removes any leftover of that name, creates the folder, and
 * removes it with RemoveTree when destroyed. RemoveTree and RemoveContents call each other to walk
 * down a tree, clearing attributes before deleting. ListTree and Tree report a folder's contents
 * as paths relative to it.
 */
#include "tests/support/TempFolder.h"

#include "framework/base/Module.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

TempFolder::TempFolder(const wchar_t* name) {
    // The counter is shared by every instance in the process, so two folders with one label get
    // distinct names, such as "tmp-4120-1" and then "tmp-4120-2".
    static std::atomic<int> counter{0};
    CString program = AfxGetModuleFileName();
    m_path = program.Left(program.ReverseFind(L'\\'));
    m_path.AppendFormat(L"\\%s-%lu-%d", name, GetCurrentProcessId(), ++counter);
    // Removal first clears what a run with the same process id and counter left; a failed create
    // throws so that no test runs without its folder.
    RemoveTree(m_path);
    if (!CreateDirectoryW(m_path, nullptr)) throw std::runtime_error("cannot create test folder");
}

TempFolder::~TempFolder() { RemoveTree(m_path); }

CString TempFolder::operator/(const wchar_t* relative) const { return m_path + L"\\" + relative; }

void RemoveContents(const CString& path) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(path + L"\\*", &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const CString name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const CString child = path + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child);
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
}

void RemoveTree(const CString& path) {
    // Contents go first because RemoveDirectoryW removes only empty folders.
    RemoveContents(path);
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path);
}

void ListTree(const CString& root, const CString& prefix, std::vector<CString>& out) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(root + L"\\" + prefix + L"*", &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const CString name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Each folder is added before ListTree goes into it, and the prefix grows by level: "a\"
        // comes before "a\b.txt".
        out.push_back(prefix + name + (folder ? L"\\" : L""));
        if (folder) ListTree(root, prefix + name + L"\\", out);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

std::vector<CString> Tree(const CString& root) {
    std::vector<CString> tree;
    ListTree(root, L"", tree);
    // Sorting makes the result independent of the order in which FindNextFileW returns entries.
    std::sort(tree.begin(), tree.end());
    return tree;
}

void WriteBytes(const CString& path, const std::string& bytes) {
    std::ofstream out(path.GetString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // The check covers a failed open as well, since writing to a stream that did not open also
    // fails.
    if (!out) throw std::runtime_error("cannot write test file");
}

std::string ReadBytes(const CString& path) {
    std::ifstream in(path.GetString(), std::ios::binary);
    // A file that cannot be opened leaves the stream failed, so the iterators yield nothing and
    // the result is empty.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
