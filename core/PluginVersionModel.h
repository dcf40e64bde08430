// One record of the add-on catalogue: record 0 describes the program, the others add-ons.
#pragma once

#include "framework/base/Array.h"
#include "framework/base/String.h"

class CPluginVersionModel {
public:
    int m_nPluginId = 0;
    CString m_strName;
    CString m_strAuthor;
    CString m_strDownloadUrl;
    // The add-on's folder under the game's "Interface\Addons".
    CString m_strFolder;
    CString m_strReserved;
    // Compared as text, never as a number.
    CString m_strVersion;
    CString m_strDescription;
};

using CPluginVersionArray = CArray<CPluginVersionModel, CPluginVersionModel&>;
