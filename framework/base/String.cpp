/*
 * Implements CStringT for both widths over a std::basic_string member. Overloads in the anonymous
 * namespace pick the wide or narrow platform call, so one template body serves both wchar_t and
 * char. Searches turn npos into -1, and members taking positions clamp them instead of throwing.
 * GetBufferSetLength and ReleaseBuffer let platform calls write into the string's own storage and
 * then fix its length, and the format members measure with the counting printf before printing
 * into a buffer of that size. The explicit instantiations near the end emit both widths here, and
 * the two converters use the same measure-then-write steps.
 */
#include "framework/base/String.h"

#include "framework/base/Exception.h"

#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// The platform's printf family: in wide format strings "%s" takes wide text.
int CountFormatted(const wchar_t* format, va_list args) { return _vscwprintf(format, args); }
int CountFormatted(const char* format, va_list args) { return _vscprintf(format, args); }
int PrintFormatted(wchar_t* out, size_t size, const wchar_t* format, va_list args) {
    return _vsnwprintf(out, size, format, args);
}
int PrintFormatted(char* out, size_t size, const char* format, va_list args) {
    return _vsnprintf(out, size, format, args);
}

// The case mapping works in place over the string's units with an explicit length, so an embedded
// zero unit does not stop it; an empty string returns before any call.
void ChangeCase(std::wstring& text, bool upper) {
    if (text.empty()) return;
    if (upper)
        CharUpperBuffW(text.data(), DWORD(text.size()));
    else
        CharLowerBuffW(text.data(), DWORD(text.size()));
}
void ChangeCase(std::string& text, bool upper) {
    if (text.empty()) return;
    if (upper)
        CharUpperBuffA(text.data(), DWORD(text.size()));
    else
        CharLowerBuffA(text.data(), DWORD(text.size()));
}

// Comparison uses lstrcmpi's locale rules and reads up to the first terminator, so units after an
// embedded zero unit take no part.
int CompareIgnoringCase(const wchar_t* a, const wchar_t* b) { return lstrcmpiW(a, b); }
int CompareIgnoringCase(const char* a, const char* b) { return lstrcmpiA(a, b); }

// Only these six ASCII blanks count, so other spaces such as the no-break space are never trimmed.
template <typename CharT>
bool IsBlank(CharT ch) {
    return ch == CharT(' ') || ch == CharT('\t') || ch == CharT('\r') || ch == CharT('\n') ||
           ch == CharT('\v') || ch == CharT('\f');
}

}  // namespace

// A single static zero unit that stands in wherever a null pointer is passed, so the string
// members never build from null.
template <typename CharT>
typename CStringT<CharT>::PCXSTR CStringT<CharT>::EmptyText() {
    static const CharT empty[1] = {};
    return empty;
}

// A null pointer leaves the string empty; otherwise strlen's count, without the terminator, is
// converted through the system ANSI code page.
template <>
CStringT<wchar_t>::CStringT(const char* text) {
    if (text) m_text = MultiByteToWide(text, int(strlen(text)), CP_ACP).str();
}
// The wide text becomes a CString first and then converts to ANSI; a null pointer leaves the
// string empty.
template <>
CStringT<char>::CStringT(const wchar_t* text) {
    if (text) m_text = WideToMultiByte(CString(text), CP_ACP).str();
}

template <typename CharT>
int CStringT<CharT>::CompareNoCase(PCXSTR text) const {
    // A null argument compares as the empty text, so any non-empty string compares greater than
    // it.
    return CompareIgnoringCase(m_text.c_str(), text ? text : EmptyText());
}

template <typename CharT>
int CStringT<CharT>::Find(PCXSTR sub, int start) const {
    // start may equal the length, where only an empty sub matches: Find(L"", 3) on "abc" gives 3.
    // A null sub or a negative start gives -1.
    if (!sub || start < 0 || size_t(start) > m_text.size()) return -1;
    const size_t at = m_text.find(sub, size_t(start));
    return at == std::basic_string<CharT>::npos ? -1 : int(at);
}

template <typename CharT>
int CStringT<CharT>::Find(CharT ch, int start) const {
    // Unlike the substring search, start must be below the length, because no character can be
    // found at the end.
    if (start < 0 || size_t(start) >= m_text.size()) return -1;
    const size_t at = m_text.find(ch, size_t(start));
    return at == std::basic_string<CharT>::npos ? -1 : int(at);
}

template <typename CharT>
int CStringT<CharT>::ReverseFind(CharT ch) const {
    const size_t at = m_text.rfind(ch);
    return at == std::basic_string<CharT>::npos ? -1 : int(at);
}

template <typename CharT>
int CStringT<CharT>::FindOneOf(PCXSTR chars) const {
    if (!chars) return -1;
    const size_t at = m_text.find_first_of(chars);
    return at == std::basic_string<CharT>::npos ? -1 : int(at);
}

template <typename CharT>
CStringT<CharT> CStringT<CharT>::Left(int count) const {
    // On "abc", Left(5) clamps to 3 and gives "abc", and Left(-1) gives the empty text.
    count = std::clamp(count, 0, GetLength());
    return CStringT(m_text.substr(0, size_t(count)));
}

template <typename CharT>
CStringT<CharT> CStringT<CharT>::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    // After clamping, size minus count cannot go below 0, so substr never throws: Right(2) of
    // "abcd" starts at 2 and gives "cd".
    return CStringT(m_text.substr(m_text.size() - size_t(count)));
}

template <typename CharT>
CStringT<CharT> CStringT<CharT>::Mid(int first) const {
    // The whole length is enough as count, since the two-argument form clamps it to what remains
    // after first.
    return Mid(first, GetLength());
}

template <typename CharT>
CStringT<CharT> CStringT<CharT>::Mid(int first, int count) const {
    // first is clamped before count, so count's bound uses the clamped first: Mid(2, 10) on "abcd"
    // gives first 2, count 2, "cd".
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CStringT(m_text.substr(size_t(first), size_t(count)));
}

template <typename CharT>
int CStringT<CharT>::Replace(PCXSTR oldText, PCXSTR newText) {
    // An empty pattern would match at every position, and with an empty replacement the loop would
    // never advance, so it replaces nothing.
    if (!oldText || !*oldText) return 0;
    const std::basic_string_view<CharT> from(oldText);
    const std::basic_string_view<CharT> to(newText ? newText : EmptyText());
    int count = 0;
    for (size_t at = m_text.find(from); at != std::basic_string<CharT>::npos;
         at = m_text.find(from, at + to.size())) {
        m_text.replace(at, from.size(), to);
        ++count;
    }
    return count;
}

template <typename CharT>
int CStringT<CharT>::Replace(CharT oldCh, CharT newCh) {
    int count = 0;
    for (CharT& ch : m_text) {
        if (ch == oldCh) {
            ch = newCh;
            ++count;
        }
    }
    return count;
}

template <typename CharT>
int CStringT<CharT>::Insert(int index, PCXSTR text) {
    // index is clamped to 0..length, so inserting past the end appends; the new length is returned
    // even when text is null.
    index = std::clamp(index, 0, GetLength());
    if (text) m_text.insert(size_t(index), text);
    return GetLength();
}

template <typename CharT>
int CStringT<CharT>::Delete(int index, int count) {
    index = std::clamp(index, 0, GetLength());
    // Delete(2, 10) on "abcd" clamps count to 2, leaves "ab" and returns 2.
    count = std::clamp(count, 0, GetLength() - index);
    m_text.erase(size_t(index), size_t(count));
    return GetLength();
}

template <typename CharT>
CStringT<CharT>& CStringT<CharT>::MakeLower() {
    ChangeCase(m_text, false);
    return *this;
}

template <typename CharT>
CStringT<CharT>& CStringT<CharT>::MakeUpper() {
    ChangeCase(m_text, true);
    return *this;
}

template <typename CharT>
CStringT<CharT>& CStringT<CharT>::TrimLeft() {
    size_t first = 0;
    while (first < m_text.size() && IsBlank(m_text[first]))
        ++first;
    m_text.erase(0, first);
    return *this;
}

template <typename CharT>
CStringT<CharT>& CStringT<CharT>::TrimRight() {
    size_t end = m_text.size();
    while (end > 0 && IsBlank(m_text[end - 1]))
        --end;
    m_text.erase(end);
    return *this;
}

template <typename CharT>
CStringT<CharT>& CStringT<CharT>::Trim() {
    // Trimming the right end first leaves fewer units for the front erase to shift.
    return TrimRight().TrimLeft();
}

template <typename CharT>
void CStringT<CharT>::Format(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

template <typename CharT>
void CStringT<CharT>::AppendFormat(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

template <typename CharT>
void CStringT<CharT>::FormatV(PCXSTR format, va_list args) {
    // Clearing first means a format that yields nothing or fails leaves the string empty.
    m_text.clear();
    AppendFormatV(format, args);
}

template <typename CharT>
void CStringT<CharT>::AppendFormatV(PCXSTR format, va_list args) {
    if (!format) return;
    // The counting pass gets a copy, because a va_list cannot be read twice; the original goes to
    // the printing pass.
    va_list counting;
    va_copy(counting, args);
    const int length = CountFormatted(format, counting);
    va_end(counting);
    // A failed count, which is negative, or an empty result appends nothing.
    if (length <= 0) return;
    // One extra unit holds the terminator that the print writes: "%d" with 42 counts 2 and
    // allocates 3.
    std::vector<CharT> buffer(size_t(length) + 1);
    const int written = PrintFormatted(buffer.data(), buffer.size(), format, args);
    // Only the counted units are appended, never the terminator, even if the print reports more.
    if (written > 0) m_text.append(buffer.data(), size_t(std::min(written, length)));
}

template <typename CharT>
typename CStringT<CharT>::PXSTR CStringT<CharT>::GetBuffer(int minLength) {
    // The buffer only grows: a smaller minLength keeps the current text and length as they are.
    if (minLength > GetLength()) m_text.resize(size_t(minLength));
    return m_text.data();
}

template <typename CharT>
typename CStringT<CharT>::PXSTR CStringT<CharT>::GetBufferSetLength(int length) {
    // A negative length becomes 0, and the string is resized to exactly length units, so a caller
    // may write that many.
    m_text.resize(size_t(std::max(length, 0)));
    return m_text.data();
}

template <typename CharT>
void CStringT<CharT>::ReleaseBuffer(int newLength) {
    // With -1 the length is cut at the first zero unit written into the buffer; an explicit length
    // can only shorten the string, never extend it.
    if (newLength < 0) {
        m_text.resize(std::char_traits<CharT>::length(m_text.c_str()));
    } else {
        m_text.resize(std::min(size_t(newLength), m_text.size()));
    }
}

template <>
BSTR CStringT<wchar_t>::AllocSysString() const {
    // The explicit length keeps embedded zero units in the BSTR.
    BSTR result = SysAllocStringLen(m_text.data(), UINT(m_text.size()));
    if (!result) throw CMemoryException();
    return result;
}

// These instantiations emit the out-of-line members of both widths for other files to link
// against.
template class CStringT<wchar_t>;
template class CStringT<char>;

CStringA WideToMultiByte(const CString& text, UINT codePage) {
    if (text.IsEmpty()) return CStringA();
    // The first pass has no output buffer and only measures; the explicit length means no
    // terminator is counted or written.
    const int size = WideCharToMultiByte(codePage, 0, text.GetString(), text.GetLength(), nullptr,
                                         0, nullptr, nullptr);
    if (size <= 0) return CStringA();
    CStringA result;
    // The second pass writes straight into the string's storage, which is sized to the measured
    // byte count.
    WideCharToMultiByte(codePage, 0, text.GetString(), text.GetLength(),
                        result.GetBufferSetLength(size), size, nullptr, nullptr);
    return result;
}

CString MultiByteToWide(const char* bytes, int length, UINT codePage) {
    if (!bytes || length <= 0) return CString();
    // Same two passes in the other direction: measure the UTF-16 units, then write them into a
    // string of exactly that length.
    const int size = MultiByteToWideChar(codePage, 0, bytes, length, nullptr, 0);
    if (size <= 0) return CString();
    CString result;
    MultiByteToWideChar(codePage, 0, bytes, length, result.GetBufferSetLength(size), size);
    return result;
}
