// IDispatch by member table, type information and class information, through the
// automation test component loaded by ProgID from a temporary mh/ folder.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/guid.h"
#include "platform/base/textconv.h"
#include "platform/com/dispimpl.h"
#include "platform/com/dispsink.h"
#include "platform/com/tests/dispatch_fixture.h"
#include "platform/registry/registry.h"

namespace {

// Each test drives one object, created by the fixture from a freshly registered copy of the
// component, so no state passes from test to test. Calls go mostly through the Invoke helpers and
// are judged by HRESULT, argErr and result. To show that a refused call ran nothing, tests read
// the Calls property before and after; it counts Add calls only. The later tests walk the type
// information and the class information, and compare names, dispids and types with the member
// table. The helpers up front supply objects whose identity can be compared.
std::string HrText(HRESULT hr)
{
    char text[16];
    // "0x", eight digits and the terminator need 11 of the 16 characters. The cast is there
    // because %X takes an unsigned value.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// A plain object to store in the VT_UNKNOWN property.
struct ITestToken : IUnknown {
    STDMETHOD_(LONG, Token)() = 0;
};
PTZ_DECLARE_IID(ITestToken, "{6C1F4A20-8D3E-4B57-A2C9-3E5F7A9B0DA1}");

// The tests compare its identity, or pass it where a number is wanted; the value 77 is not read.
class CTestToken : public ComObjectRoot, public ITestToken {
public:
    BEGIN_COM_MAP(CTestToken)
        COM_INTERFACE_ENTRY(ITestToken)
    END_COM_MAP()
    STDMETHODIMP_(LONG) Token() override { return 77; }
};

ComPtr<IUnknown> MakeToken()
{
    ComObject<CTestToken>* token = nullptr;
    EXPECT_EQ(CreateComObject(&token), S_OK);
    ComPtr<IUnknown> p;
    // Attach takes the pointer without adding a reference. An extra one would keep the token alive
    // and fail the lock count check in TearDown.
    p.Attach(token->GetUnknown());
    return p;
}

// An event sink serves as the object here because the tests need just some IDispatch with an
// identity of its own.
ComPtr<IDispatch> MakePlainDispatch()
{
    ComPtr<IDispatch> d;
    EXPECT_EQ(CreateDispEventSink(IID_IDispatch, {}, &d), S_OK);
    return d;
}

LONG AddCalls(IDispatch* d)
{
    InvokeResult r = GetProperty(d, kIdCalls);
    EXPECT_EQ(r.hr, S_OK);
    // Reading lVal relies on Calls being declared kDispI4 in the member table.
    return r.value.lVal;
}

}   // namespace

TEST_F(DispatchComponentTest, RegisteredFromTheMhFolderAndCreatedByProgId)
{
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToString16(CLSID_TestDispatch) + u"\\InprocServer32",
                       KEY_READ),
              ERROR_SUCCESS);
    std::u16string path;
    ASSERT_EQ(key.QueryStringValue(nullptr, path), ERROR_SUCCESS);
    // The registered path is compared with the canonical one, in which symbolic links are
    // resolved, since a temporary folder may be reached through a link.
    EXPECT_EQ(Utf16ToUtf8(path), std::filesystem::canonical(m_modulePath).string());
    ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, u"TypeLib\\" + GuidToString16(LIBID_TestDispatch) + u"\\1.0", KEY_READ),
              ERROR_SUCCESS);
    ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, u"Interface\\" + GuidToString16(DIID__ITestEvents), KEY_READ),
              ERROR_SUCCESS);

    ComPtr<ITestDual> dual;
    ASSERT_EQ(m_object.QueryInterface(&dual), S_OK);
    // COM identity is decided by the IUnknown pointer, so this holds even where the two interface
    // pointers differ.
    EXPECT_TRUE(IsSameObject(dual, m_object));
    LONG sum = 0;
    // This call goes straight through the table and bypasses Invoke with its argument conversion.
    ASSERT_EQ(dual->Add(2, 3, &sum), S_OK) << "the dual interface is callable through its table too";
    EXPECT_EQ(sum, 5);
}

TEST_F(DispatchComponentTest, EveryTypeRoundTripsByNameAndByDispid)
{
    ComPtr<IUnknown> token = MakeToken();
    ComPtr<IDispatch> object = MakePlainDispatch();
    CComVariant text(u"Gate 2 – Süd");
    // The values sit at awkward places. The LONG minimum is written as a subtraction because
    // 2147483648 does not fit an int. 0.1 + 1e-17 rounds to the double just above 0.1, so a detour
    // through 15-digit text would be noticed. The colour has its top bit set and would be negative
    // as a signed number. Object needs the PUTREF flag because its table entry is by reference.
    const struct {
        const char16_t* name;   // looked up in another case than the table's
        DISPID dispid;
        CComVariant value;
        WORD putFlags;
    } cases[] = {
        {u"short", kIdShort, CComVariant(-12345, VT_I2), DISPATCH_PROPERTYPUT},
        {u"LONG", kIdLong, CComVariant(LONG(-2147483647 - 1)), DISPATCH_PROPERTYPUT},
        {u"flag", kIdFlag, CComVariant(true), DISPATCH_PROPERTYPUT},
        {u"TEXT", kIdText, text, DISPATCH_PROPERTYPUT},
        {u"real", kIdReal, CComVariant(0.1 + 1e-17), DISPATCH_PROPERTYPUT},
        {u"unknown", kIdUnknown, CComVariant(token.Get()), DISPATCH_PROPERTYPUT},
        {u"object", kIdObject, CComVariant(object.Get()), DISPATCH_PROPERTYPUTREF},
        {u"backcolor", DISPID_BACKCOLOR, CComVariant(INT(0x8000000C), VT_UI4), DISPATCH_PROPERTYPUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        ASSERT_EQ(IdOfName(m_object, c.name), c.dispid);

        // By dispid, then by the dispid the name gave.
        for (DISPID target : {c.dispid, IdOfName(m_object, c.name)}) {
            // The helper names the value DISPID_PROPERTYPUT for both kinds of put.
            InvokeResult put = PutProperty(m_object, target, c.value, c.putFlags);
            ASSERT_EQ(put.hr, S_OK) << HrText(put.hr);
            InvokeResult got = GetProperty(m_object, c.dispid);
            ASSERT_EQ(got.hr, S_OK) << HrText(got.hr);
            // Asserted before the switch, because each case reads one member of the VARIANT union
            // and a wrong type would read unrelated bits.
            ASSERT_EQ(got.value.vt, c.value.vt);
            switch (c.value.vt) {
            case VT_I2: EXPECT_EQ(got.value.iVal, c.value.iVal); break;
            case VT_I4: EXPECT_EQ(got.value.lVal, c.value.lVal); break;
            case VT_UI4: EXPECT_EQ(got.value.ulVal, c.value.ulVal); break;
            case VT_BOOL: EXPECT_EQ(got.value.boolVal, VARIANT_TRUE); break;
            // Exact comparison is meant: the double must come back bit for bit, with no tolerance.
            case VT_R8: EXPECT_EQ(got.value.dblVal, c.value.dblVal); break;
            case VT_BSTR: EXPECT_EQ(BstrView(got.value.bstrVal), BstrView(c.value.bstrVal)); break;
            // Objects are compared by identity, since the getter may hand out a different
            // interface pointer of the same object.
            case VT_UNKNOWN: EXPECT_TRUE(IsSameObject(got.value.punkVal, token)); break;
            case VT_DISPATCH: EXPECT_TRUE(IsSameObject(got.value.pdispVal, object)); break;
            default: ADD_FAILURE() << "type " << c.value.vt;
            }
        }
    }
}

TEST_F(DispatchComponentTest, ArgumentsAreCoercedToTheDeclaredTypes)
{
    // The two reference variants below point at byRef and inner, and copying them copies only the
    // pointers, so these locals must outlive the calls. The variants own nothing and need no
    // VariantClear.
    LONG byRef = 40;
    CComVariant inner(2.0);
    VARIANT refLong;
    VariantInit(&refLong);
    refLong.vt = VT_I4 | VT_BYREF;
    refLong.plVal = &byRef;
    VARIANT refVariant;
    VariantInit(&refVariant);
    refVariant.vt = VT_VARIANT | VT_BYREF;
    refVariant.pvarVal = &inner;

    InvokeResult r = CallMethod(m_object, kIdAdd, {CComVariant(u"12"), CComVariant(30)});
    ASSERT_EQ(r.hr, S_OK) << HrText(r.hr);
    EXPECT_EQ(r.value.vt, VT_I4);
    EXPECT_EQ(r.value.lVal, 42) << "\"12\" reaches the VT_I4 parameter as 12";

    // Add receives 40 through the VT_I4 reference and 2.0 through the VARIANT reference, again 42.
    r = CallMethod(m_object, kIdAdd, {CComVariant(refLong), CComVariant(refVariant)});
    ASSERT_EQ(r.hr, S_OK) << "references are read through";
    EXPECT_EQ(r.value.lVal, 42);

    // Blanks around the digits do not stop the conversion.
    ASSERT_EQ(PutProperty(m_object, kIdLong, CComVariant(u" 7 ")).hr, S_OK);
    EXPECT_EQ(GetProperty(m_object, kIdLong).value.lVal, 7);
    ASSERT_EQ(PutProperty(m_object, kIdText, CComVariant(2.5)).hr, S_OK);
    EXPECT_EQ(BstrView(GetProperty(m_object, kIdText).value.bstrVal), u"2.5");
    // Any non-zero number becomes VARIANT_TRUE, which is -1 and not the 5 that was put.
    ASSERT_EQ(PutProperty(m_object, kIdFlag, CComVariant(5)).hr, S_OK);
    EXPECT_EQ(GetProperty(m_object, kIdFlag).value.boolVal, VARIANT_TRUE);

    // Taken after the two Add calls that succeeded, so only the refused calls below could change
    // it.
    const LONG before = AddCalls(m_object);
    // The calls run while this array is initialised, in the order written; the loop afterwards
    // only compares. argErr is an index into the reversed rgvarg: in Add("abc", 1) the 1 is at
    // index 0 and "abc" at index 1. 70000 exceeds the VT_I2 maximum of 32767, and 0x8000000C is
    // 2147483660 unsigned, above the VT_I4 maximum of 2147483647.
    const struct {
        const char* what;
        InvokeResult result;
        HRESULT hr;
        UINT argErr;
    } failures[] = {
        {"put \"abc\"", PutProperty(m_object, kIdLong, CComVariant(u"abc")), DISP_E_TYPEMISMATCH, 0},
        {"first of two", CallMethod(m_object, kIdAdd, {CComVariant(u"abc"), CComVariant(1)}), DISP_E_TYPEMISMATCH, 1},
        {"second of two", CallMethod(m_object, kIdAdd, {CComVariant(1), CComVariant(u"abc")}), DISP_E_TYPEMISMATCH, 0},
        {"overflow", PutProperty(m_object, kIdShort, CComVariant(70000)), DISP_E_OVERFLOW, 0},
        {"object for a number", CallMethod(m_object, kIdAdd, {CComVariant(MakeToken().Get()), CComVariant(1)}),
         DISP_E_TYPEMISMATCH, 1},
        {"colour bits into a plain VT_I4", PutProperty(m_object, kIdLong, CComVariant(INT(0x8000000C), VT_UI4)),
         DISP_E_OVERFLOW, 0},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(f.result.hr, f.hr) << f.what << ": " << HrText(f.result.hr);
        EXPECT_EQ(f.result.argErr, f.argErr) << f.what;
        // The result variant stays empty when the call is refused.
        EXPECT_EQ(f.result.value.vt, VT_EMPTY) << f.what;
    }
    EXPECT_EQ(AddCalls(m_object), before) << "no member ran for a refused call";
    // 7 was stored by the put of " 7 "; the refused puts of "abc" and of the colour bits came
    // later.
    EXPECT_EQ(GetProperty(m_object, kIdLong).value.lVal, 7) << "a refused put changes nothing";
}

TEST_F(DispatchComponentTest, ColoursKeepTheirBitsWhateverIntegerCarriesThem)
{
    // Unlike the plain VT_I4 property, a colour accepts the signed and the unsigned reading of the
    // same 32 bits. -1 as VT_I2 is widened with its sign, so 0xFFFF becomes 0xFFFFFFFF and not
    // 0x0000FFFF. The text 2147483660 is 0x8000000C in decimal, and 4294967295.0 is the largest
    // value that fits.
    const struct {
        CComVariant value;
        ULONG bits;
    } cases[] = {
        {CComVariant(INT(0x8000000C), VT_I4), 0x8000000Cu},   // system colour 12 as a signed value
        {CComVariant(INT(0x8000000C), VT_UI4), 0x8000000Cu},
        {CComVariant(-1), 0xFFFFFFFFu},                      // "none"
        {CComVariant(-1, VT_I2), 0xFFFFFFFFu},
        {CComVariant(0x00FF00), 0x0000FF00u},
        {CComVariant(u"-1"), 0xFFFFFFFFu},
        {CComVariant(u"2147483660"), 0x8000000Cu},
        {CComVariant(4294967295.0), 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        InvokeResult put = PutProperty(m_object, DISPID_BACKCOLOR, c.value);
        ASSERT_EQ(put.hr, S_OK) << HrText(put.hr);
        InvokeResult got = GetProperty(m_object, DISPID_BACKCOLOR);
        // The getter reports VT_UI4 whatever type the put carried.
        ASSERT_EQ(got.value.vt, VT_UI4);
        EXPECT_EQ(got.value.ulVal, c.bits);
    }
    EXPECT_EQ(PutProperty(m_object, DISPID_BACKCOLOR, CComVariant(u"red")).hr, DISP_E_TYPEMISMATCH);
    // 5e9 is above 4294967295, so it fits neither reading.
    EXPECT_EQ(PutProperty(m_object, DISPID_BACKCOLOR, CComVariant(5e9)).hr, DISP_E_OVERFLOW);
}

TEST_F(DispatchComponentTest, WrongCallsFailWithTheirCodesAndRunNothing)
{
    const LONG before = AddCalls(m_object);

    // A put whose value is not named DISPID_PROPERTYPUT.
    {
        // Positional leaves cNamedArgs at 0, while a property put needs its value marked as the
        // named argument.
        InvokeArgs a({CComVariant(5)});
        InvokeResult r = InvokeMember(m_object, kIdLong, DISPATCH_PROPERTYPUT, a.Positional());
        EXPECT_EQ(r.hr, DISP_E_PARAMNOTFOUND);
        EXPECT_EQ(r.argErr, 0u);
    }
    // Counts: every array is exactly cArgs long, so a read past it is an ASan report.
    EXPECT_EQ(CallMethod(m_object, kIdAdd, {CComVariant(1)}).hr, DISP_E_BADPARAMCOUNT);
    // One too many; together with the calls around it, this covers counts on both sides of the two
    // that Add takes.
    EXPECT_EQ(CallMethod(m_object, kIdAdd, {CComVariant(1), CComVariant(2), CComVariant(3)}).hr,
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(CallMethod(m_object, kIdAdd, {}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(PutProperty(m_object, kIdLong, CComVariant(1)).hr, S_OK);
    {
        // The second value is the named one, which leaves 1 as an index argument that Long does
        // not take.
        InvokeArgs a({CComVariant(1), CComVariant(2)});
        EXPECT_EQ(InvokeMember(m_object, kIdLong, DISPATCH_PROPERTYPUT, a.Put()).hr, DISP_E_BADPARAMCOUNT);
    }
    {
        // A caller that claims a million arguments in a one-element array.
        InvokeArgs a({CComVariant(1)});
        DISPPARAMS p = a.Positional();
        // The count must be refused before rgvarg is read, since the heap block holds a single
        // VARIANT.
        p.cArgs = 1000000;
        EXPECT_EQ(InvokeMember(m_object, kIdAdd, DISPATCH_METHOD, p).hr, DISP_E_BADPARAMCOUNT);
        p = a.Positional();
        // Claims two names although rgdispidNamedArgs is null and there is only one argument.
        p.cNamedArgs = 2;
        EXPECT_EQ(InvokeMember(m_object, kIdAdd, DISPATCH_METHOD, p).hr, E_INVALIDARG);
        // The same false count on the put path, this time with a valid named argument.
        p = a.Put();
        p.cArgs = 1000000;
        EXPECT_EQ(InvokeMember(m_object, kIdLong, DISPATCH_PROPERTYPUT, p).hr, DISP_E_BADPARAMCOUNT);
        // Here the count of 2 is right for Add, so the null rgvarg itself has to be noticed.
        EXPECT_EQ(InvokeMember(m_object, kIdAdd, DISPATCH_METHOD, DISPPARAMS{nullptr, nullptr, 2, 0}).hr,
                  E_INVALIDARG);
    }
    // Members that do not exist, or not in the kind asked for.
    const struct {
        DISPID dispid;
        WORD flags;
        HRESULT hr;
    } members[] = {
        {999, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
        {DISPID_UNKNOWN, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND},
        {kIdLong, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},     // a property is no method
        {kIdAdd, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND}, // nor a method a property
        {kIdLong, 0, DISP_E_MEMBERNOTFOUND},
    };
    for (const auto& m : members) {
        // No arguments are passed, so the lookup must fail by member and kind before a count
        // matters.
        InvokeArgs a(std::initializer_list<CComVariant>{});
        EXPECT_EQ(InvokeMember(m_object, m.dispid, m.flags, a.Positional()).hr, m.hr) << m.dispid << "/" << m.flags;
    }
    EXPECT_EQ(PutProperty(m_object, kIdAdd, CComVariant(1)).hr, DISP_E_MEMBERNOTFOUND);
    // The member map gives Object a PROPPUTREF entry and no PROPPUT.
    EXPECT_EQ(PutProperty(m_object, kIdObject, CComVariant(MakePlainDispatch().Get())).hr, DISP_E_MEMBERNOTFOUND)
        << "Object takes its value by reference only";
    // The reverse case: Unknown has only a PROPPUT entry and still accepts the by-reference flag.
    EXPECT_EQ(PutProperty(m_object, kIdUnknown, CComVariant(MakeToken().Get()), DISPATCH_PROPERTYPUTREF).hr, S_OK)
        << "a put by reference reaches a plain put";
    // A null object is a valid value and drops the token stored just before.
    EXPECT_EQ(PutProperty(m_object, kIdUnknown, CComVariant(static_cast<IUnknown*>(nullptr))).hr, S_OK);
    {
        InvokeArgs a({CComVariant(1), CComVariant(2)});
        DISPPARAMS p = a.Put();   // a named argument on a method
        EXPECT_EQ(InvokeMember(m_object, kIdAdd, DISPATCH_METHOD, p).hr, DISP_E_NONAMEDARGS);
        // p still carries the named argument, so this result also shows that the interface id is
        // checked before the arguments. Invoke requires IID_NULL there.
        EXPECT_EQ(m_object->Invoke(kIdAdd, IIDOf<ITestDual>(), 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
                  DISP_E_UNKNOWNINTERFACE);
        EXPECT_EQ(m_object->Invoke(kIdAdd, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
                  E_INVALIDARG);
    }
    EXPECT_EQ(AddCalls(m_object), before);
}

TEST_F(DispatchComponentTest, OptionalParametersMayBeLeftOut)
{
    // The standard marker for an omitted argument, built by hand as a caller would send it to fill
    // a gap.
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;

    InvokeResult r = CallMethod(m_object, kIdJoin, {CComVariant(u"a")});
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(BstrView(r.value.bstrVal), u"a");
    r = CallMethod(m_object, kIdJoin, {CComVariant(u"a"), CComVariant(5)});
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(BstrView(r.value.bstrVal), u"a,5");
    r = CallMethod(m_object, kIdJoin, {CComVariant(u"a"), CComVariant(missing)});
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(BstrView(r.value.bstrVal), u"a") << "an explicit placeholder counts as left out";
    // Only b is optional. The marker stands for the first argument, which lies at index 1 of the
    // reversed array.
    r = CallMethod(m_object, kIdJoin, {CComVariant(missing), CComVariant(u"x")});
    EXPECT_EQ(r.hr, DISP_E_PARAMNOTOPTIONAL);
    EXPECT_EQ(r.argErr, 1u);
    r = CallMethod(m_object, kIdJoin, {CComVariant(u"a"), CComVariant(u"b"), CComVariant(u"c")});
    EXPECT_EQ(r.hr, DISP_E_BADPARAMCOUNT);

    // The result is discarded cleanly when the caller asks for none.
    InvokeArgs a({CComVariant(u"a"), CComVariant(u"b")});
    DISPPARAMS p = a.Positional();
    // Join still produces a string here, although there is no variant to receive it.
    EXPECT_EQ(m_object->Invoke(kIdJoin, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
}

TEST_F(DispatchComponentTest, AFailingMemberBecomesAnException)
{
    const struct {
        LONG how;
        HRESULT scode;
        const char16_t* description;   // nullptr: any text
    } cases[] = {
        {0, E_INVALIDARG, nullptr},
        {1, E_FAIL, u"broken on purpose"},
    };
    for (const auto& c : cases) {
        InvokeArgs a({CComVariant(c.how)});
        DISPPARAMS p = a.Positional();
        // Zeroed so that the strings are null if the call fills in nothing; SysFreeString accepts
        // null.
        EXCEPINFO info{};
        CComVariant result;
        EXPECT_EQ(m_object->Invoke(kIdFail, IID_NULL, 0, DISPATCH_METHOD, &p, &result, &info, nullptr),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(info.scode, c.scode);
        // The source names the interface from the member map, not the class or its ProgID.
        EXPECT_EQ(BstrView(info.bstrSource), u"ITestDual");
        if (c.description)
            EXPECT_EQ(BstrView(info.bstrDescription), c.description);
        else
            EXPECT_FALSE(BstrView(info.bstrDescription).empty());
        EXPECT_EQ(result.vt, VT_EMPTY);
        // The caller owns the three strings of a filled EXCEPINFO and has to free them.
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        EXPECT_EQ(m_object->Invoke(kIdFail, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
                  DISP_E_EXCEPTION)
            << "also without EXCEPINFO";
    }
    // Fail throws without holding the object's mutex, so Add can still lock it.
    EXPECT_EQ(CallMethod(m_object, kIdAdd, {CComVariant(1), CComVariant(1)}).value.lVal, 2) << "the object goes on";
}

TEST_F(DispatchComponentTest, NamesAreLookedUpWithoutCase)
{
    // Starts at 0 so that DISPID_UNKNOWN, which is -1, must have been written by the call.
    DISPID ids[2] = {0, 0};
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Nope")};
    EXPECT_EQ(m_object->GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    // The first name is the member and the second would be one of its parameters. The table holds
    // no parameter names, so the call fails as a whole but still delivers the id of Add.
    LPOLESTR withParam[] = {const_cast<LPOLESTR>(u"aDD"), const_cast<LPOLESTR>(u"a")};
    EXPECT_EQ(m_object->GetIDsOfNames(IID_NULL, withParam, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], kIdAdd);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(m_object->GetIDsOfNames(IID_NULL, nullptr, 1, 0, ids), E_INVALIDARG);
    // As with Invoke, the interface id has to be IID_NULL.
    EXPECT_EQ(m_object->GetIDsOfNames(IIDOf<ITestDual>(), withParam, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchComponentTest, TypeInformationDescribesTheTable)
{
    UINT count = 0;
    ASSERT_EQ(m_object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    // With a count of 1 the only valid index is 0.
    EXPECT_EQ(m_object->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    ASSERT_EQ(m_object->GetTypeInfo(0, 0, &info), S_OK);

    // Through the type information, every name gives the object's own dispid.
    for (const char16_t* name : {u"Short", u"Long", u"Flag", u"Text", u"Real", u"Unknown", u"Object", u"BackColor",
                                 u"add", u"Join", u"Fail", u"FireValue", u"Calls"}) {
        MEMBERID id = 0;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        // This asks the type information, while IdOfName asks the object; both must agree for each
        // name in the list.
        ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK) << Utf16ToUtf8(name);
        EXPECT_EQ(id, IdOfName(m_object, name)) << Utf16ToUtf8(name);
    }

    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IIDOf<ITestDual>());
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    // One function per map entry, so a property with get and put counts twice: 8 such properties
    // give 16, then 4 methods and the read-only Calls make 21.
    EXPECT_EQ(attr->cFuncs, 21);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_EQ(attr->cImplTypes, 0);
    // Copied out because attr may not be used once it has been released.
    const WORD funcs = attr->cFuncs;
    info->ReleaseTypeAttr(attr);

    // The checks in the loop sit behind conditions and would pass silently if the member never
    // turned up; these flags catch that.
    bool sawJoin = false;
    bool sawColourPut = false;
    for (UINT i = 0; i < funcs; ++i) {
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
        EXPECT_EQ(desc->funckind, FUNC_DISPATCH);
        if (desc->memid == kIdJoin) {
            sawJoin = true;
            EXPECT_EQ(desc->invkind, INVOKE_FUNC);
            // The result is described as the return type below and not as a third parameter,
            // unlike the C++ signature of Join, which ends in a BSTR pointer.
            ASSERT_EQ(desc->cParams, 2);
            EXPECT_EQ(desc->cParamsOpt, 1);
            EXPECT_EQ(desc->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
            EXPECT_EQ(desc->lprgelemdescParam[1].tdesc.vt, VT_VARIANT);
            EXPECT_TRUE(desc->lprgelemdescParam[1].paramdesc.wParamFlags & PARAMFLAG_FOPT);
            EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_BSTR);
        }
        // BackColor has two descriptions under one dispid, so invkind is needed to pick the put.
        if (desc->memid == DISPID_BACKCOLOR && desc->invkind == INVOKE_PROPERTYPUT) {
            sawColourPut = true;
            ASSERT_EQ(desc->cParams, 1);
            // The colour type of the table appears to callers as a plain VT_UI4.
            EXPECT_EQ(desc->lprgelemdescParam[0].tdesc.vt, VT_UI4);
            EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_VOID);
        }
        // Each description has to go back to the type information that supplied it.
        info->ReleaseFuncDesc(desc);
    }
    EXPECT_TRUE(sawJoin);
    EXPECT_TRUE(sawColourPut);
    FUNCDESC* none = nullptr;
    // funcs is one past the last valid index.
    EXPECT_EQ(info->GetFuncDesc(funcs, &none), TYPE_E_ELEMENTNOTFOUND);

    BSTR names[2] = {nullptr, nullptr};
    UINT got = 0;
    ASSERT_EQ(info->GetNames(kIdAdd, names, 2, &got), S_OK);
    // There is room for two names, but only the member's own comes back because parameters have
    // none.
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(BstrView(names[0]), u"Add");
    SysFreeString(names[0]);
    EXPECT_EQ(info->GetNames(999, names, 2, &got), TYPE_E_ELEMENTNOTFOUND);

    CComBSTR name;
    CComBSTR doc;
    // MEMBERID_NIL asks for the name and text of the interface itself instead of a member.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.View(), u"ITestDual");
    EXPECT_EQ(doc.View(), u"ITestDual Interface");
    HREFTYPE ref = 0;
    EXPECT_EQ(info->GetRefTypeOfImplType(0, &ref), TYPE_E_ELEMENTNOTFOUND);
    // The type information only describes; calls have to go to the object's own IDispatch.
    EXPECT_EQ(info->Invoke(nullptr, kIdAdd, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST_F(DispatchComponentTest, ClassInformationLeadsToTheEventInterface)
{
    ComPtr<IProvideClassInfo2> classInfo;
    ASSERT_EQ(m_object.QueryInterface(&classInfo), S_OK);
    GUID guid{};
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(guid, DIID__ITestEvents);
    EXPECT_EQ(classInfo->GetGUID(0, &guid), E_INVALIDARG);
    // guid still held the event interface id from the call before, so the failing call must have
    // cleared it.
    EXPECT_EQ(guid, GUID_NULL);

    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(classInfo->GetClassInfo(&coclass), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, CLSID_TestDispatch);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // One is the dual interface, the other the event interface.
    ASSERT_EQ(attr->cImplTypes, 2);
    coclass->ReleaseTypeAttr(attr);

    // As a host finds the default source: the implemented type flagged default and source.
    const struct {
        UINT index;
        INT flags;
        GUID iid;
        const char16_t* firstName;
    } impls[] = {
        {0, IMPLTYPEFLAG_FDEFAULT, IIDOf<ITestDual>(), u"Short"},
        {1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, DIID__ITestEvents, u"OnValue"},
    };
    // For each type the path is index, then reference handle, then type information.
    for (const auto& impl : impls) {
        INT flags = 0;
        ASSERT_EQ(coclass->GetImplTypeFlags(impl.index, &flags), S_OK);
        EXPECT_EQ(flags, impl.flags);
        HREFTYPE ref = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(impl.index, &ref), S_OK);
        ComPtr<ITypeInfo> itf;
        ASSERT_EQ(coclass->GetRefTypeInfo(ref, &itf), S_OK);
        ASSERT_EQ(itf->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, impl.iid);
        EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
        itf->ReleaseTypeAttr(attr);
        CComBSTR name;
        // kIdShort and kIdOnValue are both 1, so the name tells the two interfaces apart: reading
        // the wrong one would give the other's first member.
        ASSERT_EQ(itf->GetDocumentation(impl.index == 0 ? kIdShort : kIdOnValue, &name, nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(name.View(), impl.firstName);
    }
    ComPtr<ITypeInfo> events;
    HREFTYPE ref = 0;
    // Index 1 is the entry flagged as source in the table above.
    ASSERT_EQ(coclass->GetRefTypeOfImplType(1, &ref), S_OK);
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &events), S_OK);
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(events->GetFuncDesc(0, &desc), S_OK);
    EXPECT_EQ(desc->memid, kIdOnValue);
    ASSERT_EQ(desc->cParams, 2);
    // The two kDispI4 arguments in the DispEvent declaration must arrive as VT_I4.
    EXPECT_EQ(desc->lprgelemdescParam[0].tdesc.vt, VT_I4);
    EXPECT_EQ(desc->lprgelemdescParam[1].tdesc.vt, VT_I4);
    events->ReleaseFuncDesc(desc);

    INT flags = 0;
    // Valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(coclass->GetImplTypeFlags(2, &flags), TYPE_E_ELEMENTNOTFOUND);
    ComPtr<ITypeInfo> none;
    // 7 is not a handle of either implemented type.
    EXPECT_EQ(coclass->GetRefTypeInfo(7, &none), TYPE_E_ELEMENTNOTFOUND);
    // A coclass lists interfaces and has no functions of its own, so even index 0 is out of range.
    EXPECT_EQ(coclass->GetFuncDesc(0, &desc), TYPE_E_ELEMENTNOTFOUND);
}
