// Lets GoogleTest print texts of the class library readably in failure messages.
#pragma once

#include "framework/String.h"

#include <ostream>

inline void PrintTo(const CString& text, std::ostream* out) {
    *out << '"' << WideToMultiByte(text, CP_UTF8).str() << '"';
}
