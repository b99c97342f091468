/*
 * Converts a VARIANT to another type. Convert first follows references to a borrowed value, and
 * ConvertValue then chooses a plain copy, an interface query, an object's default property, or the
 * text, boolean or numeric route. Numeric conversions pass through Number, which holds a signed,
 * unsigned or real value, so sources and targets need not know each other and 64-bit integers stay
 * exact. The output must arrive initialised and empty, because most routes write it without
 * releasing anything. After a failed conversion Convert leaves it empty.
 */
#include "platform/com/variantconv.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"

namespace variantconv {
namespace {

// Just these four characters are trimmed; other Unicode spaces stay and make ParseNumber refuse
// the text.
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The result is a view into the caller's text and lives no longer than that text. Text of blanks
// alone gives an empty view.
std::u16string_view Trim(std::u16string_view t)
{
    while (!t.empty() && IsBlank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back()))
        t.remove_suffix(1);
    return t;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The C locale, so strtod reads '.' whatever the process locale says.
locale_t CLocale()
{
    // Created once on first use and kept for the life of the process.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

std::u16string Ascii16(std::string_view s)
{
    // Widens char by char, which is right for ASCII alone; the callers pass digits, signs and
    // points.
    return std::u16string(s.begin(), s.end());
}

// Writes out only on success. Values outside the range of T give DISP_E_OVERFLOW and are not
// wrapped or clamped.
template <class T>
HRESULT ToInteger(const Number& n, T& out)
{
    switch (n.kind) {
    case Number::Int:
        // Compares by mathematical value across signedness, so -1 does not fit an unsigned type
        // instead of turning into a large number.
        if (!std::in_range<T>(n.i))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(n.i);
        return S_OK;
    case Number::UInt:
        if (!std::in_range<T>(n.u))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(n.u);
        return S_OK;
    case Number::Real: {
        if (std::isnan(n.d))
            return DISP_E_OVERFLOW;
        // 2.5 becomes 2 and 3.5 becomes 4. The range is tested after rounding, so 255.4 fits a
        // BYTE while 255.5 becomes 256 and overflows.
        const double r = std::nearbyint(n.d);   // the default mode rounds half to even
        // Both bounds are exact in double: the minimum is 0 or a power of two, and
        // max + 1 rounds to the next power of two.
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double hiExclusive = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
        // For BYTE the upper bound is 256; for LONGLONG it is 2^63, which the strict comparison
        // excludes. Infinities fail here as well.
        if (!(r >= lo && r < hiExclusive))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(r);
        return S_OK;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

// Integers beyond 2^53 may lose low digits: 2^53 + 1 becomes 2^53.
double ToDouble(const Number& n)
{
    switch (n.kind) {
    case Number::Int: return static_cast<double>(n.i);
    case Number::UInt: return static_cast<double>(n.u);
    case Number::Real: return n.d;
    }
    return 0;
}

// Tests without rounding, so 0.4 counts as true, and so does NaN, which compares unequal to zero.
bool IsNonZero(const Number& n)
{
    switch (n.kind) {
    case Number::Int: return n.i != 0;
    case Number::UInt: return n.u != 0;
    case Number::Real: return n.d != 0;
    }
    return false;
}

// The three builders set the kind together with its matching field; readers must look at the field
// that the kind names.
Number FromInt(LONGLONG v)
{
    Number n;
    n.kind = Number::Int;
    n.i = v;
    return n;
}

Number FromUInt(ULONGLONG v)
{
    Number n;
    n.kind = Number::UInt;
    n.u = v;
    return n;
}

Number FromReal(double v)
{
    Number n;
    n.kind = Number::Real;
    n.d = v;
    return n;
}

// Currency is an integer count of ten-thousandths: 1.5 is stored as 15000.
constexpr LONGLONG kCyScale = 10000;

// A non-reference VARIANT as a number.
HRESULT ToNumber(const VARIANT& s, Number& n)
{
    switch (s.vt) {
    case VT_EMPTY: n = FromInt(0); return S_OK;
    case VT_I1: n = FromInt(s.cVal); return S_OK;
    case VT_UI1: n = FromUInt(s.bVal); return S_OK;
    case VT_I2: n = FromInt(s.iVal); return S_OK;
    case VT_UI2: n = FromUInt(s.uiVal); return S_OK;
    case VT_I4: n = FromInt(s.lVal); return S_OK;
    case VT_UI4: n = FromUInt(s.ulVal); return S_OK;
    case VT_INT: n = FromInt(s.intVal); return S_OK;
    case VT_UINT: n = FromUInt(s.uintVal); return S_OK;
    case VT_I8: n = FromInt(s.llVal); return S_OK;
    case VT_UI8: n = FromUInt(s.ullVal); return S_OK;
    // VARIANT_TRUE is -1, so a true value converts to the number -1, not 1.
    case VT_BOOL: n = FromInt(s.boolVal); return S_OK;
    case VT_R4: n = FromReal(s.fltVal); return S_OK;
    case VT_R8: n = FromReal(s.dblVal); return S_OK;
    case VT_DATE: n = FromReal(s.date); return S_OK;
    case VT_CY:
        // Whole amounts stay integers and keep full precision: 20000 gives the integer 2, while
        // 25000 gives the real 2.5.
        n = (s.llVal % kCyScale == 0) ? FromInt(s.llVal / kCyScale)
                                      : FromReal(static_cast<double>(s.llVal) / double(kCyScale));
        return S_OK;
    case VT_BSTR: return ParseNumber(BstrView(s.bstrVal), n);
    default: return DISP_E_TYPEMISMATCH;
    }
}

// Sets the type last, after the value is known to fit. A failure can leave a field of out written,
// but not the type.
HRESULT NumberToVariant(const Number& n, VARTYPE vt, VARIANT& out)
{
    HRESULT hr = S_OK;
    switch (vt) {
    case VT_I1: {
        signed char c = 0;   // CHAR is plain char, which the range checks do not take
        hr = ToInteger(n, c);
        out.cVal = static_cast<CHAR>(c);
        break;
    }
    case VT_UI1: hr = ToInteger(n, out.bVal); break;
    case VT_I2: hr = ToInteger(n, out.iVal); break;
    case VT_UI2: hr = ToInteger(n, out.uiVal); break;
    case VT_I4: hr = ToInteger(n, out.lVal); break;
    case VT_UI4: hr = ToInteger(n, out.ulVal); break;
    case VT_INT: hr = ToInteger(n, out.intVal); break;
    case VT_UINT: hr = ToInteger(n, out.uintVal); break;
    case VT_I8: hr = ToInteger(n, out.llVal); break;
    case VT_UI8: hr = ToInteger(n, out.ullVal); break;
    case VT_BOOL: out.boolVal = IsNonZero(n) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_R4: {
        const double d = ToDouble(n);
        // Finite values beyond the float range are an overflow; infinities and NaN pass through as
        // they are.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(d);
        break;
    }
    case VT_R8: out.dblVal = ToDouble(n); break;
    case VT_DATE: out.date = ToDouble(n); break;
    case VT_CY: {
        if (n.kind == Number::Real) {
            if (!std::isfinite(n.d))
                return DISP_E_OVERFLOW;
            // Scales before rounding, so four decimals survive: 1.25 becomes 12500.
            Number scaled = FromReal(n.d * double(kCyScale));
            hr = ToInteger(scaled, out.llVal);
        } else {
            LONGLONG whole = 0;
            hr = ToInteger(n, whole);
            // Whole numbers stay in integer arithmetic to remain exact. The largest that fits is
            // 922337203685477; one more overflows when scaled.
            if (SUCCEEDED(hr) && __builtin_mul_overflow(whole, kCyScale, &out.llVal))
                hr = DISP_E_OVERFLOW;
        }
        break;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr))
        return hr;
    out.vt = vt;
    return S_OK;
}

// Writes up to four decimals without trailing zeros: -15000 splits into 1 and 5000 and gives
// "-1.5", and 20000 gives "2".
std::u16string FormatCurrency(LONGLONG v)
{
    const bool negative = v < 0;
    // Magnitude in unsigned arithmetic, so the most negative value does not overflow.
    const ULONGLONG mag = negative ? ULONGLONG(0) - ULONGLONG(v) : ULONGLONG(v);
    std::string text = std::to_string(mag / kCyScale);
    ULONGLONG frac = mag % kCyScale;
    if (frac) {
        std::string f = std::to_string(frac);
        // Restores leading zeros: 10005 leaves a fraction of 5, which must read "0005" to give
        // "1.0005" and not "1.5".
        f.insert(0, 4 - f.size(), '0');
        // Stops at a nonzero digit, which exists because frac is not zero.
        while (f.back() == '0')
            f.pop_back();
        text += '.' + f;
    }
    return Ascii16(negative ? "-" + text : text);
}

HRESULT ToText(const VARIANT& s, VARIANT& out)
{
    std::u16string text;
    switch (s.vt) {
    case VT_EMPTY: break;
    case VT_BOOL: text = s.boolVal ? u"True" : u"False"; break;
    case VT_R4:
        if (!std::isfinite(s.fltVal))
            return DISP_E_OVERFLOW;
        // Seven digits hide the noise of widening a float: 0.1f gives "0.1", where 15 digits would
        // show 0.100000001490116.
        text = FormatReal(s.fltVal, 7);
        break;
    case VT_R8:
        if (!std::isfinite(s.dblVal))
            return DISP_E_OVERFLOW;
        text = FormatReal(s.dblVal, 15);
        break;
    case VT_CY: text = FormatCurrency(s.llVal); break;
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_UI8: {
        Number n;
        HRESULT hr = ToNumber(s, n);
        if (FAILED(hr))
            return hr;
        // The listed types yield an Int or a UInt from ToNumber, so the second branch can read
        // n.u.
        text = Ascii16(n.kind == Number::Int ? std::to_string(n.i) : std::to_string(n.u));
        break;
    }
    default: return DISP_E_TYPEMISMATCH;   // dates, errors, null, interfaces
    }
    out.bstrVal = SysAllocStringFrom(text);
    // Null means failure even for the empty text that VT_EMPTY produces.
    if (!out.bstrVal)
        return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    return S_OK;
}

// Text is tried as a word first and as a number second: " TRUE " and "2.5" are true, "0" is false,
// and "yes" is a type mismatch.
HRESULT ToBool(const VARIANT& s, VARIANT& out)
{
    if (s.vt == VT_BSTR) {
        const std::u16string_view t = Trim(BstrView(s.bstrVal));
        // Folds just the ASCII letters of the input, so the word passed in must be lower case.
        auto equalsNoCase = [&](std::u16string_view word) {
            if (t.size() != word.size())
                return false;
            for (std::size_t i = 0; i < t.size(); ++i) {
                char16_t c = t[i];
                if (c >= u'A' && c <= u'Z')
                    c = char16_t(c - u'A' + u'a');
                if (c != word[i])
                    return false;
            }
            return true;
        };
        if (equalsNoCase(u"true")) {
            out.vt = VT_BOOL;
            out.boolVal = VARIANT_TRUE;
            return S_OK;
        }
        if (equalsNoCase(u"false")) {
            out.vt = VT_BOOL;
            out.boolVal = VARIANT_FALSE;
            return S_OK;
        }
    }
    Number n;
    HRESULT hr = ToNumber(s, n);
    if (FAILED(hr))
        return hr;
    return NumberToVariant(n, VT_BOOL, out);
}

// Reads a by-reference VARIANT into a borrowed, non-reference one.
HRESULT Deref(const VARIANT& src, VARIANT& value, int depth = 0)
{
    if (!(src.vt & VT_BYREF)) {
        // A bitwise copy that takes no reference and duplicates no string. The result borrows from
        // src and must not be cleared.
        value = src;
        return S_OK;
    }
    // The depth limit ends a chain of variants that refer back to themselves. Up to five
    // references are followed; a sixth is refused.
    if (!src.byref || depth > 4)
        return E_INVALIDARG;
    const VARTYPE base = src.vt & ~VARTYPE(VT_BYREF);
    if (base == VT_VARIANT)
        return Deref(*src.pvarVal, value, depth + 1);
    // Resets the whole value first, because the switch fills just the field that belongs to the
    // type.
    VariantInit(&value);
    value.vt = base;
    switch (base) {
    case VT_I1: value.cVal = *static_cast<const CHAR*>(src.byref); break;
    case VT_UI1: value.bVal = *src.pbVal; break;
    case VT_I2: value.iVal = *src.piVal; break;
    case VT_UI2: value.uiVal = *static_cast<const USHORT*>(src.byref); break;
    case VT_I4: value.lVal = *src.plVal; break;
    case VT_UI4: value.ulVal = *src.pulVal; break;
    case VT_INT: value.intVal = *src.pintVal; break;
    case VT_UINT: value.uintVal = *src.puintVal; break;
    case VT_I8: value.llVal = *static_cast<const LONGLONG*>(src.byref); break;
    case VT_UI8: value.ullVal = *static_cast<const ULONGLONG*>(src.byref); break;
    // Read as the raw scaled integer, the form in which the other currency code here expects it.
    case VT_CY: value.llVal = *static_cast<const LONGLONG*>(src.byref); break;
    case VT_R4: value.fltVal = *src.pfltVal; break;
    case VT_R8: value.dblVal = *src.pdblVal; break;
    case VT_DATE: value.date = *static_cast<const DATE*>(src.byref); break;
    case VT_BOOL: value.boolVal = *src.pboolVal; break;
    case VT_ERROR: value.scode = *static_cast<const SCODE*>(src.byref); break;
    case VT_BSTR: value.bstrVal = *src.pbstrVal; break;
    case VT_UNKNOWN: value.punkVal = *src.ppunkVal; break;
    case VT_DISPATCH: value.pdispVal = *src.ppdispVal; break;
    default: return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

// Declared ahead because FromDispatch and ConvertValue call each other.
HRESULT ConvertValue(const VARIANT& s, VARTYPE vt, VARIANT& out, int depth);

// An object converts to a scalar through its default property.
HRESULT FromDispatch(IDispatch* disp, VARTYPE vt, VARIANT& out, int depth)
{
    // A default property may itself be an object, so the depth grows with each read. Three reads
    // in a row are allowed, which ends the recursion for an object that returns itself.
    if (!disp || depth > 2)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = disp->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                              nullptr, nullptr);
    if (FAILED(hr)) {
        VariantClear(&value);
        // An object without a default property simply cannot be converted; other errors from the
        // object are passed on.
        return hr == DISP_E_MEMBERNOTFOUND ? DISP_E_TYPEMISMATCH : hr;
    }
    hr = ConvertValue(value, vt, out, depth + 1);
    // The property value is owned here. By now out has its own string or reference, so releasing
    // this one does not affect it.
    VariantClear(&value);
    return hr;
}

// Expects a value that Deref has already resolved. The order of the tests matters: equal types
// first, then targets with rules of their own, then object sources, and numbers last.
HRESULT ConvertValue(const VARIANT& s, VARTYPE vt, VARIANT& out, int depth)
{
    // Must precede the switch, which refuses VT_EMPTY and VT_ERROR as targets for other types.
    // VariantCopy clears out, one reason why it has to be initialised.
    if (s.vt == vt)
        return VariantCopy(&out, &s);

    switch (vt) {
    case VT_EMPTY:
    case VT_ERROR:
        return DISP_E_TYPEMISMATCH;
    case VT_NULL:
        if (s.vt != VT_EMPTY)
            return DISP_E_TYPEMISMATCH;
        out.vt = VT_NULL;
        return S_OK;
    case VT_UNKNOWN:
        if (s.vt != VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        // A null pointer stays null in the new type: out was zeroed by its initialisation, and
        // setting the type completes it.
        if (s.pdispVal) {
            // Queries instead of reusing the pointer; a successful query also adds the reference
            // that out will own.
            HRESULT hr = s.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&out.punkVal));
            if (FAILED(hr))
                return hr;
        }
        out.vt = VT_UNKNOWN;
        return S_OK;
    case VT_DISPATCH:
        if (s.vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        if (s.punkVal) {
            HRESULT hr = s.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out.pdispVal));
            // The caller sees one error code whatever the object answered.
            if (FAILED(hr))
                return E_NOINTERFACE;
        }
        out.vt = VT_DISPATCH;
        return S_OK;
    default:
        break;
    }

    // Comes before the text, boolean and number routes, which do not accept objects.
    if (s.vt == VT_DISPATCH)
        return FromDispatch(s.pdispVal, vt, out, depth);
    if (vt == VT_BSTR)
        return ToText(s, out);
    if (vt == VT_BOOL)
        return ToBool(s, out);
    // Dates in text form are not read. Without this test "1.5" would pass as a number and become a
    // date.
    if (vt == VT_DATE && s.vt == VT_BSTR)
        return DISP_E_TYPEMISMATCH;

    Number n;
    HRESULT hr = ToNumber(s, n);
    if (FAILED(hr))
        return hr;
    return NumberToVariant(n, vt, out);
}

}   // namespace

// Checks the whole text against its own grammar before a library parser sees it, because strtod
// alone would also take hexadecimal, "inf" and "nan". Empty text is a type mismatch, not zero.
// Integers that fit 64 bits stay exact; the rest become reals.
HRESULT ParseNumber(std::u16string_view text, Number& out)
{
    const std::u16string_view t = Trim(text);
    std::string a;
    a.reserve(t.size());
    for (char16_t c : t) {
        // Refusing other characters keeps the narrowing cast below lossless.
        if (c > 0x7F)
            return DISP_E_TYPEMISMATCH;
        a += static_cast<char>(c);
    }

    // [sign] digits [. digits] [e [sign] digits], with a digit somewhere in the mantissa.
    std::size_t p = 0;
    const bool negative = p < a.size() && a[p] == '-';
    if (p < a.size() && (a[p] == '-' || a[p] == '+'))
        ++p;
    const std::size_t intStart = p;
    while (p < a.size() && IsDigit(a[p]))
        ++p;
    const std::size_t intEnd = p;
    std::size_t mantissaDigits = intEnd - intStart;
    // Set by a point or an exponent even when the value is whole, so "1e3" is the real 1000.
    bool real = false;
    if (p < a.size() && a[p] == '.') {
        real = true;
        ++p;
        const std::size_t fracStart = p;
        while (p < a.size() && IsDigit(a[p]))
            ++p;
        mantissaDigits += p - fracStart;
    }
    // Digits on one side of the point suffice: ".5" and "5." pass, "." does not.
    if (mantissaDigits == 0)
        return DISP_E_TYPEMISMATCH;
    if (p < a.size() && (a[p] == 'e' || a[p] == 'E')) {
        real = true;
        ++p;
        if (p < a.size() && (a[p] == '-' || a[p] == '+'))
            ++p;
        const std::size_t expStart = p;
        while (p < a.size() && IsDigit(a[p]))
            ++p;
        if (p == expStart)
            return DISP_E_TYPEMISMATCH;
    }
    // Something follows the number, as in "12abc" or "0x10".
    if (p != a.size())
        return DISP_E_TYPEMISMATCH;

    if (!real) {
        ULONGLONG mag = 0;
        // Parses the digits without their sign, because from_chars accepts no plus sign, nor a
        // minus for an unsigned target.
        auto [end, ec] = std::from_chars(a.data() + intStart, a.data() + intEnd, mag);
        if (ec == std::errc() && end == a.data() + intEnd) {
            constexpr ULONGLONG kMinMagnitude = ULONGLONG(1) << 63;
            // The magnitude 2^63 belongs to the lowest LONGLONG but has no positive LONGLONG to
            // negate, so that case is given directly.
            if (negative && mag <= kMinMagnitude) {
                out = FromInt(mag == kMinMagnitude ? std::numeric_limits<LONGLONG>::min() : -LONGLONG(mag));
                return S_OK;
            }
            // Signed is preferred: 9223372036854775807 becomes an Int and 9223372036854775808 a
            // UInt. Negative numbers below the LONGLONG range fall through to the real path.
            if (!negative) {
                out = mag <= ULONGLONG(std::numeric_limits<LONGLONG>::max()) ? FromInt(LONGLONG(mag)) : FromUInt(mag);
                return S_OK;
            }
        }
        // Too large for 64 bits: read it as a real, so a real target can still hold it.
    }

    // strtod sets errno on failure but does not reset it on success, so an old value would mislead
    // the test below.
    errno = 0;
    char* end = nullptr;
    const double d = strtod_l(a.c_str(), &end, CLocale());
    if (end != a.c_str() + a.size())
        return DISP_E_TYPEMISMATCH;
    // ERANGE is also raised for tiny values. "1e400" is an overflow, whereas "1e-400" is accepted
    // as the nearly zero result strtod returns.
    if (errno == ERANGE && std::isinf(d))
        return DISP_E_OVERFLOW;
    out = FromReal(d);
    return S_OK;
}

// Uses general notation, which drops trailing zeros and switches to an exponent for large or small
// values. With 15 digits 0.5 gives "0.5" and 1e20 gives "1E+20".
std::u16string FormatReal(double value, int significantDigits)
{
    if (value == 0)
        return u"0";   // also for -0
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, significantDigits);
    if (ec != std::errc())
        return u"0";
    std::u16string text;
    for (char* c = buf; c != end; ++c)
        text += static_cast<char16_t>(*c == 'e' ? 'E' : *c);
    return text;
}

HRESULT Convert(const VARIANT& src, VARTYPE vt, VARIANT& out)
{
    // Borrowed from src or from what it refers to, so it is deliberately not cleared on the way
    // out.
    VARIANT value;
    HRESULT hr = Deref(src, value);
    if (FAILED(hr))
        return hr;
    hr = ConvertValue(value, vt, out, 0);
    if (FAILED(hr)) {
        // A failed route may already have written a field, as an overflowing currency does, so out
        // is reset to a clean empty value.
        VariantClear(&out);
        VariantInit(&out);
    }
    return hr;
}

}   // namespace variantconv
