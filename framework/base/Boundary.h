// What the boundaries (window procedure, thread procedure, program start) do with an exception
// they caught.
#pragma once

// Call only inside a catch block. The class library's errors show their standard error box;
// anything else shows a plain error box, or nothing when plainBoxForOthers is false. While a
// box of this routine is up on the thread, later errors are dropped. Never throws.
void AfxReportCurrentException(bool plainBoxForOthers = true) noexcept;
