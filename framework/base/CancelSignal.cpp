/*
 * Creates the manual-reset, initially unset event, and closes it on destruction.
 */
#include "framework/base/CancelSignal.h"

#include "framework/base/Exception.h"

CancelSignal::CancelSignal() : m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!m_hEvent) throw CMemoryException();
}

CancelSignal::~CancelSignal() { CloseHandle(m_hEvent); }
