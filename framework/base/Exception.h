// The class library's errors. They are thrown by value and caught by reference.
#pragma once

#include "framework/base/String.h"

#include <exception>

class CException : public std::exception {
public:
    // The text that the standard error box shows.
    virtual CString GetErrorMessage() const = 0;
    // Shows the standard error box (an OK button, the warning icon, the application's name as
    // caption); answers the button pressed.
    int ReportError(UINT type = MB_OK | MB_ICONEXCLAMATION) const;
    const char* what() const noexcept override { return "class library error"; }
};

class CMemoryException : public CException {
public:
    CString GetErrorMessage() const override;
};
