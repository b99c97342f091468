#pragma once
// Locale-free numbers for protocols, files and URLs. The readers keep the C library's
// atol/atof semantics (leading blanks, optional sign, digits up to the first non-digit,
// no digits gives 0) but saturate instead of overflowing, whatever the process locale.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

// Decimal integer as atol reads it, saturated to the 32-bit range. "0x10" reads 0.
LONG AtoL(std::string_view text);
LONG AtoL(std::u16string_view text);
// The same saturated to the 64-bit range.
std::int64_t AtoI64(std::string_view text);
std::int64_t AtoI64(std::u16string_view text);
// Decimal floating point as atof reads it with a '.' decimal point ("1e3" is 1000,
// "0x10" is 0, "inf"/"nan" are not accepted and give 0). Overflow gives +-HUGE_VAL.
double AtoF(std::string_view text);
double AtoF(std::u16string_view text);

// Strict whole-text parsers for places that must reject bad input.
bool ParseInt(std::string_view text, std::int64_t& out);
bool ParseDouble(std::string_view text, double& out);

std::string FormatInt(std::int64_t value);
std::u16string FormatInt16(std::int64_t value);
// Shortest text that reads back to the same double ('.' decimal point, no exponent for
// ordinary magnitudes).
std::string FormatDouble(double value);
// Fixed decimals, as printf("%.*f") would in the C locale.
std::string FormatFixed(double value, int decimals);
