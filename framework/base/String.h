// CString: the class library's text type. UTF-16 over wchar_t (16-bit on Windows), with an
// 8-bit sibling CStringA for the few places that need bytes (request paths, archive names).
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <oleauto.h>

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>

template <typename CharT>
class CStringT {
    using OtherChar = std::conditional_t<std::is_same_v<CharT, wchar_t>, char, wchar_t>;

public:
    using XCHAR = CharT;
    using PCXSTR = const CharT*;
    using PXSTR = CharT*;

    CStringT() = default;
    CStringT(PCXSTR text) : m_text(text ? text : EmptyText()) {}
    CStringT(PCXSTR text, int length) : m_text(text, length > 0 ? size_t(length) : 0) {}
    CStringT(CharT ch, int repeat = 1) : m_text(repeat > 0 ? size_t(repeat) : 0, ch) {}
    CStringT(std::basic_string_view<CharT> text) : m_text(text) {}
    // Text of the other width converts with the system code page.
    CStringT(const OtherChar* text);
    CStringT(const CStringT<OtherChar>& text) : CStringT(text.GetString()) {}

    CStringT& operator=(PCXSTR text) {
        m_text = text ? text : EmptyText();
        return *this;
    }
    CStringT& operator=(CharT ch) {
        m_text.assign(1, ch);
        return *this;
    }

    int GetLength() const { return int(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }

    CharT GetAt(int index) const { return m_text.at(size_t(index)); }
    CharT operator[](int index) const { return GetAt(index); }
    void SetAt(int index, CharT ch) { m_text.at(size_t(index)) = ch; }

    PCXSTR GetString() const { return m_text.c_str(); }
    operator PCXSTR() const { return m_text.c_str(); }
    const std::basic_string<CharT>& str() const { return m_text; }

    CStringT& operator+=(const CStringT& text) {
        m_text += text.m_text;
        return *this;
    }
    CStringT& operator+=(PCXSTR text) {
        if (text) m_text += text;
        return *this;
    }
    CStringT& operator+=(CharT ch) {
        m_text += ch;
        return *this;
    }
    void Append(PCXSTR text, int length) {
        if (text && length > 0) m_text.append(text, size_t(length));
    }

    // Ordinal comparison of code units: negative, 0 or positive.
    int Compare(PCXSTR text) const { return m_text.compare(text ? text : EmptyText()); }
    // Case-insensitive as the user's locale sees it.
    int CompareNoCase(PCXSTR text) const;

    // Positions are code units; searches answer -1 when nothing is found.
    int Find(PCXSTR sub, int start = 0) const;
    int Find(CharT ch, int start = 0) const;
    int ReverseFind(CharT ch) const;
    int FindOneOf(PCXSTR chars) const;

    // Out-of-range positions and counts are clamped, never undefined.
    CStringT Left(int count) const;
    CStringT Right(int count) const;
    CStringT Mid(int first) const;
    CStringT Mid(int first, int count) const;

    int Replace(PCXSTR oldText, PCXSTR newText);
    int Replace(CharT oldCh, CharT newCh);
    int Insert(int index, PCXSTR text);
    int Delete(int index, int count = 1);
    CStringT& MakeLower();
    CStringT& MakeUpper();
    CStringT& Trim();
    CStringT& TrimLeft();
    CStringT& TrimRight();

    // printf-style formatting with the platform's conventions: in wide text "%s" is wide text.
    void Format(PCXSTR format, ...);
    void AppendFormat(PCXSTR format, ...);
    void FormatV(PCXSTR format, va_list args);
    void AppendFormatV(PCXSTR format, va_list args);

    // A writable buffer of at least minLength units plus the terminator; ReleaseBuffer(-1)
    // takes the length up to the first terminator.
    PXSTR GetBuffer(int minLength = 0);
    PXSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    // A newly allocated BSTR holding the text (wide text only); raises CMemoryException when
    // out of memory.
    BSTR AllocSysString() const requires std::is_same_v<CharT, wchar_t>;

private:
    static PCXSTR EmptyText();

    std::basic_string<CharT> m_text;
};

using CString = CStringT<wchar_t>;
using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;

template <typename CharT>
CStringT<CharT> operator+(const CStringT<CharT>& a, const CStringT<CharT>& b) {
    CStringT<CharT> r(a);
    r += b;
    return r;
}
template <typename CharT>
CStringT<CharT> operator+(const CStringT<CharT>& a, const CharT* b) {
    CStringT<CharT> r(a);
    r += b;
    return r;
}
template <typename CharT>
CStringT<CharT> operator+(const CharT* a, const CStringT<CharT>& b) {
    CStringT<CharT> r(a);
    r += b;
    return r;
}
template <typename CharT>
CStringT<CharT> operator+(const CStringT<CharT>& a, CharT b) {
    CStringT<CharT> r(a);
    r += b;
    return r;
}
template <typename CharT>
CStringT<CharT> operator+(CharT a, const CStringT<CharT>& b) {
    CStringT<CharT> r(a);
    r += b;
    return r;
}

template <typename CharT>
bool operator==(const CStringT<CharT>& a, const CStringT<CharT>& b) {
    return a.str() == b.str();
}
template <typename CharT>
bool operator==(const CStringT<CharT>& a, const CharT* b) {
    return a.Compare(b) == 0;
}
template <typename CharT>
bool operator==(const CharT* a, const CStringT<CharT>& b) {
    return b.Compare(a) == 0;
}
template <typename CharT>
auto operator<=>(const CStringT<CharT>& a, const CStringT<CharT>& b) {
    return a.str() <=> b.str();
}

// Conversions at the edges: 8-bit text in a given code page to and from UTF-16.
CStringA WideToMultiByte(const CString& text, UINT codePage);
CString MultiByteToWide(const char* bytes, int length, UINT codePage);
inline CString MultiByteToWide(const CStringA& text, UINT codePage) {
    return MultiByteToWide(text.GetString(), text.GetLength(), codePage);
}
