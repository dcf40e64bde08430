#include "framework/Boundary.h"

#include "framework/Exception.h"
#include "framework/Module.h"

void AfxReportCurrentException(bool plainBoxForOthers) noexcept {
    try {
        try {
            throw;
        } catch (const CException& e) {
            e.ReportError();
        } catch (...) {
            if (plainBoxForOthers)
                MessageBoxW(GetActiveWindow(), L"发生了意外错误。", AfxGetAppName(),
                            MB_OK | MB_ICONSTOP);
        }
    } catch (...) {
        // Reporting failed too (out of memory): the boundary stays closed all the same.
    }
}
