// The class library's internet classes over WinINet, as far as a download needs them: a session,
// the HTTP file that opening an address gives, and the internet error. Every blocking step (the
// connection and the reply's head; each read of the body) ends within InternetRequest's deadline.
#pragma once

#include "framework/base/CancelSignal.h"
#include "framework/base/Exception.h"
#include "framework/base/String.h"
#include "framework/internet/InternetRequest.h"

#include <wininet.h>

#include <climits>
#include <memory>
#include <optional>

class CInternetException : public CException {
public:
    explicit CInternetException(DWORD error, DWORD_PTR context = 0)
        : m_dwError(error), m_dwContext(context) {}

    // WinINet's own text for the error, or a general text with the error's number.
    CString GetErrorMessage() const override;

    DWORD m_dwError;
    DWORD_PTR m_dwContext;
};

// The body of one HTTP reply, read as a file. Closing it (or destroying it) ends the request.
class CHttpFile {
public:
    enum SeekPosition : UINT { begin = FILE_BEGIN, current = FILE_CURRENT, end = FILE_END };

    ~CHttpFile();
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // Reads up to count bytes; 0 at the end of the body. Raises CInternetException, with
    // ERROR_INTERNET_TIMEOUT when no byte came within the deadline.
    UINT Read(void* buffer, UINT count);
    // The end is the length that the server declared for the body; a body without a declared
    // length has no end to seek to. Raises CInternetException when the seek is impossible.
    ULONGLONG Seek(LONGLONG offset, UINT from);
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    // One reply header's value (HTTP_QUERY_* without flags); FALSE when the reply has none.
    BOOL QueryInfo(DWORD infoLevel, CString& value) const;
    // The last segment of the address's path: the part after the last "/" or "\", without the
    // query or fragment, at most 255 characters.
    CString GetFileName() const;
    CString GetFileURL() const { return m_strURL; }
    void Close();

private:
    friend class CInternetSession;
    CHttpFile(HINTERNET connection, std::unique_ptr<InternetRequest> request, const CString& url,
              DWORD_PTR context)
        : m_hConnection(connection),
          m_pRequest(std::move(request)),
          m_strURL(url),
          m_dwContext(context) {}

    HINTERNET m_hConnection;
    std::unique_ptr<InternetRequest> m_pRequest;
    CString m_strURL;
    DWORD_PTR m_dwContext;
    ULONGLONG m_position = 0;        // as the caller sees it
    ULONGLONG m_streamPosition = 0;  // where the next byte of the body comes from
};

class CInternetSession {
public:
    // Opens the session (in WinINet's asynchronous mode, whatever the flags, so that every wait
    // has an end); raises CInternetException when WinINet refuses.
    explicit CInternetSession(LPCWSTR agent = nullptr, DWORD_PTR context = 1,
                              DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG,
                              LPCWSTR proxyName = nullptr, LPCWSTR proxyBypass = nullptr,
                              DWORD flags = 0);
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // At most this many redirects are followed for one address.
    static constexpr int kMaxRedirects = 5;

    // Sends a GET for an http or https address and gives its reply, whatever the status. A
    // redirect (301, 302, 303, 307, 308 with a Location) is followed here, not by WinINet, to an
    // http or https address resolved against the one that answered, never from https to http,
    // at most kMaxRedirects times; the reply's file name stays the one of the address asked for.
    // Raises CInternetException when the address cannot be opened, with ERROR_INTERNET_TIMEOUT
    // when the reply's head did not come within the deadline, ERROR_HTTP_REDIRECT_FAILED past
    // the redirect cap; nothing of a request goes on once it has raised.
    std::unique_ptr<CHttpFile> OpenURL(LPCWSTR url, DWORD_PTR context = 1,
                                       DWORD flags = INTERNET_FLAG_TRANSFER_ASCII,
                                       LPCWSTR headers = nullptr, DWORD headersLength = DWORD(-1));
    void Close();

    DWORD_PTR GetContext() const { return m_dwContext; }
    // Once the signal is set, the requests opened here end their steps at once with
    // ERROR_INTERNET_OPERATION_CANCELLED. It must outlive them.
    void SetCancelSignal(const CancelSignal* cancel) { m_pCancel = cancel; }
    // A moment (GetTickCount64) by which every step of the requests opened here ends, redirects
    // and every read of the body included, with ERROR_INTERNET_TIMEOUT. None by default.
    void SetDeadline(ULONGLONG deadline) { m_deadline = deadline; }

private:
    // One request without WinINet's own redirect following; the reply is named after name.
    std::unique_ptr<CHttpFile> OpenOne(const CString& address, const CString& name,
                                       DWORD_PTR context, DWORD flags, LPCWSTR headers,
                                       DWORD headersLength);

    HINTERNET m_hSession = nullptr;
    DWORD_PTR m_dwContext;
    const CancelSignal* m_pCancel = nullptr;
    ULONGLONG m_deadline = ULLONG_MAX;
};

// Where a reply from address redirects to: its Location resolved against address, for the
// statuses 301, 302, 303, 307 and 308; nullopt for any other reply.
std::optional<CString> RedirectTarget(const CString& address, DWORD status,
                                      const CString& location);

// The last segment of an address's path as CHttpFile::GetFileName gives it.
CString UrlFileName(const CString& url);
