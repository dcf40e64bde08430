// Automation: a window's methods offered to scripts through IDispatch, declared as a static table.
//
//   const DispatchEntry CMyDlg::kDispatchMap[] = {
//       DispMethod(L"getPercent", &CMyDlg::getPercent),    // DISPID 1
//       DispMethod(L"confirm", &CMyDlg::confirm),          // DISPID 2
//   };
//   std::span<const DispatchEntry> CMyDlg::GetDispatchMap() const { return kDispatchMap; }
//
// A method's DISPID is its position in the table, from 1. Supported argument types: float
// (VT_R4), int (VT_I4), short (VT_I2), LPCWSTR / const CString& / CString (VT_BSTR). Supported
// results: void, float, int, BSTR (newly allocated, handed to the caller) and CString (turned
// into a newly allocated BSTR).
#pragma once

#include "framework/base/String.h"

#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

class CCmdTarget;

struct DispatchEntry {
    static constexpr int kMaxArgs = 4;
    using Thunk = void (*)(CCmdTarget* target, const DispatchEntry& entry, VARIANT* args,
                           VARIANT* result);

    const wchar_t* name;
    VARTYPE result;  // VT_EMPTY: no result
    int argCount;
    VARTYPE args[kMaxArgs];
    // Calls the member with arguments already coerced to args[] (in call order).
    Thunk call;
    // The member function pointer, kept as bytes so that one table type serves every class.
    alignas(void*) unsigned char member[2 * sizeof(void*)];
};

namespace dispatch_detail {

template <typename T>
struct Arg;
template <>
struct Arg<float> {
    static constexpr VARTYPE vt = VT_R4;
    static float From(const VARIANT& v) { return v.fltVal; }
};
template <>
struct Arg<int> {
    static constexpr VARTYPE vt = VT_I4;
    static int From(const VARIANT& v) { return v.lVal; }
};
template <>
struct Arg<short> {
    static constexpr VARTYPE vt = VT_I2;
    static short From(const VARIANT& v) { return v.iVal; }
};
template <>
struct Arg<LPCWSTR> {
    static constexpr VARTYPE vt = VT_BSTR;
    static LPCWSTR From(const VARIANT& v) { return v.bstrVal ? v.bstrVal : L""; }
};
template <>
struct Arg<CString> {
    static constexpr VARTYPE vt = VT_BSTR;
    static CString From(const VARIANT& v) {
        return CString(v.bstrVal ? v.bstrVal : L"", int(SysStringLen(v.bstrVal)));
    }
};
template <>
struct Arg<const CString&> : Arg<CString> {};

template <typename T>
struct Result;
template <>
struct Result<void> {
    static constexpr VARTYPE vt = VT_EMPTY;
};
template <>
struct Result<float> {
    static constexpr VARTYPE vt = VT_R4;
    static void Store(float value, VARIANT* out) { out->vt = VT_R4, out->fltVal = value; }
};
template <>
struct Result<int> {
    static constexpr VARTYPE vt = VT_I4;
    static void Store(int value, VARIANT* out) { out->vt = VT_I4, out->lVal = value; }
};
template <>
struct Result<BSTR> {
    static constexpr VARTYPE vt = VT_BSTR;
    static void Store(BSTR value, VARIANT* out) { out->vt = VT_BSTR, out->bstrVal = value; }
};
template <>
struct Result<CString> {
    static constexpr VARTYPE vt = VT_BSTR;
    static void Store(const CString& value, VARIANT* out) {
        out->bstrVal = value.AllocSysString();
        out->vt = VT_BSTR;
    }
};

template <typename Pmf, typename C, typename R, typename... A>
void Call(CCmdTarget* target, const DispatchEntry& entry, VARIANT* args, VARIANT* result) {
    Pmf pmf;
    std::memcpy(&pmf, entry.member, sizeof pmf);
    auto* self = static_cast<C*>(target);
    [&]<size_t... I>(std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            (self->*pmf)(Arg<A>::From(args[I])...);
        } else {
            R value = (self->*pmf)(Arg<A>::From(args[I])...);
            Result<R>::Store(value, result);
        }
    }
    (std::index_sequence_for<A...>{});
}

template <typename Pmf, typename C, typename R, typename... A>
DispatchEntry Make(const wchar_t* name, Pmf pmf) {
    static_assert(std::is_base_of_v<CCmdTarget, C>, "dispatch methods belong to a CCmdTarget");
    static_assert(sizeof...(A) <= DispatchEntry::kMaxArgs, "too many arguments");
    static_assert(sizeof(Pmf) <= sizeof(DispatchEntry::member));
    DispatchEntry entry{
        name, Result<R>::vt, int(sizeof...(A)), {Arg<A>::vt...}, &Call<Pmf, C, R, A...>, {}};
    std::memcpy(entry.member, &pmf, sizeof pmf);
    return entry;
}

}  // namespace dispatch_detail

template <typename C, typename R, typename... A>
DispatchEntry DispMethod(const wchar_t* name, R (C::*pmf)(A...)) {
    return dispatch_detail::Make<decltype(pmf), C, R, A...>(name, pmf);
}
template <typename C, typename R, typename... A>
DispatchEntry DispMethod(const wchar_t* name, R (C::*pmf)(A...) const) {
    return dispatch_detail::Make<decltype(pmf), C, R, A...>(name, pmf);
}

// The dispatch object of one CCmdTarget: its own small COM object. The target owns one
// reference; scripts and page hosts hold others. When the target dies it detaches, and later
// calls answer RPC_E_DISCONNECTED.
class CDispatchObject final : public IDispatch {
public:
    explicit CDispatchObject(CCmdTarget* target) : m_target(target) {}
    CDispatchObject(const CDispatchObject&) = delete;
    CDispatchObject& operator=(const CDispatchObject&) = delete;

    void Detach() { m_target = nullptr; }
    CCmdTarget* GetTarget() const { return m_target; }
    // The dispatch object behind an IDispatch, when it is one of ours; else null.
    static CDispatchObject* FromIDispatch(IDispatch* dispatch);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                     UINT* argErr) override;

private:
    ~CDispatchObject() = default;

    LONG m_refs = 1;
    CCmdTarget* m_target;
};
