#include <climits>
#include <cstdint>

#include "configuration/xmlconfig/xmlconfig.h"

namespace XmlConfig {
namespace {

// C's isspace in the "C" locale; the process locale never changes what a file means.
template <typename Char>
bool IsCSpace(Char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Char>
int DigitValue(Char c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return int(c - 'A') + 10;
    return 99;
}

template <typename Char>
CIntScan Scan(std::basic_string_view<Char> text, int& value)
{
    CIntScan scan;
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    bool digits = false;
    if (i < text.size() && text[i] == '0') {
        // "0x" counts as hexadecimal only when a hexadecimal digit follows; otherwise
        // the "0" alone is the number.
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        } else {
            base = 8;
            digits = true;
            ++i;
        }
    }
    // Accumulated as a magnitude far enough past the 32-bit range to saturate correctly.
    constexpr std::int64_t kLimit = std::int64_t(INT_MAX) + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i]);
        if (d >= base)
            break;
        digits = true;
        magnitude = magnitude * base + d;
        if (magnitude > kLimit)
            magnitude = kLimit + 1;
    }
    if (!digits)
        return scan;
    scan.digits = true;
    scan.end = i;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    scan.saturated = signedValue > INT_MAX || signedValue < INT_MIN;
    if (signedValue > INT_MAX)
        value = INT_MAX;
    else if (signedValue < INT_MIN)
        value = INT_MIN;
    else
        value = int(signedValue);
    return scan;
}

}   // namespace

bool ParseCInt(std::u16string_view text, int& value)
{
    return Scan(text, value).digits;
}

bool ParseCInt(std::string_view text, int& value)
{
    return Scan(text, value).digits;
}

CIntScan ScanCInt(std::string_view text, int& value)
{
    return Scan(text, value);
}

}   // namespace XmlConfig
