#include "framework/base/Boundary.h"

#include "framework/base/Exception.h"
#include "framework/base/Module.h"

void AfxReportCurrentException(bool plainBoxForOthers) noexcept {
    // A handler that fails on every repeat (a paint, a repeating timer) fails again inside the
    // box's own message loop; one box per thread at a time keeps that from nesting boxes
    // without end. The later errors are dropped.
    thread_local bool t_boxShown = false;
    if (t_boxShown) return;
    t_boxShown = true;
    struct Reset {
        ~Reset() { t_boxShown = false; }
    } reset;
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
