// One WinINet HTTP request whose blocking steps each end within a deadline.
//
// WinINet's own time-out options are not honoured everywhere (Wine ignores them), and closing a
// handle from another thread does not end a synchronous call that is blocked in the network, so
// a server that accepts a connection and then stays silent would hold its caller for ever. In
// asynchronous mode a call answers ERROR_IO_PENDING at once and reports its end to the session's
// status callback; the wait for that report can give up, and closing the handle then leaves the
// request behind. This class keeps the callers' blocking shape: the session is opened with
// INTERNET_FLAG_ASYNC and prepared with PrepareSession, the request handle is created with
// Context() and handed over with Attach, and SendRequest and Read wait for their step.
#pragma once

#include "framework/base/CancelSignal.h"

#include <windows.h>
#include <wininet.h>

#include <climits>
#include <memory>
#include <optional>
#include <utility>

// Owns a WinINet handle (session, connection or request) and closes it.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : m_handle(handle) {}
    ~InternetHandle() {
        if (m_handle) InternetCloseHandle(m_handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET Get() const { return m_handle; }
    HINTERNET Release() { return std::exchange(m_handle, nullptr); }

private:
    HINTERNET m_handle;
};

class InternetRequest {
public:
    // The longest wait of one step: the connection and the reply's head, or one read of the body.
    static constexpr DWORD kStepTimeoutMs = 30000;

    // cancel, when given, ends a step at once with ERROR_INTERNET_OPERATION_CANCELLED.
    explicit InternetRequest(const CancelSignal* cancel = nullptr);
    // Closes the request handle.
    ~InternetRequest();
    InternetRequest(const InternetRequest&) = delete;
    InternetRequest& operator=(const InternetRequest&) = delete;

    // Routes the asynchronous completions of a session opened with INTERNET_FLAG_ASYNC to the
    // requests made in it; false when WinINet refuses the callback.
    static bool PrepareSession(HINTERNET session);
    // The step deadline for every request of the process; tests shorten it.
    static void SetStepTimeoutForTests(DWORD ms);
    static DWORD StepTimeout();

    // A moment (GetTickCount64) by which every step ends, besides its own deadline, so that a
    // reply that keeps trickling in cannot hold its caller for ever. None by default.
    void SetDeadline(ULONGLONG deadline) { m_deadline = deadline; }

    // The context value the request handle must be created with.
    DWORD_PTR Context() const { return m_context; }
    // Takes the request handle over, once, before any step; Close or the destructor closes it.
    void Attach(HINTERNET request);
    HINTERNET Handle() const { return m_hRequest; }

    // Sends the request and waits for the reply's head (name look-up and connection included).
    // Answers ERROR_SUCCESS or the error: ERROR_INTERNET_TIMEOUT when a deadline passed,
    // ERROR_INTERNET_OPERATION_CANCELLED when the cancel signal was set. After either of those
    // the request is closed and every later step answers the same error.
    DWORD SendRequest(LPCWSTR headers = nullptr, DWORD headersLength = 0);
    // Reads up to count bytes of the body into buffer; read is 0 at the body's end. Answers as
    // SendRequest does.
    DWORD Read(void* buffer, DWORD count, DWORD& read);

    void Close();

    struct Shared;

private:
    template <typename Call>
    DWORD Complete(Call call, ULONGLONG deadline, bool& pended);
    DWORD Fail(DWORD error);
    // Where the next step's wait ends; nullopt when the whole request's deadline has passed.
    std::optional<ULONGLONG> StepDeadline() const;

    std::shared_ptr<Shared> m_shared;
    DWORD_PTR m_context;
    HINTERNET m_hRequest = nullptr;
    const CancelSignal* m_pCancel;
    DWORD m_dwFailure = ERROR_SUCCESS;
    ULONGLONG m_deadline = ULLONG_MAX;
};
