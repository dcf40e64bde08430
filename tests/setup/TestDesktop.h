// The desktop folder of a whole run of the set-up tests: a fresh folder beside the test program,
// in place of the user's own from the run's start to its end.
#pragma once

#include "framework/base/String.h"

const CString& TestDesktopFolder();
