// Control objects over the standard controls. A dialog binds them to its controls with
// DDX_Control; they carry no state of their own beyond the window.
#pragma once

#include "framework/windows/Wnd.h"

class CButton : public CWnd {
public:
    // BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
    int GetCheck() const { return int(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int check) { ::SendMessageW(m_hWnd, BM_SETCHECK, WPARAM(check), 0); }
};

class CEdit : public CWnd {
public:
    void SetSel(int start, int end, BOOL noScroll = FALSE) {
        ::SendMessageW(m_hWnd, EM_SETSEL, WPARAM(start), LPARAM(end));
        if (!noScroll) ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
    }
    void SetReadOnly(BOOL readOnly = TRUE) {
        ::SendMessageW(m_hWnd, EM_SETREADONLY, WPARAM(readOnly), 0);
    }
};

// An owned GDI font.
class CFont {
public:
    CFont() = default;
    ~CFont() { DeleteObject(); }
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    BOOL CreateFontIndirect(const LOGFONTW* logFont) {
        DeleteObject();
        m_hObject = ::CreateFontIndirectW(logFont);
        return m_hObject != nullptr;
    }
    BOOL DeleteObject() {
        if (!m_hObject) return FALSE;
        ::DeleteObject(m_hObject);
        m_hObject = nullptr;
        return TRUE;
    }
    int GetLogFont(LOGFONTW* logFont) const {
        return ::GetObjectW(m_hObject, sizeof(LOGFONTW), logFont);
    }
    operator HFONT() const { return m_hObject; }

    HFONT m_hObject = nullptr;
};
