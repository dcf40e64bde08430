// Lets GoogleTest print texts of the class library readably in failure messages.
#pragma once

#include "framework/base/String.h"

#include <ostream>
#include <string>

// Text for failure messages.
inline std::string Utf8(const CString& text) { return WideToMultiByte(text, CP_UTF8).str(); }

inline void PrintTo(const CString& text, std::ostream* out) { *out << '"' << Utf8(text) << '"'; }
