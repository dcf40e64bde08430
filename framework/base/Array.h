// CArray: the class library's growable array; appending stores a copy.
#pragma once

#include "framework/base/String.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

// ARG_T is the parameter type of Add, SetAt and InsertAt. The items live in a std::vector, so Add,
// InsertAt and RemoveAt may invalidate references and iterators taken earlier.
template <typename T, typename ARG_T = const T&>
class CArray {
public:
    using INT_PTR = std::intptr_t;

    INT_PTR GetSize() const { return INT_PTR(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    // Answers -1 for an empty array.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return m_items.empty(); }

    // Appends a copy; answers its index.
    INT_PTR Add(ARG_T item) {
        m_items.push_back(item);
        return GetUpperBound();
    }

    // Index access is checked: an index outside the array raises std::out_of_range.
    T& operator[](INT_PTR index) { return m_items.at(size_t(index)); }
    // A negative index becomes a huge size_t and so also raises std::out_of_range.
    const T& operator[](INT_PTR index) const { return m_items.at(size_t(index)); }
    T& ElementAt(INT_PTR index) { return m_items.at(size_t(index)); }
    const T& GetAt(INT_PTR index) const { return m_items.at(size_t(index)); }
    void SetAt(INT_PTR index, ARG_T item) { m_items.at(size_t(index)) = item; }

    // A negative size empties the array; new elements are value-initialized.
    void SetSize(INT_PTR size) { m_items.resize(size_t(size < 0 ? 0 : size)); }
    void RemoveAll() { m_items.clear(); }
    void RemoveAt(INT_PTR index, INT_PTR count = 1) {
        // A count of 0 is allowed at any index up to the size; e.g. size 3, index 2, count 2
        // raises.
        if (index < 0 || count < 0 || index + count > GetSize()) throw std::out_of_range("CArray");
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }
    void InsertAt(INT_PTR index, ARG_T item, INT_PTR count = 1) {
        // index may equal the size, which appends; count copies of item go in before index.
        if (index < 0 || index > GetSize() || count < 0) throw std::out_of_range("CArray");
        m_items.insert(m_items.begin() + index, size_t(count), item);
    }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<T> m_items;
};

// A list of texts.
using CStringArray = CArray<CString, const CString&>;
