/*
 * Tests conversion, copying, clearing and ownership of VARIANT values and of the CComVariant
 * wrapper. Typed and Text build inputs and expected values, VariantChangeType converts them, and
 * SameValue compares the outcome while Show describes it in failure messages. The conversion tests
 * share a fixture that holds a decimal-comma locale, so code that depends on the C locale gives a
 * visibly wrong result. The other tests do without it and check in-place changes, references, and
 * who owns a BSTR or interface pointer after a copy, move or detach.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "testsupport/scopedenv.h"

namespace {

// Builds a VARIANT of the given type from a double, which keeps the table rows short. The value
// must fit the target type. A double holds integers exactly only up to 2^53, so the limits of the
// 64-bit types cannot be written this way.
CComVariant Typed(VARTYPE vt, double v)
{
    CComVariant r;
    r.vt = vt;
    switch (vt) {
    case VT_I1: r.cVal = static_cast<CHAR>(v); break;
    case VT_UI1: r.bVal = static_cast<BYTE>(v); break;
    case VT_I2: r.iVal = static_cast<SHORT>(v); break;
    case VT_UI2: r.uiVal = static_cast<USHORT>(v); break;
    case VT_I4: r.lVal = static_cast<LONG>(v); break;
    case VT_UI4: r.ulVal = static_cast<ULONG>(v); break;
    case VT_INT: r.intVal = static_cast<INT>(v); break;
    case VT_UINT: r.uintVal = static_cast<UINT>(v); break;
    case VT_I8: r.llVal = static_cast<LONGLONG>(v); break;
    case VT_UI8: r.ullVal = static_cast<ULONGLONG>(v); break;
    case VT_R4: r.fltVal = static_cast<float>(v); break;
    case VT_R8: r.dblVal = v; break;
    case VT_DATE: r.date = v; break;
    // CY stores ten-thousandths in a 64-bit integer, so 1.2345 becomes 12345. Rounding matters
    // because the product may fall just below the whole number and a cast would cut it down.
    case VT_CY: r.llVal = std::llround(v * 10000); break;
    // VARIANT_TRUE is -1, not 1, which is why True converts to -1 in the number rows.
    case VT_BOOL: r.boolVal = v != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    // VT_NULL carries no value, so the type set above is enough.
    default: break;
    }
    return r;
}

CComVariant Text(const char16_t* t)
{
    return CComVariant(t);
}

// A readable form of a VARIANT for failure messages and comparisons.
std::string Show(const VARIANT& v)
{
    std::string s = "vt=" + std::to_string(v.vt) + " ";
    switch (v.vt) {
    case VT_EMPTY: return s + "empty";
    case VT_NULL: return s + "null";
    case VT_I1: return s + std::to_string(int(v.cVal));
    case VT_UI1: return s + std::to_string(v.bVal);
    case VT_I2: return s + std::to_string(v.iVal);
    case VT_UI2: return s + std::to_string(v.uiVal);
    case VT_I4: return s + std::to_string(v.lVal);
    case VT_UI4: return s + std::to_string(v.ulVal);
    case VT_INT: return s + std::to_string(v.intVal);
    case VT_UINT: return s + std::to_string(v.uintVal);
    case VT_I8: return s + std::to_string(v.llVal);
    case VT_UI8: return s + std::to_string(v.ullVal);
    // Prints the raw scaled integer, so 1.5 shows as 15000.
    case VT_CY: return s + "cy " + std::to_string(v.llVal);
    case VT_R4: return s + std::to_string(double(v.fltVal));
    case VT_R8: return s + std::to_string(v.dblVal);
    case VT_BOOL: return s + std::to_string(v.boolVal);
    case VT_BSTR: return s + "\"" + BstrToUtf8(v.bstrVal) + "\"";
    default: return s + "?";
    }
}

// Values of different types are never equal, even if both mean 7. Reals are compared directly
// because Show prints six decimals, which would make 1e-7 and 2e-7 look alike. BSTRs are compared
// by content, not by pointer. Types that Show prints as "?" are told apart by vt alone, so a new
// type in the table needs its own case there.
bool SameValue(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt)
        return false;
    switch (a.vt) {
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8: return a.dblVal == b.dblVal;
    case VT_BSTR: return BstrView(a.bstrVal) == BstrView(b.bstrVal);
    default: return Show(a) == Show(b);
    }
}

}   // namespace

// The conversions run under a decimal-comma locale: nothing may read or write ','.
class VariantConversion : public ::testing::Test {
protected:
    ScopedLocale m_locale{"de_DE.UTF-8"};
};

// Guards the other conversion tests: without an active decimal-comma locale they could pass
// without proving anything about it.
TEST_F(VariantConversion, LocaleIsActive)
{
    ASSERT_TRUE(m_locale.Active());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1,5") << "the test locale must use a decimal comma";
}

// Runs each row through VariantChangeType and checks the result code, the value on success and the
// untouched destination on failure. DISP_E_TYPEMISMATCH marks input that cannot be read as the
// target type, and DISP_E_OVERFLOW a number outside its range: "12abc" gives the first and "70000"
// to VT_I2 the second.
TEST_F(VariantConversion, Table)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        CComVariant src;
        VARTYPE vt;
        HRESULT hr;
        // An empty expected value means that the value is not compared, just the HRESULT. Failing
        // rows use this, and so does the VT_I8 maximum, which Typed would have to round.
        CComVariant expected;
    };
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. Range is
    // checked on the number, not on its spelling, so "1e3" fits VT_I4 but overflows VT_UI1. Too
    // large a real is an error, while one too small, such as "1e-400", reads as zero. Text output
    // keeps 15 digits for VT_R8 and 7 for VT_R4, which turns 0.1 + 0.2 into "0.3" instead of
    // exposing the binary rounding error.
    const Case cases[] = {
        // text to numbers
        {"int text", Text(u"42"), VT_I4, S_OK, Typed(VT_I4, 42)},
        {"blanks around", Text(u" \t-7 "), VT_I2, S_OK, Typed(VT_I2, -7)},
        {"plus sign", Text(u"+5"), VT_UI1, S_OK, Typed(VT_UI1, 5)},
        {"decimal point", Text(u"1.5"), VT_R8, S_OK, Typed(VT_R8, 1.5)},
        {"exponent to R8", Text(u"1e3"), VT_R8, S_OK, Typed(VT_R8, 1000)},
        {"exponent to I4", Text(u"1e3"), VT_I4, S_OK, Typed(VT_I4, 1000)},
        {"fraction only", Text(u".25"), VT_R4, S_OK, Typed(VT_R4, 0.25)},
        {"half rounds to even", Text(u"2.5"), VT_I4, S_OK, Typed(VT_I4, 2)},
        {"half rounds to even up", Text(u"3.5"), VT_I4, S_OK, Typed(VT_I4, 4)},
        {"I8 maximum", Text(u"9223372036854775807"), VT_I8, S_OK, {}},
        {"UI4 maximum", Text(u"4294967295"), VT_UI4, S_OK, Typed(VT_UI4, 4294967295.0)},
        {"comma is not a decimal point", Text(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"letters", Text(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"trailing garbage", Text(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"empty text", Text(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"blank text", Text(u"   "), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"lone sign", Text(u"-"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"exponent without digits", Text(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"hex is not read", Text(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"inf is not read", Text(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"nan is not read", Text(u"nan"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"non-ASCII digit", Text(u"\u0661"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"I2 overflow", Text(u"70000"), VT_I2, DISP_E_OVERFLOW, {}},
        {"negative to UI4", Text(u"-1"), VT_UI4, DISP_E_OVERFLOW, {}},
        {"exponent overflows UI1", Text(u"1e3"), VT_UI1, DISP_E_OVERFLOW, {}},
        {"R8 overflow", Text(u"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
        {"R4 overflow", Text(u"1e39"), VT_R4, DISP_E_OVERFLOW, {}},
        {"I8 overflow", Text(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW, {}},
        {"underflow reads as zero", Text(u"1e-400"), VT_R8, S_OK, Typed(VT_R8, 0)},
        // text to BOOL
        {"True", Text(u"True"), VT_BOOL, S_OK, Typed(VT_BOOL, 1)},
        {"false any case", Text(u" fALSE "), VT_BOOL, S_OK, Typed(VT_BOOL, 0)},
        {"number text to BOOL", Text(u"-1"), VT_BOOL, S_OK, Typed(VT_BOOL, 1)},
        {"zero text to BOOL", Text(u"0"), VT_BOOL, S_OK, Typed(VT_BOOL, 0)},
        {"bad BOOL text", Text(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        // numbers to text, always with '.'
        {"R8 to text", Typed(VT_R8, 1.5), VT_BSTR, S_OK, Text(u"1.5")},
        {"R8 15 digits", Typed(VT_R8, 0.1 + 0.2), VT_BSTR, S_OK, Text(u"0.3")},
        {"R8 large", Typed(VT_R8, 1e20), VT_BSTR, S_OK, Text(u"1E+20")},
        {"R8 small", Typed(VT_R8, -2.5e-7), VT_BSTR, S_OK, Text(u"-2.5E-07")},
        {"negative zero", Typed(VT_R8, -0.0), VT_BSTR, S_OK, Text(u"0")},
        {"R4 7 digits", Typed(VT_R4, 0.1), VT_BSTR, S_OK, Text(u"0.1")},
        {"I4 to text", Typed(VT_I4, -12345), VT_BSTR, S_OK, Text(u"-12345")},
        {"UI8 to text", Typed(VT_UI8, 1e19), VT_BSTR, S_OK, Text(u"10000000000000000000")},
        {"CY to text", Typed(VT_CY, 1.2345), VT_BSTR, S_OK, Text(u"1.2345")},
        {"NaN to text", Typed(VT_R8, nan), VT_BSTR, DISP_E_OVERFLOW, {}},
        // BOOL and numbers
        {"True to text", Typed(VT_BOOL, 1), VT_BSTR, S_OK, Text(u"True")},
        {"False to text", Typed(VT_BOOL, 0), VT_BSTR, S_OK, Text(u"False")},
        {"True to I4", Typed(VT_BOOL, 1), VT_I4, S_OK, Typed(VT_I4, -1)},
        {"True to R8", Typed(VT_BOOL, 1), VT_R8, S_OK, Typed(VT_R8, -1)},
        {"False to I4", Typed(VT_BOOL, 0), VT_I4, S_OK, Typed(VT_I4, 0)},
        {"non-zero to BOOL", Typed(VT_I4, 2), VT_BOOL, S_OK, Typed(VT_BOOL, 1)},
        {"fraction to BOOL", Typed(VT_R8, 0.25), VT_BOOL, S_OK, Typed(VT_BOOL, 1)},
        // numbers among themselves
        {"R8 to I4 overflow", Typed(VT_R8, 1e10), VT_I4, DISP_E_OVERFLOW, {}},
        {"R8 rounds", Typed(VT_R8, -1.5), VT_I4, S_OK, Typed(VT_I4, -2)},
        {"NaN to I4", Typed(VT_R8, nan), VT_I4, DISP_E_OVERFLOW, {}},
        {"UI4 max to I4", Typed(VT_UI4, 4294967295.0), VT_I4, DISP_E_OVERFLOW, {}},
        {"I4 negative to UI4", Typed(VT_I4, -1), VT_UI4, DISP_E_OVERFLOW, {}},
        {"I4 to UI1 fits", Typed(VT_I4, 255), VT_UI1, S_OK, Typed(VT_UI1, 255)},
        {"I4 to UI1 overflow", Typed(VT_I4, 256), VT_UI1, DISP_E_OVERFLOW, {}},
        {"I4 to I1 overflow", Typed(VT_I4, 128), VT_I1, DISP_E_OVERFLOW, {}},
        {"I4 to INT", Typed(VT_I4, -3), VT_INT, S_OK, Typed(VT_INT, -3)},
        {"R8 to R4 overflow", Typed(VT_R8, 1e39), VT_R4, DISP_E_OVERFLOW, {}},
        {"I4 to R8", Typed(VT_I4, 7), VT_R8, S_OK, Typed(VT_R8, 7)},
        // empty and null
        {"empty to I4", CComVariant(), VT_I4, S_OK, Typed(VT_I4, 0)},
        {"empty to text", CComVariant(), VT_BSTR, S_OK, Text(u"")},
        {"empty to BOOL", CComVariant(), VT_BOOL, S_OK, Typed(VT_BOOL, 0)},
        {"null to I4", Typed(VT_NULL, 0), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"null to text", Typed(VT_NULL, 0), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        {"I4 to null", Typed(VT_I4, 1), VT_NULL, DISP_E_TYPEMISMATCH, {}},
        {"unknown type", Typed(VT_I4, 1), VARTYPE(99), DISP_E_BADVARTYPE, {}},
    };
    for (const Case& c : cases) {
        // A new empty variant for each row, so VT_EMPTY after a failure shows that the destination
        // was not written.
        CComVariant out;
        const HRESULT hr = VariantChangeType(&out, &c.src, 0, c.vt);
        EXPECT_EQ(hr, c.hr) << c.name << ": " << Show(c.src);
        // A successful row without an expected value stops at the HRESULT check.
        if (hr == S_OK && c.expected.vt != VT_EMPTY) {
            EXPECT_TRUE(SameValue(out, c.expected)) << c.name << ": got " << Show(out) << ", want " << Show(c.expected);
        }
        if (FAILED(hr)) {
            EXPECT_EQ(out.vt, VT_EMPTY) << c.name << ": failure leaves dest alone";
        }
    }
}

// Compares the integer fields with the type limits directly. A conversion that went through a
// double would fail here, since 9223372036854775807 has no exact double and would round up to
// 2^63, outside the VT_I8 range.
TEST_F(VariantConversion, LargeIntegersReadExactly)
{
    CComVariant out;
    CComVariant max = Text(u"9223372036854775807");
    ASSERT_EQ(VariantChangeType(&out, &max, 0, VT_I8), S_OK);
    EXPECT_EQ(out.llVal, std::numeric_limits<LONGLONG>::max());
    // The negative limit has a magnitude one larger than the positive one, so reading the digits
    // as a positive VT_I8 and negating afterwards would overflow.
    CComVariant min = Text(u"-9223372036854775808");
    ASSERT_EQ(VariantChangeType(&out, &min, 0, VT_I8), S_OK);
    EXPECT_EQ(out.llVal, std::numeric_limits<LONGLONG>::min());
    CComVariant umax = Text(u"18446744073709551615");
    ASSERT_EQ(VariantChangeType(&out, &umax, 0, VT_UI8), S_OK);
    EXPECT_EQ(out.ullVal, std::numeric_limits<ULONGLONG>::max());
}

TEST_F(VariantConversion, RealsSurviveATextRoundTrip)
{
    // Each value has at most 15 significant digits, so the text form loses nothing. The list
    // includes reals with large and small exponents.
    for (double v : {0.5, -123.456, 1e-5, 6.02214076e23, 299792458.0, 0.1}) {
        CComVariant r(v);
        ASSERT_EQ(r.ChangeType(VT_BSTR), S_OK);
        EXPECT_EQ(BstrView(r.bstrVal).find(u','), std::u16string_view::npos) << Show(r);
        ASSERT_EQ(r.ChangeType(VT_R8), S_OK);
        // Allows a difference of a few units in the last place, not bit equality.
        EXPECT_DOUBLE_EQ(r.dblVal, v);
    }
}

TEST(Variant, InPlaceChangeFreesTheOldValueAndFailureKeepsIt)
{
    CComVariant v(u"17");
    // Source and destination are the same VARIANT, so the text must be read before the result
    // overwrites it.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);   // the old BSTR must not leak
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 17);

    CComVariant bad(u"x");
    // The in-place change must not clear the old value before it knows that the conversion works;
    // the text is still there afterwards.
    EXPECT_EQ(bad.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(bad.vt, VT_BSTR);
    EXPECT_EQ(BstrView(bad.bstrVal), u"x");
}

// A VT_BYREF variant holds a pointer to the caller's variable. Conversion reads the value through
// it, and clearing the variant must leave that variable alone.
TEST(Variant, ByRefSourcesAreReadThroughTheReference)
{
    LONG value = 250;
    VARIANT ref;
    VariantInit(&ref);
    // Plain VARIANTs are filled by hand here, with the pointer member that matches the type: plVal
    // for a LONG, pbstrVal for a BSTR.
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &value;
    CComVariant out;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(BstrView(out.bstrVal), u"250");

    BSTR text = SysAllocString(u"12");
    VARIANT sref;
    VariantInit(&sref);
    sref.vt = VT_BSTR | VT_BYREF;
    sref.pbstrVal = &text;
    // The variant out still holds the text "250", so this also checks conversion into a
    // destination that already has a value.
    ASSERT_EQ(VariantChangeType(&out, &sref, 0, VT_UI1), S_OK);
    EXPECT_EQ(out.bVal, 12);
    EXPECT_EQ(VariantClear(&sref), S_OK);   // a reference owns nothing
    // The text is still readable after the clear, so the test remains its owner and frees it
    // below.
    EXPECT_EQ(BstrView(text), u"12");
    SysFreeString(text);

    VARIANT nullRef;
    VariantInit(&nullRef);
    nullRef.vt = VT_I4 | VT_BYREF;
    EXPECT_EQ(VariantChangeType(&out, &nullRef, 0, VT_I4), E_INVALIDARG);
}

namespace {

// Offers IUnknown and nothing else, which the failing change to VT_DISPATCH below depends on.
struct Counted : ComObjectRoot, IUnknown {
    BEGIN_COM_MAP(Counted)
        COM_INTERFACE_ENTRY(IUnknown)
    END_COM_MAP()
};

// Release returns the count that remains, so pairing it with an AddRef reads the count and leaves
// it as it was.
ULONG VariantRefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

}   // namespace

TEST(Variant, CopyAndClearManageBstrsAndReferences)
{
    ComObject<Counted>* raw = nullptr;
    ASSERT_EQ(CreateComObject(&raw), S_OK);
    ComPtr<IUnknown> obj;
    // Attach takes over the reference that CreateComObject returned without adding one, so the
    // count starts at 1.
    obj.Attach(raw);
    {
        // The variant takes its own reference, making 2, and the copy below makes 3.
        CComVariant a(static_cast<IUnknown*>(obj.Get()));
        EXPECT_EQ(VariantRefCount(obj), 2u);
        CComVariant b(a);
        EXPECT_EQ(VariantRefCount(obj), 3u);
        EXPECT_EQ(b.ChangeType(VT_DISPATCH), E_NOINTERFACE) << "the object has no IDispatch";
        // The failed change keeps both the type and the reference, so the Clear that follows has
        // one to give back and the count drops from 3 to 2.
        EXPECT_EQ(b.vt, VT_UNKNOWN);
        EXPECT_EQ(b.Clear(), S_OK);
        EXPECT_EQ(VariantRefCount(obj), 2u);
    }
    // Leaving the block destroyed both variants. The already cleared one had nothing left to
    // release, so the count fell by one, back to the test's own reference.
    EXPECT_EQ(VariantRefCount(obj), 1u);

    CComVariant s(u"text");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &s), S_OK);
    // Different pointers with the same text: each variant owns its own BSTR, so clearing the copy
    // does not affect s.
    EXPECT_NE(copy.bstrVal, s.bstrVal);
    EXPECT_EQ(BstrView(copy.bstrVal), u"text");
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);

    VARIANT bad;
    VariantInit(&bad);
    // The type is written straight into the field to get a value that both clear and copy must
    // refuse.
    bad.vt = 0x7777;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&copy, &bad), DISP_E_BADVARTYPE);
}

TEST(Variant, CComVariantConstructorsAndDetach)
{
    EXPECT_EQ(CComVariant(LONG(5)).vt, VT_I4);
    EXPECT_EQ(CComVariant(2.5).vt, VT_R8);
    CComVariant t(true);
    EXPECT_EQ(t.vt, VT_BOOL);
    EXPECT_EQ(t.boolVal, VARIANT_TRUE);
    // The second argument selects the type to store, here VT_UI2 in place of the default for an
    // integer.
    CComVariant i(7, VT_UI2);
    EXPECT_EQ(i.vt, VT_UI2);
    EXPECT_EQ(i.uiVal, 7);
    // An integer constructor cannot store a BSTR, and a constructor has no HRESULT to return, so
    // the refusal shows up as the type VT_ERROR.
    EXPECT_EQ(CComVariant(1, VT_BSTR).vt, VT_ERROR);

    CComVariant s(std::u16string_view(u"abc"));
    BSTR out = nullptr;
    // CopyTo gives the caller a separate BSTR to free. The variant keeps its own text, which the
    // Detach below still finds.
    ASSERT_EQ(s.CopyTo(&out), S_OK);
    EXPECT_EQ(BstrView(out), u"abc");
    SysFreeString(out);
    // CopyTo does not convert: a number is refused instead of being turned into text.
    EXPECT_EQ(CComVariant(LONG(1)).CopyTo(&out), DISP_E_TYPEMISMATCH);

    VARIANT dest;
    VariantInit(&dest);
    // Detach hands the BSTR over without copying and leaves the source empty, so it is freed once.
    // A plain VARIANT has no destructor, which is why dest needs the VariantClear below.
    ASSERT_EQ(s.Detach(&dest), S_OK);
    EXPECT_EQ(s.vt, VT_EMPTY);
    EXPECT_EQ(BstrView(dest.bstrVal), u"abc");
    VariantClear(&dest);

    CComVariant m(u"moved");
    CComVariant n(std::move(m));
    // The moved-from variant is inspected on purpose: it must be empty, or both destructors would
    // free the same BSTR.
    EXPECT_EQ(m.vt, VT_EMPTY);
    EXPECT_EQ(BstrView(n.bstrVal), u"moved");
}
