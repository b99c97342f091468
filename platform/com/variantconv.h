#pragma once
// Private to ptz_com: the conversion table behind VariantChangeType.

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/variantdef.h"

namespace variantconv {

// Converts src (any valid type, by reference or not) to the base type vt into out, which
// must be VT_EMPTY on entry. out stays VT_EMPTY on failure.
HRESULT Convert(const VARIANT& src, VARTYPE vt, VARIANT& out);

// A number read from text or taken from a VARIANT.
struct Number {
    enum Kind { Int, UInt, Real } kind = Int;
    LONGLONG i = 0;
    ULONGLONG u = 0;
    double d = 0;
};

// Reads locale-free number text: S_OK, DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW.
HRESULT ParseNumber(std::u16string_view text, Number& out);

// Number text as the automation runtime writes it, with '.' whatever the locale.
std::u16string FormatReal(double value, int significantDigits);

}   // namespace variantconv
