/*
 * Implements the download classes on top of InternetRequest. CInternetSession opens an
 * asynchronous WinINet session, and OpenURL follows redirects itself by calling OpenOne once per
 * address. Each OpenOne call splits the address, opens a connection and a GET request, and sends
 * it through an InternetRequest that carries the session's cancel signal and deadline. The
 * resulting CHttpFile owns both the connection handle and that request. Its reads go through the
 * request, while seeks only move a caller-side position that the next read applies; failures
 * surface as CInternetException.
 */
#include "framework/internet/Internet.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <utility>

CString CInternetException::GetErrorMessage() const {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives a pointer to a
    // system-allocated buffer, hence the cast of &text; that buffer is released with LocalFree
    // below.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"wininet.dll"), m_dwError, 0,
                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    CString message;
    if (length > 0 && text) {
        message = CString(text, int(length));
        // System message texts end with a line break, which TrimRight drops.
        message.TrimRight();
    }
    if (text) LocalFree(text);
    // Covers a code that wininet.dll has no text for, as well as a failed lookup.
    if (message.IsEmpty()) message.Format(L"访问网络时发生了错误（%lu）。", m_dwError);
    return message;
}

CHttpFile::~CHttpFile() { Close(); }

UINT CHttpFile::Read(void* buffer, UINT count) {
    // A zero count returns before the handle check, so even a closed file answers 0 here.
    if (count == 0) return 0;
    if (!m_pRequest) throw CInternetException(ERROR_INVALID_HANDLE, m_dwContext);
    // Seeks are only recorded; the body moves when it is read from somewhere else.
    if (m_position != m_streamPosition) {
        // InternetSetFilePointer takes a signed 32-bit distance, so a recorded position past
        // LONG_MAX cannot be applied and raises instead.
        if (m_position > ULONGLONG(LONG_MAX) ||
            InternetSetFilePointer(m_pRequest->Handle(), LONG(m_position), nullptr, FILE_BEGIN,
                                   m_pRequest->Context()) == INVALID_SET_FILE_POINTER) {
            throw CInternetException(GetLastError(), m_dwContext);
        }
        m_streamPosition = m_position;
    }
    DWORD read = 0;
    const DWORD error = m_pRequest->Read(buffer, count, read);
    if (error != ERROR_SUCCESS) throw CInternetException(error, m_dwContext);
    // A read of 0 bytes at the body's end leaves both positions where they were.
    m_position += read;
    m_streamPosition = m_position;
    return read;
}

ULONGLONG CHttpFile::Seek(LONGLONG offset, UINT from) {
    // Only the caller-side position changes; nothing reaches the server until the next Read. For
    // example, a Content-Length of "1000" with offset -10 from end gives 990.
    LONGLONG base = 0;
    if (from == current) {
        base = LONGLONG(m_position);
    } else if (from == end) {
        CString length;
        if (!QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length))
            throw CInternetException(ERROR_HTTP_HEADER_NOT_FOUND, m_dwContext);
        wchar_t* stop = nullptr;
        base = LONGLONG(wcstoull(length, &stop, 10));
        // Rejects empty or non-numeric text and trailing characters; base < 0 catches a value
        // above LLONG_MAX that turned negative in the cast.
        if (stop == length.GetString() || *stop != L'\0' || base < 0)
            throw CInternetException(ERROR_HTTP_INVALID_HEADER, m_dwContext);
    } else if (from != begin) {
        throw CInternetException(ERROR_INVALID_PARAMETER, m_dwContext);
    }
    // For example, position 5 with offset -6 from current gives -1 and raises.
    if (base + offset < 0) throw CInternetException(ERROR_NEGATIVE_SEEK, m_dwContext);
    m_position = ULONGLONG(base + offset);
    return m_position;
}

BOOL CHttpFile::QueryInfo(DWORD infoLevel, CString& value) const {
    // Starts with room for 64 characters. When that is too small, HttpQueryInfoW fails with
    // ERROR_INSUFFICIENT_BUFFER and sets bytes to the size it needs, and the loop retries with
    // that size.
    DWORD size = 64 * sizeof(wchar_t);
    for (;;) {
        DWORD bytes = size;
        wchar_t* buffer = value.GetBufferSetLength(int(size / sizeof(wchar_t)));
        if (m_pRequest &&
            HttpQueryInfoW(m_pRequest->Handle(), infoLevel, buffer, &bytes, nullptr)) {
            // On success bytes counts the string without its terminating null, so halving it gives
            // the character length.
            value.ReleaseBuffer(int(bytes / sizeof(wchar_t)));
            return TRUE;
        }
        value.ReleaseBuffer(0);
        // The bytes <= size test ends the loop when the reported size would not grow, so it cannot
        // retry forever.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes <= size) return FALSE;
        size = bytes;
    }
}

CString CHttpFile::GetFileName() const { return UrlFileName(m_strURL); }

void CHttpFile::Close() {
    // The request is closed before the connection it was opened on; both are cleared, so a second
    // Close does nothing more.
    m_pRequest.reset();
    if (m_hConnection) InternetCloseHandle(m_hConnection);
    m_hConnection = nullptr;
}

CInternetSession::CInternetSession(LPCWSTR agent, DWORD_PTR context, DWORD accessType,
                                   LPCWSTR proxyName, LPCWSTR proxyBypass, DWORD flags)
    : m_dwContext(context) {
    m_hSession =
        InternetOpenW(agent, accessType, proxyName, proxyBypass, flags | INTERNET_FLAG_ASYNC);
    if (!m_hSession) throw CInternetException(GetLastError(), context);
    if (!InternetRequest::PrepareSession(m_hSession)) {
        const DWORD error = GetLastError();
        // A constructor that throws gets no destructor call, so the session handle is released
        // here first.
        Close();
        throw CInternetException(error, context);
    }
}

CInternetSession::~CInternetSession() { Close(); }

std::optional<CString> RedirectTarget(const CString& address, DWORD status,
                                      const CString& location) {
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    if (location.IsEmpty()) return std::nullopt;
    DWORD size = DWORD(address.GetLength() + location.GetLength() + 64);
    for (;;) {
        CString target;
        DWORD length = size;
        if (InternetCombineUrlW(address, location, target.GetBufferSetLength(int(size)), &length,
                                ICU_NO_ENCODE)) {
            target.ReleaseBuffer(int(length));
            return target;
        }
        target.ReleaseBuffer(0);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= size) return std::nullopt;
        size = length + 1;
    }
}

std::unique_ptr<CHttpFile> CInternetSession::OpenURL(LPCWSTR url, DWORD_PTR context, DWORD flags,
                                                     LPCWSTR headers, DWORD headersLength) {
    // WinINet's own following has no cap that holds everywhere (Wine follows a redirect loop
    // for ever, and on in the background once the wait has been given up), so each request
    // stops at the redirect, and the next one is made here.
    const CString name = url ? url : L"";
    // name keeps the address asked for, so the returned file is named after it while address
    // follows the redirects.
    CString address = name;
    // redirects counts the redirects already followed. The reply of the sixth request, seen with
    // redirects == 5, raises if it redirects again, so five are followed.
    for (int redirects = 0;; ++redirects) {
        std::unique_ptr<CHttpFile> reply = OpenOne(
            address, name, context, flags | INTERNET_FLAG_NO_AUTO_REDIRECT, headers, headersLength);
        CString status;
        CString location;
        // A reply without a status or a Location header is returned as it is.
        if (!reply->QueryInfo(HTTP_QUERY_STATUS_CODE, status) ||
            !reply->QueryInfo(HTTP_QUERY_LOCATION, location))
            return reply;
        const std::optional<CString> next =
            RedirectTarget(address, DWORD(wcstoul(status, nullptr, 10)), location);
        if (!next) return reply;
        if (redirects == kMaxRedirects)
            throw CInternetException(ERROR_HTTP_REDIRECT_FAILED, context);
        if (address.Left(8).CompareNoCase(L"https://") == 0 &&
            next->Left(7).CompareNoCase(L"http://") == 0)
            throw CInternetException(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR, context);
        // The redirect's own request and connection end before the next one begins.
        reply.reset();
        address = *next;
    }
}

std::unique_ptr<CHttpFile> CInternetSession::OpenOne(const CString& address, const CString& name,
                                                     DWORD_PTR context, DWORD flags,
                                                     LPCWSTR headers, DWORD headersLength) {
    if (address.Left(7).CompareNoCase(L"http://") != 0 &&
        address.Left(8).CompareNoCase(L"https://") != 0) {
        throw CInternetException(ERROR_INTERNET_UNRECOGNIZED_SCHEME, context);
    }
    // The address is taken apart here rather than given to InternetOpenUrl, so that the request
    // handle is ours from the start and a wait for the reply can be given up.
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    // Nonzero lengths with null pointers make InternetCrackUrlW point each component into
    // address's own text, so the strings below are built from pointer and length.
    parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength = 1;
    parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(address, DWORD(address.GetLength()), 0, &parts))
        throw CInternetException(GetLastError(), context);
    const CString host(parts.lpszHostName, int(parts.dwHostNameLength));
    const CString user(parts.lpszUserName, int(parts.dwUserNameLength));
    const CString password(parts.lpszPassword, int(parts.dwPasswordLength));
    CString path = CString(parts.lpszUrlPath, int(parts.dwUrlPathLength)) +
                   CString(parts.lpszExtraInfo, int(parts.dwExtraInfoLength));
    const int fragment = path.Find(L'#');  // never sent
    if (fragment >= 0) path = path.Left(fragment);
    // For example, an empty path becomes "/".
    if (path.IsEmpty() || path[0] != L'/') path = L"/" + path;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;

    // InternetHandle closes the connection if any later step throws; Release hands it to CHttpFile
    // only once sending succeeded.
    InternetHandle connection(InternetConnectW(
        m_hSession, host, parts.nPort, user.IsEmpty() ? nullptr : user.GetString(),
        password.IsEmpty() ? nullptr : password.GetString(), INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection.Get()) throw CInternetException(GetLastError(), context);
    // The request is made before HttpOpenRequestW because its Context() must be passed there for
    // the callback to find it.
    auto request = std::make_unique<InternetRequest>(m_pCancel);
    request->SetDeadline(m_deadline);
    const HINTERNET handle = HttpOpenRequestW(connection.Get(), L"GET", path, nullptr, nullptr,
                                              nullptr, flags, request->Context());
    if (!handle) throw CInternetException(GetLastError(), context);
    request->Attach(handle);
    // After Attach the request owns the handle, so a thrown error closes it when request is
    // destroyed.
    const DWORD error = request->SendRequest(headers, headers ? headersLength : 0);
    if (error != ERROR_SUCCESS) throw CInternetException(error, context);
    return std::unique_ptr<CHttpFile>(
        new CHttpFile(connection.Release(), std::move(request), name, context));
}

void CInternetSession::Close() {
    if (m_hSession) InternetCloseHandle(m_hSession);
    m_hSession = nullptr;
}

CString UrlFileName(const CString& url) {
    // The path starts after "scheme://authority"; the query and the fragment are not part of it.
    int pathStart = 0;
    // Without "://" the whole string is treated as path. With an authority and no path after it,
    // pathStart is the string's length, giving an empty name.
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
