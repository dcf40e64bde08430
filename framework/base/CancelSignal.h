// A request, set on one thread, that work on another thread stop. It is a manual-reset event,
// so that a wait on it (alone or beside other handles) wakes the moment it is set, and it stays
// set for every later look.
#pragma once

#include <windows.h>

class CancelSignal {
public:
    // Not set. Raises CMemoryException when the platform has no event to give.
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void Set() { SetEvent(m_hEvent); }
    bool IsSet() const { return Wait(0); }
    // Waits up to ms milliseconds; true as soon as the signal is set.
    bool Wait(DWORD ms) const { return WaitForSingleObject(m_hEvent, ms) == WAIT_OBJECT_0; }
    HANDLE Handle() const { return m_hEvent; }

private:
    HANDLE m_hEvent;
};
