#include "platform/base/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

// Everything here works on ASCII digits alone: strtol/strtod and printf follow LC_NUMERIC,
// which Qt sets from the environment, and a decimal comma must never reach a peer or a file.

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Wide text goes through the narrow readers; anything outside ASCII cannot be part of a
// number and ends it like any other non-digit.
std::string NarrowAscii(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '\x7F';
    return out;
}

// Reads [sign]digits from text[pos], saturating at the limits; pos ends after the digits.
// Returns false when there is no digit.
bool ReadInteger(std::string_view text, std::size_t& pos, std::int64_t& out)
{
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t start = pos;
    // Accumulate as a negative number: its range holds the most negative value.
    std::int64_t value = 0;
    bool saturated = false;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        const int digit = text[pos] - '0';
        if (saturated)
            continue;
        if (value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (pos == start)
        return false;
    if (saturated)
        out = negative ? kMin : std::numeric_limits<std::int64_t>::max();
    else if (negative)
        out = value;
    else
        out = value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
    return true;
}

struct FloatScan {
    std::size_t end = 0;        // one past the last character of the number
    bool negative = false;
    std::size_t mantissaStart = 0;   // first character after the sign
    bool valid = false;
};

// Finds the longest prefix of text[pos..] that is [sign]digits[.digits][e[sign]digits],
// with at least one mantissa digit. An exponent without digits is not part of the number.
FloatScan ScanFloat(std::string_view text, std::size_t pos)
{
    FloatScan scan;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        scan.negative = text[pos] == '-';
        ++pos;
    }
    scan.mantissaStart = pos;
    std::size_t digits = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        ++pos;
        ++digits;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && IsDigit(text[pos])) {
            ++pos;
            ++digits;
        }
    }
    if (digits == 0)
        return scan;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t p = pos + 1;
        if (p < text.size() && (text[p] == '+' || text[p] == '-'))
            ++p;
        if (p < text.size() && IsDigit(text[p])) {
            while (p < text.size() && IsDigit(text[p]))
                ++p;
            pos = p;
        }
    }
    scan.end = pos;
    scan.valid = true;
    return scan;
}

// Whether an out-of-range unsigned decimal text is too large (rather than too small).
bool IsOverflow(std::string_view number)
{
    // Decimal magnitude: digits before the point (leading zeros excluded), or minus the
    // zeros after the point, plus the exponent. Compared against zero, not computed exactly.
    std::size_t pos = 0;
    long long magnitude = 0;
    bool seenNonZero = false;
    while (pos < number.size() && IsDigit(number[pos])) {
        if (number[pos] != '0')
            seenNonZero = true;
        if (seenNonZero)
            ++magnitude;
        ++pos;
    }
    if (pos < number.size() && number[pos] == '.') {
        ++pos;
        while (!seenNonZero && pos < number.size() && number[pos] == '0') {
            --magnitude;
            ++pos;
        }
        while (pos < number.size() && IsDigit(number[pos]))
            ++pos;
    }
    if (pos < number.size() && (number[pos] == 'e' || number[pos] == 'E')) {
        ++pos;
        bool negative = false;
        if (pos < number.size() && (number[pos] == '+' || number[pos] == '-')) {
            negative = number[pos] == '-';
            ++pos;
        }
        long long exponent = 0;
        for (; pos < number.size() && IsDigit(number[pos]); ++pos)
            exponent = std::min<long long>(exponent * 10 + (number[pos] - '0'), 1'000'000'000LL);
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
}

// Converts a scanned number; out-of-range values give +-HUGE_VAL or +-0.
double ConvertFloat(std::string_view text, const FloatScan& scan, bool& inRange)
{
    const std::string_view number = text.substr(scan.mantissaStart, scan.end - scan.mantissaStart);
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                        std::chars_format::general);
    inRange = true;
    if (result.ec == std::errc::result_out_of_range) {
        inRange = false;
        value = IsOverflow(number) ? HUGE_VAL : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return scan.negative ? -value : value;
}

}   // namespace

std::int64_t AtoI64(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    std::int64_t value = 0;
    return ReadInteger(text, pos, value) ? value : 0;
}

std::int64_t AtoI64(std::u16string_view text)
{
    return AtoI64(NarrowAscii(text));
}

LONG AtoL(std::string_view text)
{
    const std::int64_t v = AtoI64(text);
    return static_cast<LONG>(std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(),
                                                      std::numeric_limits<LONG>::max()));
}

LONG AtoL(std::u16string_view text)
{
    return AtoL(NarrowAscii(text));
}

double AtoF(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    const FloatScan scan = ScanFloat(text, pos);
    if (!scan.valid)
        return 0.0;
    bool inRange = true;
    return ConvertFloat(text, scan, inRange);
}

double AtoF(std::u16string_view text)
{
    return AtoF(NarrowAscii(text));
}

bool ParseInt(std::string_view text, std::int64_t& out)
{
    // Unlike the atol-style readers, out-of-range text is rejected rather than saturated.
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit))
        return false;
    std::uint64_t magnitude = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (r.ec != std::errc())
        return false;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > (negative ? kMax + 1 : kMax))
        return false;
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

bool ParseDouble(std::string_view text, double& out)
{
    const FloatScan scan = ScanFloat(text, 0);
    if (!scan.valid || scan.end != text.size())
        return false;
    bool inRange = true;
    const double value = ConvertFloat(text, scan, inRange);
    if (!inRange && std::isinf(value))
        return false;
    out = value;
    return true;
}

std::string FormatInt(std::int64_t value)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::u16string FormatInt16(std::int64_t value)
{
    const std::string narrow = FormatInt(value);
    return std::u16string(narrow.begin(), narrow.end());
}

std::string FormatDouble(double value)
{
    char buffer[512];
    const double magnitude = std::fabs(value);
    // Plain decimals for the values people read and peers expect; scientific form only at
    // the far ends, where a fixed form would run to hundreds of digits.
    const bool ordinary = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21);
    const auto r = ordinary ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                            : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (r.ec != std::errc())
        return "0";
    return std::string(buffer, r.ptr);
}

std::string FormatFixed(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, 340);
    std::string buffer(310 + 2 + static_cast<std::size_t>(decimals) + 8, '\0');
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                 decimals);
    if (r.ec != std::errc())
        return "0";
    buffer.resize(static_cast<std::size_t>(r.ptr - buffer.data()));
    return buffer;
}
