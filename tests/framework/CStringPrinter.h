// Lets GoogleTest show CString values in failure messages (as UTF-8).
#pragma once

#include "framework/base/String.h"

#include <ostream>

inline void PrintTo(const CString& text, std::ostream* out) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), bytes.data(), size, nullptr, nullptr);
    *out << '"' << bytes << '"';
}
