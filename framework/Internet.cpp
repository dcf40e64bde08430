#include "framework/Internet.h"

#include <algorithm>
#include <climits>
#include <cwchar>

CString CInternetException::GetErrorMessage() const {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"wininet.dll"), m_dwError, 0,
                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    CString message;
    if (length > 0 && text) {
        message = CString(text, int(length));
        message.TrimRight();
    }
    if (text) LocalFree(text);
    if (message.IsEmpty()) message.Format(L"访问网络时发生了错误（%lu）。", m_dwError);
    return message;
}

CHttpFile::~CHttpFile() { Close(); }

UINT CHttpFile::Read(void* buffer, UINT count) {
    if (count == 0) return 0;
    // Seeks are only recorded; the body moves when it is read from somewhere else.
    if (m_position != m_streamPosition) {
        if (m_position > ULONGLONG(LONG_MAX) ||
            InternetSetFilePointer(m_hFile, LONG(m_position), nullptr, FILE_BEGIN, m_dwContext) ==
                INVALID_SET_FILE_POINTER) {
            throw CInternetException(GetLastError(), m_dwContext);
        }
        m_streamPosition = m_position;
    }
    DWORD read = 0;
    if (!InternetReadFile(m_hFile, buffer, count, &read))
        throw CInternetException(GetLastError(), m_dwContext);
    m_position += read;
    m_streamPosition = m_position;
    return read;
}

ULONGLONG CHttpFile::Seek(LONGLONG offset, UINT from) {
    LONGLONG base = 0;
    if (from == current) {
        base = LONGLONG(m_position);
    } else if (from == end) {
        CString length;
        if (!QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length))
            throw CInternetException(ERROR_HTTP_HEADER_NOT_FOUND, m_dwContext);
        wchar_t* stop = nullptr;
        base = LONGLONG(wcstoull(length, &stop, 10));
        if (stop == length.GetString() || *stop != L'\0' || base < 0)
            throw CInternetException(ERROR_HTTP_INVALID_HEADER, m_dwContext);
    } else if (from != begin) {
        throw CInternetException(ERROR_INVALID_PARAMETER, m_dwContext);
    }
    if (base + offset < 0) throw CInternetException(ERROR_NEGATIVE_SEEK, m_dwContext);
    m_position = ULONGLONG(base + offset);
    return m_position;
}

BOOL CHttpFile::QueryInfo(DWORD infoLevel, CString& value) const {
    DWORD size = 64 * sizeof(wchar_t);
    for (;;) {
        DWORD bytes = size;
        wchar_t* buffer = value.GetBufferSetLength(int(size / sizeof(wchar_t)));
        if (HttpQueryInfoW(m_hFile, infoLevel, buffer, &bytes, nullptr)) {
            value.ReleaseBuffer(int(bytes / sizeof(wchar_t)));
            return TRUE;
        }
        value.ReleaseBuffer(0);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes <= size) return FALSE;
        size = bytes;
    }
}

CString CHttpFile::GetFileName() const { return UrlFileName(m_strURL); }

void CHttpFile::Close() {
    if (m_hFile) InternetCloseHandle(m_hFile);
    m_hFile = nullptr;
}

CInternetSession::CInternetSession(LPCWSTR agent, DWORD_PTR context, DWORD accessType,
                                   LPCWSTR proxyName, LPCWSTR proxyBypass, DWORD flags)
    : m_dwContext(context) {
    m_hSession = InternetOpenW(agent, accessType, proxyName, proxyBypass, flags);
    if (!m_hSession) throw CInternetException(GetLastError(), context);
}

CInternetSession::~CInternetSession() { Close(); }

std::unique_ptr<CHttpFile> CInternetSession::OpenURL(LPCWSTR url, DWORD_PTR context, DWORD flags,
                                                     LPCWSTR headers, DWORD headersLength) {
    const CString address = url ? url : L"";
    if (address.Left(7).CompareNoCase(L"http://") != 0 &&
        address.Left(8).CompareNoCase(L"https://") != 0) {
        throw CInternetException(ERROR_INTERNET_UNRECOGNIZED_SCHEME, context);
    }
    const HINTERNET file =
        InternetOpenUrlW(m_hSession, address, headers, headers ? headersLength : 0, flags, context);
    if (!file) throw CInternetException(GetLastError(), context);
    return std::unique_ptr<CHttpFile>(new CHttpFile(file, address, context));
}

void CInternetSession::Close() {
    if (m_hSession) InternetCloseHandle(m_hSession);
    m_hSession = nullptr;
}

CString UrlFileName(const CString& url) {
    // The path starts after "scheme://authority"; the query and the fragment are not part of it.
    int pathStart = 0;
    const int scheme = url.Find(L"://");
    if (scheme >= 0) {
        const int authorityEnd = url.Mid(scheme + 3).FindOneOf(L"/\\?#");
        pathStart = authorityEnd < 0 ? url.GetLength() : scheme + 3 + authorityEnd;
    }
    CString path = url.Mid(pathStart);
    const int pathEnd = path.FindOneOf(L"?#");
    if (pathEnd >= 0) path = path.Left(pathEnd);
    const int slash = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
    return path.Mid(slash + 1).Left(255);
}
