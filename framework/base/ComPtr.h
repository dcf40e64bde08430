// Holds one COM interface pointer and releases it.
#pragma once

#include <utility>

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    // For a call that hands out an interface: releases the one held, answers where the new one
    // goes.
    T** Put() {
        Reset();
        return &m_p;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset() {
        if (m_p) std::exchange(m_p, nullptr)->Release();
    }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
