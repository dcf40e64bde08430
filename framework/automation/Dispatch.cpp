#include "framework/automation/Dispatch.h"

#include "framework/automation/CmdTarget.h"
#include "framework/base/Exception.h"
#include "framework/base/Module.h"

#include <exception>

namespace {

// Answered only by our own dispatch objects, so that a page host can find the method table
// behind an IDispatch it was given.
const IID kIID_DispatchObject = {
    0x5c0b7a1e, 0x93d2, 0x4c1f, {0x8e, 0x61, 0x2a, 0x47, 0xd0, 0x3b, 0x95, 0xc4}};

bool IsNumber(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_BOOL:
        case VT_DECIMAL:
        case VT_CY:
            return true;
        default:
            return false;
    }
}

// Numbers convert among themselves (a script passes 1 as VT_I4 or VT_R8 where a short is
// wanted); text stays text. Anything else is a type mismatch.
HRESULT Coerce(const VARIANT& source, VARTYPE wanted, VARIANT* out) {
    const VARTYPE given = V_VT(&source) & ~VT_BYREF;
    const bool fits = wanted == VT_BSTR ? given == VT_BSTR : IsNumber(given);
    if (!fits) return DISP_E_TYPEMISMATCH;
    return VariantChangeType(out, const_cast<VARIANT*>(&source), 0, wanted);
}

void FillException(EXCEPINFO* info, HRESULT code, const CString& text) {
    if (!info) return;
    *info = EXCEPINFO{};
    info->scode = code;
    try {
        info->bstrSource = AfxGetAppName().AllocSysString();
        info->bstrDescription = text.AllocSysString();
    } catch (const CMemoryException&) {
        info->scode = E_OUTOFMEMORY;
    }
}

}  // namespace

CDispatchObject* CDispatchObject::FromIDispatch(IDispatch* dispatch) {
    if (!dispatch) return nullptr;
    void* found = nullptr;
    if (FAILED(dispatch->QueryInterface(kIID_DispatchObject, &found)) || !found) return nullptr;
    auto* object = static_cast<CDispatchObject*>(found);
    object->Release();
    return object;
}

HRESULT CDispatchObject::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kIID_DispatchObject) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CDispatchObject::AddRef() { return ULONG(InterlockedIncrement(&m_refs)); }

ULONG CDispatchObject::Release() {
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return ULONG(refs);
}

HRESULT CDispatchObject::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CDispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

// Names are matched without regard to case, as automation clients expect.
HRESULT CDispatchObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                       DISPID* ids) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    if (count == 0) return S_OK;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (!m_target) return DISP_E_UNKNOWNNAME;
    const auto map = m_target->GetDispatchMap();
    for (size_t i = 0; i < map.size(); ++i) {
        if (names[0] && CompareStringOrdinal(names[0], -1, map[i].name, -1, TRUE) == CSTR_EQUAL) {
            ids[0] = DISPID(i + 1);
            break;
        }
    }
    // No method has named parameters.
    if (ids[0] == DISPID_UNKNOWN || count > 1) return DISP_E_UNKNOWNNAME;
    return S_OK;
}

HRESULT CDispatchObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!m_target) return RPC_E_DISCONNECTED;
    const auto map = m_target->GetDispatchMap();
    if (id < 1 || size_t(id) > map.size()) return DISP_E_MEMBERNOTFOUND;
    const DispatchEntry& entry = map[size_t(id - 1)];
    // A property read of a method is a call: scripts read argument-less methods that way.
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;

    static DISPPARAMS noParams{};
    if (!params) params = &noParams;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (int(params->cArgs) != entry.argCount) return DISP_E_BADPARAMCOUNT;

    // Arguments arrive last first.
    VARIANT args[DispatchEntry::kMaxArgs];
    for (auto& arg : args)
        VariantInit(&arg);
    struct Clear {
        VARIANT* args;
        ~Clear() {
            for (int i = 0; i < DispatchEntry::kMaxArgs; ++i)
                VariantClear(&args[i]);
        }
    } clear{args};
    for (int i = 0; i < entry.argCount; ++i) {
        const UINT position = params->cArgs - 1 - UINT(i);
        const HRESULT hr = Coerce(params->rgvarg[position], entry.args[i], &args[i]);
        if (FAILED(hr)) {
            if (argErr) *argErr = position;
            return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
        }
    }

    // The method may end the window, and with it the last reference to this object.
    AddRef();
    struct Hold {
        CDispatchObject* self;
        ~Hold() { self->Release(); }
    } hold{this};
    VARIANT value;
    VariantInit(&value);
    try {
        entry.call(m_target, entry, args, &value);
    } catch (const CMemoryException& e) {
        FillException(excepInfo, E_OUTOFMEMORY, e.GetErrorMessage());
        return DISP_E_EXCEPTION;
    } catch (const CException& e) {
        FillException(excepInfo, E_FAIL, e.GetErrorMessage());
        return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        FillException(excepInfo, E_OUTOFMEMORY, CMemoryException().GetErrorMessage());
        return DISP_E_EXCEPTION;
    } catch (const std::exception& e) {
        FillException(excepInfo, E_FAIL, MultiByteToWide(CStringA(e.what()), CP_UTF8));
        return DISP_E_EXCEPTION;
    } catch (...) {
        FillException(excepInfo, E_UNEXPECTED, L"");
        return DISP_E_EXCEPTION;
    }
    // Callers own pVarResult's old content; it is overwritten, as automation does.
    if (result) {
        *result = value;
    } else {
        VariantClear(&value);
    }
    return S_OK;
}
