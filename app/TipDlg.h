// The multi-client notice: what running several game clients at once asks of the user.
#pragma once

#include "framework/windows/Dialog.h"

// OK ends the run with IDOK; Cancel, Escape and the close box with IDCANCEL.
class CTipDlg : public CDialogEx {
public:
    explicit CTipDlg(CWnd* parent = nullptr);
};
