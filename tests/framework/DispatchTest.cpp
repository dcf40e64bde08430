/*
 * Tests CCmdTarget's automation: a target lists member functions in a dispatch table, and its
 * IDispatch resolves names to DISPIDs equal to their positions from 1. It converts VARIANT
 * arguments to each method's parameter types and return values back to VARIANTs, and a thrown
 * CFileException becomes DISP_E_EXCEPTION. The fixture reverses arguments into DISPPARAMS as COM
 * expects, and clears the last result and EXCEPINFO before each call. The last test checks
 * reference counts, and that a dispatch object outliving its target refuses calls.
 */
#include "framework/automation/CmdTarget.h"
#include "framework/base/File.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CScriptTarget : public CCmdTarget {
public:
    // Without this call GetIDispatch gives null, as the plain CCmdTarget in the last test shows.
    CScriptTarget() { EnableAutomation(); }

    float getRatio() { return 0.25f; }
    int getCount() const { return 42; }
    BSTR getName() { return CString(L"名字").AllocSysString(); }
    CString getTitle() { return L"title"; }
    int twice(short n) { return 2 * n; }
    CString join(LPCWSTR a, const CString& b) { return CString(a) + L"+" + b; }
    void touch() { ++m_touched; }
    // Cause accessDenied, platform code 5, and a path that the test later finds in the exception's
    // description.
    void fail() { throw CFileException(CFileException::accessDenied, 5, L"C:\\x.txt"); }

    std::span<const DispatchEntry> GetDispatchMap() const override;
    static const DispatchEntry kDispatchMap[];

    int m_touched = 0;
};

const DispatchEntry CScriptTarget::kDispatchMap[] = {
    DispMethod(L"getRatio", &CScriptTarget::getRatio),  // 1
    DispMethod(L"getCount", &CScriptTarget::getCount),  // 2
    DispMethod(L"getName", &CScriptTarget::getName),    // 3
    DispMethod(L"getTitle", &CScriptTarget::getTitle),  // 4
    DispMethod(L"twice", &CScriptTarget::twice),        // 5
    DispMethod(L"join", &CScriptTarget::join),          // 6
    DispMethod(L"touch", &CScriptTarget::touch),        // 7
    DispMethod(L"fail", &CScriptTarget::fail),          // 8
};
std::span<const DispatchEntry> CScriptTarget::GetDispatchMap() const { return kDispatchMap; }

// A VARIANT that clears itself.
struct Var : VARIANT {
    // VariantInit leaves VT_EMPTY, so the destructor's VariantClear is harmless on a Var that was
    // never set.
    Var() { VariantInit(this); }
    explicit Var(int v) : Var() { vt = VT_I4, lVal = v; }
    explicit Var(double v) : Var() { vt = VT_R8, dblVal = v; }
    explicit Var(const wchar_t* v) : Var() { vt = VT_BSTR, bstrVal = SysAllocString(v); }
    ~Var() { VariantClear(this); }
    // No copies, so no two Vars free the same BSTR. The vectors in Invoke hold plain VARIANT bit
    // copies that own nothing, and each Var still frees its own string.
    Var(const Var&) = delete;
};

struct Call {
    HRESULT hr;
    // Starts at UINT(-1) so that an index written by Invoke can be told from none.
    UINT argErr = UINT(-1);
};

class DispatchTest : public ::testing::Test {
protected:
    // args in call order; Invoke receives them last first.
    Call Invoke(DISPID id, std::vector<VARIANT> args = {}, WORD flags = DISPATCH_METHOD) {
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
        Call call;
        // The last call's BSTRs are freed first; otherwise they would leak or be mistaken for this
        // call's output.
        VariantClear(&result);
        SysFreeString(error.bstrDescription);
        SysFreeString(error.bstrSource);
        error = EXCEPINFO{};
        call.hr = dispatch->Invoke(id, IID_NULL, 0, flags, &params, &result, &error, &call.argErr);
        return call;
    }

    CScriptTarget target;
    // GetIDispatch(FALSE) adds no reference, so the fixture releases nothing. The count test below
    // shows only the TRUE form adds one.
    IDispatch* dispatch = target.GetIDispatch(FALSE);
    Var result;
    EXCEPINFO error{};

    // Frees the strings of the last call; result is cleared by Var's own destructor.
    ~DispatchTest() override {
        SysFreeString(error.bstrDescription);
        SysFreeString(error.bstrSource);
    }
};

// Matching ignores case, so "TWICE" finds 5. Unknown or empty names give DISPID_UNKNOWN, and id
// starts at 77 so that a missing write would show.
TEST_F(DispatchTest, NamesMapToTablePositions) {
    struct Case {
        const wchar_t* name;
        HRESULT hr;
        DISPID id;
    } cases[] = {
        {L"getRatio", S_OK, 1},
        {L"fail", S_OK, 8},
        {L"TWICE", S_OK, 5},
        {L"missing", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {L"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
    };
    for (const auto& c : cases) {
        LPOLESTR name = const_cast<LPOLESTR>(c.name);
        DISPID id = 77;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), c.hr) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    // Methods have no named parameters.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"twice"), const_cast<LPOLESTR>(L"n")};
    DISPID ids[2];
    // The method name still resolves to 5, but the parameter name fails, and the whole call
    // reports DISP_E_UNKNOWNNAME.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

// float becomes VT_R4, int becomes VT_I4, BSTR and CString both become VT_BSTR, and void leaves
// VT_EMPTY.
TEST_F(DispatchTest, ResultsCrossAsVariantsOfTheirType) {
    ASSERT_EQ(Invoke(1).hr, S_OK);
    EXPECT_EQ(result.vt, VT_R4);
    EXPECT_EQ(result.fltVal, 0.25f);

    ASSERT_EQ(Invoke(2).hr, S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);

    for (DISPID id : {3, 4}) {
        ASSERT_EQ(Invoke(id).hr, S_OK);
        ASSERT_EQ(result.vt, VT_BSTR);
        EXPECT_STREQ(result.bstrVal, id == 3 ? L"名字" : L"title");
    }

    ASSERT_EQ(Invoke(7).hr, S_OK);
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_EQ(target.m_touched, 1);

    Var a(L"a"), b(L"b");
    // Given in call order, so join receives a then b and returns "a+b".
    ASSERT_EQ(Invoke(6, {a, b}).hr, S_OK);
    EXPECT_STREQ(result.bstrVal, L"a+b");
}

TEST_F(DispatchTest, PropertyReadOfAnArgumentlessMethodCallsIt) {
    ASSERT_EQ(Invoke(2, {}, DISPATCH_PROPERTYGET).hr, S_OK);
    EXPECT_EQ(result.lVal, 42);
    // With both flags set, the argumentless method simply runs once.
    ASSERT_EQ(Invoke(7, {}, DISPATCH_PROPERTYGET | DISPATCH_METHOD).hr, S_OK);
    EXPECT_EQ(target.m_touched, 1);

    // A method that needs arguments cannot be read, and nothing can be written.
    EXPECT_EQ(Invoke(5, {}, DISPATCH_PROPERTYGET).hr, DISP_E_BADPARAMCOUNT);
    Var one(1);
    EXPECT_EQ(Invoke(7, {one}, DISPATCH_PROPERTYPUT).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(target.m_touched, 1);
}

TEST_F(DispatchTest, ShortArgumentAcceptsScriptNumbersAndRefusesOthers) {
    // -4.0 converts to the short -4, which twice turns into -8. 70000 is beyond a short's 32767
    // and overflows. The text "3" is refused rather than parsed.
    Var i4(21), r8(-4.0), text(L"3"), big(70000), a(L"a");
    ASSERT_EQ(Invoke(5, {i4}).hr, S_OK);
    EXPECT_EQ(result.lVal, 42);
    ASSERT_EQ(Invoke(5, {r8}).hr, S_OK);
    EXPECT_EQ(result.lVal, -8);

    Call call = Invoke(5, {text});
    EXPECT_EQ(call.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(call.argErr, 0u);
    EXPECT_EQ(Invoke(5, {big}).hr, DISP_E_OVERFLOW);
    // Text where text is wanted only: the second argument of join is a number.
    call = Invoke(6, {a, i4});
    EXPECT_EQ(call.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(call.argErr, 0u);  // positions count from the last argument
}

TEST_F(DispatchTest, WrongCallsAreRefusedBeforeTheMethodRuns) {
    Var one(1);
    EXPECT_EQ(Invoke(7, {one}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Invoke(5).hr, DISP_E_BADPARAMCOUNT);
    // 0 and 9 lie outside the table's ids 1 to 8.
    EXPECT_EQ(Invoke(0).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Invoke(9).hr, DISP_E_MEMBERNOTFOUND);

    DISPID named = 0;
    // One argument, named with DISPID 0; any named argument is refused.
    DISPPARAMS params{&one, &named, 1, 1};
    EXPECT_EQ(dispatch->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
    // None of the refused calls reached touch.
    EXPECT_EQ(target.m_touched, 0);
}

TEST_F(DispatchTest, ErrorRaisedInAMethodBecomesAnException) {
    ASSERT_EQ(Invoke(8).hr, DISP_E_EXCEPTION);
    // The scode is E_FAIL, and the file exception's path appears in the description.
    EXPECT_EQ(error.scode, E_FAIL);
    ASSERT_NE(error.bstrDescription, nullptr);
    EXPECT_NE(CString(error.bstrDescription).Find(L"C:\\x.txt"), -1);
    EXPECT_EQ(result.vt, VT_EMPTY);
    // Without EXCEPINFO the caller still learns of it.
    EXPECT_EQ(dispatch->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_EXCEPTION);
}

TEST(DispatchObjectTest, FollowsComReferenceRules) {
    IDispatch* dispatch = nullptr;
    {
        CScriptTarget target;
        // TRUE adds a reference for the caller, which the final Release gives back.
        dispatch = target.GetIDispatch(TRUE);
        ASSERT_NE(dispatch, nullptr);
        EXPECT_EQ(CDispatchObject::FromIDispatch(dispatch)->GetTarget(), &target);

        // A null out-pointer gives E_POINTER.
        EXPECT_EQ(dispatch->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
        // A non-null sentinel, so the test can see it set to null on failure.
        void* other = reinterpret_cast<void*>(1);
        EXPECT_EQ(dispatch->QueryInterface(IID_IStream, &other), E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
        IUnknown* unknown = nullptr;
        ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
        EXPECT_EQ(unknown, static_cast<IUnknown*>(dispatch));
        // The target's reference, ours from GetIDispatch(TRUE), and the query's.
        EXPECT_EQ(dispatch->AddRef(), 4u);
        EXPECT_EQ(dispatch->Release(), 3u);
        EXPECT_EQ(unknown->Release(), 2u);
    }
    // The window is gone; its dispatch object answers without reaching it.
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              RPC_E_DISCONNECTED);
    // Drops the last reference, and the count reaches 0.
    EXPECT_EQ(dispatch->Release(), 0u);

    CCmdTarget plain;
    EXPECT_EQ(plain.GetIDispatch(TRUE), nullptr);
}

}  // namespace
