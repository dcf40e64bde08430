#include "framework/internet/InternetRequest.h"

#include "framework/base/Exception.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

// What WinINet may still touch after the caller has stopped waiting: the completion's result and
// every out-parameter of a call that went pending. It outlives its request object until WinINet
// has said the last word on the handle (INTERNET_STATUS_HANDLE_CLOSING).
struct InternetRequest::Shared {
    Shared() : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!done) throw CMemoryException();
    }
    ~Shared() { CloseHandle(done); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    HANDLE done;  // set by the completion of the pending call
    HINTERNET handle = nullptr;
    bool pending = false;   // a call is out; its completion is awaited
    bool orphaned = false;  // the request object has let go
    DWORD_PTR result = 0;   // of the last completion
    DWORD error = ERROR_SUCCESS;
    DWORD available = 0;  // InternetQueryDataAvailable's out-parameter
    DWORD read = 0;       // InternetReadFile's
    std::vector<char> buffer;
};

namespace {

std::atomic<DWORD> g_stepTimeoutMs{InternetRequest::kStepTimeoutMs};

// The requests by context value. WinINet reports on its own threads, also after a handle was
// closed and after the waiter gave up, so a report finds its request here under the lock or
// finds nothing. Never destroyed: a late report may come while the program's statics go.
struct Registry {
    std::mutex mutex;
    std::unordered_map<DWORD_PTR, std::shared_ptr<InternetRequest::Shared>> requests;
    DWORD_PTR next = 1;  // WinINet reports nothing for the context 0
};

Registry& Requests() {
    static Registry* const registry = new Registry;
    return *registry;
}

void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                             DWORD) {
    if (status != INTERNET_STATUS_REQUEST_COMPLETE && status != INTERNET_STATUS_HANDLE_CLOSING)
        return;
    try {
        Registry& registry = Requests();
        std::lock_guard lock(registry.mutex);
        const auto found = registry.requests.find(context);
        if (found == registry.requests.end()) return;
        InternetRequest::Shared& shared = *found->second;
        if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
            if (!shared.pending) return;
            const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
            shared.result = result ? result->dwResult : 0;
            shared.error = result ? result->dwError : ERROR_INTERNET_INTERNAL_ERROR;
            shared.pending = false;
            SetEvent(shared.done);
        } else if (shared.orphaned && handle == shared.handle) {
            registry.requests.erase(found);
        }
    } catch (...) {
        // Nothing may leave WinINet's thread; a report that cannot be taken is a step that
        // runs into its deadline.
    }
}

}  // namespace

InternetRequest::InternetRequest(const CancelSignal* cancel)
    : m_shared(std::make_shared<Shared>()), m_pCancel(cancel) {
    Registry& registry = Requests();
    std::lock_guard lock(registry.mutex);
    m_context = registry.next++;
    registry.requests.emplace(m_context, m_shared);
}

InternetRequest::~InternetRequest() { Close(); }

bool InternetRequest::PrepareSession(HINTERNET session) {
    return InternetSetStatusCallbackW(session, StatusCallback) != INTERNET_INVALID_STATUS_CALLBACK;
}

void InternetRequest::SetStepTimeoutForTests(DWORD ms) { g_stepTimeoutMs = ms; }

DWORD InternetRequest::StepTimeout() { return g_stepTimeoutMs; }

void InternetRequest::Attach(HINTERNET request) {
    std::lock_guard lock(Requests().mutex);
    m_shared->handle = request;
    m_hRequest = request;
}

void InternetRequest::Close() {
    Registry& registry = Requests();
    if (m_hRequest) {
        {
            std::lock_guard lock(registry.mutex);
            m_shared->orphaned = true;
        }
        // Not under the lock: WinINet may report the closing on this very thread.
        InternetCloseHandle(m_hRequest);
        m_hRequest = nullptr;
    }
    std::lock_guard lock(registry.mutex);
    // A call still out may yet write to its out-parameters; its entry then stays until the
    // handle's closing is reported.
    if (!m_shared->pending) registry.requests.erase(m_context);
}

DWORD InternetRequest::Fail(DWORD error) {
    m_dwFailure = error;
    Close();
    return error;
}

// Runs one WinINet call; when it goes pending, waits for its completion until the deadline or a
// cancel. pended tells whether the result came through the callback.
template <typename Call>
DWORD InternetRequest::Complete(Call call, ULONGLONG deadline, bool& pended) {
    pended = false;
    Registry& registry = Requests();
    {
        std::lock_guard lock(registry.mutex);
        m_shared->pending = true;
        m_shared->result = 0;
        m_shared->error = ERROR_SUCCESS;
        ResetEvent(m_shared->done);
    }
    const DWORD error = call(*m_shared) ? ERROR_SUCCESS : GetLastError();
    if (error != ERROR_IO_PENDING) {
        std::lock_guard lock(registry.mutex);
        m_shared->pending = false;
        return error;
    }
    pended = true;

    const HANDLE handles[] = {m_shared->done, m_pCancel ? m_pCancel->Handle() : nullptr};
    const ULONGLONG now = GetTickCount64();
    const DWORD wait = WaitForMultipleObjects(m_pCancel ? 2 : 1, handles, FALSE,
                                              deadline > now ? DWORD(deadline - now) : 0);
    if (wait == WAIT_OBJECT_0) {
        // dwResult tells success; only a failure's dwError is an error (a query for data
        // reports the bytes available there).
        std::lock_guard lock(registry.mutex);
        if (m_shared->result) return ERROR_SUCCESS;
        return m_shared->error != ERROR_SUCCESS ? m_shared->error : ERROR_INTERNET_INTERNAL_ERROR;
    }
    if (wait == WAIT_OBJECT_0 + 1) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (wait == WAIT_TIMEOUT) return Fail(ERROR_INTERNET_TIMEOUT);
    return Fail(GetLastError());
}

std::optional<ULONGLONG> InternetRequest::StepDeadline() const {
    const ULONGLONG now = GetTickCount64();
    if (now >= m_deadline) return std::nullopt;
    return std::min(now + StepTimeout(), m_deadline);
}

DWORD InternetRequest::SendRequest(LPCWSTR headers, DWORD headersLength) {
    if (m_dwFailure != ERROR_SUCCESS) return m_dwFailure;
    if (!m_hRequest) return ERROR_INVALID_HANDLE;
    if (m_pCancel && m_pCancel->IsSet()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    const std::optional<ULONGLONG> deadline = StepDeadline();
    if (!deadline) return Fail(ERROR_INTERNET_TIMEOUT);
    bool pended;
    return Complete(
        [&](Shared&) { return HttpSendRequestW(m_hRequest, headers, headersLength, nullptr, 0); },
        *deadline, pended);
}

DWORD InternetRequest::Read(void* buffer, DWORD count, DWORD& read) {
    read = 0;
    if (m_dwFailure != ERROR_SUCCESS) return m_dwFailure;
    if (!m_hRequest) return ERROR_INVALID_HANDLE;
    if (m_pCancel && m_pCancel->IsSet()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (count == 0) return ERROR_SUCCESS;
    // Checked before each read, also one that WinINet could serve at once from what it holds.
    const std::optional<ULONGLONG> stepDeadline = StepDeadline();
    if (!stepDeadline) return Fail(ERROR_INTERNET_TIMEOUT);
    const ULONGLONG deadline = *stepDeadline;

    // Wait until bytes have arrived (or the body has ended): a read of no more than those is
    // then served from WinINet's buffer and does not go pending itself.
    for (bool pended = true; pended;) {
        const DWORD error = Complete(
            [&](Shared& shared) {
                return InternetQueryDataAvailable(m_hRequest, &shared.available, 0, 0);
            },
            deadline, pended);
        if (error != ERROR_SUCCESS) return error;
    }
    const DWORD wanted = std::min(count, m_shared->available);
    if (wanted == 0) return ERROR_SUCCESS;
    if (m_shared->buffer.size() < wanted) m_shared->buffer.resize(wanted);

    bool pended = false;
    const DWORD error = Complete(
        [&](Shared& shared) {
            return InternetReadFile(m_hRequest, shared.buffer.data(), wanted, &shared.read);
        },
        deadline, pended);
    if (error != ERROR_SUCCESS) return error;
    std::lock_guard lock(Requests().mutex);
    read = std::min(m_shared->read, wanted);
    std::memcpy(buffer, m_shared->buffer.data(), read);
    return ERROR_SUCCESS;
}
