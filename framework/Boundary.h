// What the boundaries (window procedure, thread procedure, program start) do with an exception
// they caught.
#pragma once

// Call only inside a catch block. The class library's errors show their standard error box;
// anything else shows a plain error box, or nothing when plainBoxForOthers is false. Never
// throws.
void AfxReportCurrentException(bool plainBoxForOthers = true) noexcept;
