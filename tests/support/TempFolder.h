// A fresh folder beside the test program, removed with everything in it at the end of a test.
#pragma once

#include "framework/base/String.h"

#include <string>
#include <vector>

class TempFolder {
public:
    // name: a short label; the folder's name also carries the process id and a counter.
    explicit TempFolder(const wchar_t* name = L"tmp");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's full path, without a trailing backslash.
    const CString& Path() const { return m_path; }
    // Path() + "\" + relative.
    CString operator/(const wchar_t* relative) const;

private:
    CString m_path;
};

// Removes all a folder holds, read-only files included, and leaves the folder.
void RemoveContents(const CString& path);
// Removes a folder and all it holds; read-only files included.
void RemoveTree(const CString& path);
// Appends every file and folder below root + "\" + prefix to out, relative to root, folders
// with a trailing "\" and before what they hold.
void ListTree(const CString& root, const CString& prefix, std::vector<CString>& out);
// Every file and folder below root as ListTree gives them, sorted.
std::vector<CString> Tree(const CString& root);
// Writes bytes to a file, replacing it.
void WriteBytes(const CString& path, const std::string& bytes);
// Reads a whole file's bytes; the empty string when it cannot be read.
std::string ReadBytes(const CString& path);
