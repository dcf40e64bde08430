#include "framework/Exception.h"

#include "framework/Module.h"

int CException::ReportError(UINT type) const {
    return MessageBoxW(GetActiveWindow(), GetErrorMessage(), AfxGetAppName(), type);
}

CString CMemoryException::GetErrorMessage() const { return L"内存不足。"; }
