// The agreement page's browser: a plain browser control showing one document by address. In the
// page's template it is the custom control of class "BrowserControl".
#pragma once

#include "framework/html/BrowserControl.h"

class CExplorer1 : public CBrowserControl {
public:
    CExplorer1() = default;
    ~CExplorer1() override;
};
