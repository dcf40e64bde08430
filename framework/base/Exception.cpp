#include "framework/base/Exception.h"

#include "framework/base/Module.h"

// Shows the error's text over the active window, captioned with the application's name.
int CException::ReportError(UINT type) const {
    return MessageBoxW(GetActiveWindow(), GetErrorMessage(), AfxGetAppName(), type);
}

CString CMemoryException::GetErrorMessage() const { return L"内存不足。"; }
