// The text forms of the option tree's values: numeric type names and their ranges, numbers,
// colours, dates and times, locale-free (description.h declares them).
#include "configuration/optiontree/description.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "platform/com/bstr.h"

namespace XmlConfig {

namespace OptionTreeValueText {

// ASCII copy of a number text; false when it holds anything beyond ASCII.
bool NarrowNumberText(std::u16string_view text, std::string& out)
{
    // On a false return the output holds the characters before the first one beyond ASCII, so
    // callers must not use it then.
    out.clear();
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c > 0x7F)
            return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

std::u16string Widen(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// Digits only, exactly count of them.
bool ReadDigits(std::u16string_view text, std::size_t count, int& value)
{
    // The exact length also bounds the number: the callers ask for at most four digits, so the int
    // cannot overflow.
    if (text.size() != count)
        return false;
    value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        // "2024" grows as 2, 20, 202, 2024. When a later character is no digit, the value already
        // holds a part of the number.
        value = value * 10 + (c - u'0');
    }
    return true;
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A missing or malformed pair counts as 0 instead of an error. Both digits must be valid, so "fg"
// gives 0 and not 240, while "a0" gives 10 * 16 + 0 = 160.
std::uint8_t ReadColorPair(std::u16string_view text, std::size_t at)
{
    if (at + 2 > text.size())
        return 0;
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0)
        return 0;
    return static_cast<std::uint8_t>(high * 16 + low);
}

HRESULT SetElementText(IConfigElement* element, std::u16string_view text)
{
    CComBSTR value(text);
    // A null string for a text that is not empty means the allocation failed. For an empty text,
    // null is a valid result and is passed on.
    if (!value && !text.empty())
        return E_OUTOFMEMORY;
    return element->SetText(value);
}

// The element's text, then each attribute in order; the first failure ends the writes.
HRESULT WriteTextAndAttributes(IConfigElement* element, std::u16string_view text,
                               std::initializer_list<std::pair<const OLECHAR*, std::u16string_view>> attributes)
{
    // Nothing is rolled back: when an attribute fails, the text and the attributes before it stay
    // written.
    HRESULT hr = SetElementText(element, text);
    for (const auto& [name, value] : attributes) {
        if (FAILED(hr))
            break;
        hr = WriteAttribute(element, name, value);
    }
    return hr;
}

}   // namespace OptionTreeValueText

namespace ovt = OptionTreeValueText;

// The comparison is exact and respects case, so "long" is known and "LONG" is not; an unknown name
// gives a default descriptor.
SDigitDescriptor SDigitDescriptor::FromTypeName(std::u16string_view name)
{
    struct SEntry {
        std::u16string_view name;
        bool isSigned;
        unsigned size;
        bool real;
    };
    static constexpr SEntry kTypes[] = {
        {u"INT8", true, 1, false},     {u"INT16", true, 2, false},      {u"INT32", true, 4, false},
        {u"long", true, 4, false},     {u"INT64", true, 8, false},      {u"LONGLONG", true, 8, false},
        {u"UINT8", false, 1, false},   {u"UINT16", false, 2, false},    {u"UINT32", false, 4, false},
        {u"ULONG", false, 4, false},   {u"UINT64", false, 8, false},    {u"ULONGLONG", false, 8, false},
        {u"FLOAT", true, 4, true},     {u"DOUBLE", true, 8, true},
    };
    for (const SEntry& entry : kTypes) {
        if (entry.name == name) {
            SDigitDescriptor d;
            // Packs the type into one byte: 0x01 marks a known type, 0x02 a signed one, the size
            // in bytes starts at bit 2, and 0x40 marks a real number. INT32 gives 0x01 + 0x02 +
            // 0x10 = 0x13, and DOUBLE gives 0x01 + 0x02 + 0x20 + 0x40 = 0x63. The largest size, 8,
            // takes up 0x20, so it does not run into the flag for real numbers.
            d.bits = static_cast<std::uint8_t>(0x01 | (entry.isSigned ? 0x02 : 0) | (entry.size << 2) |
                                               (entry.real ? 0x40 : 0));
            return d;
        }
    }
    return {};
}

double SDigitDescriptor::DefaultMin() const
{
    if (!IsNumeric())
        return 0;
    // The lower end of a real type is the negated maximum; numeric_limits::min() would be the
    // smallest positive normal number.
    if (IsReal())
        return Size() == 4 ? -static_cast<double>(std::numeric_limits<float>::max())
                           : -std::numeric_limits<double>::max();
    if (!IsSigned())
        return 0;
    // One bit holds the sign, so INT8 gives -2^7 = -128.
    return -std::ldexp(1.0, static_cast<int>(Size() * 8 - 1));
}

double SDigitDescriptor::DefaultMax() const
{
    if (!IsNumeric())
        return 0;
    if (IsReal())
        return Size() == 4 ? static_cast<double>(std::numeric_limits<float>::max())
                           : std::numeric_limits<double>::max();
    // INT8 has 7 bits for the value and ends at 127; UINT16 has 16 and ends at 65535.
    const int width = static_cast<int>(Size() * 8) - (IsSigned() ? 1 : 0);
    return std::ldexp(1.0, width) - 1;   // rounds to 2^bits for 64-bit types
}

// Starts from the limits of the type and lets the attributes override them one by one. An
// attribute that is missing or not a number leaves its default in place. The two flags record that
// a bound was really given, which IsSpinItem needs, since a default looks the same as a written
// value.
SNumberRange GetNumberRange(IConfigElement* element, SDigitDescriptor digits)
{
    SNumberRange range;
    range.min = digits.DefaultMin();
    range.max = digits.DefaultMax();
    std::u16string text;
    double value = 0;
    if (ReadAttribute(element, u"min", text) == S_OK && ParseDecimal(text, value)) {
        range.min = value;
        range.hasMin = true;
    }
    if (ReadAttribute(element, u"max", text) == S_OK && ParseDecimal(text, value)) {
        range.max = value;
        range.hasMax = true;
    }
    if (ReadAttribute(element, u"step", text) == S_OK && ParseDecimal(text, value))
        range.step = value;
    return range;
}

bool IsSpinItem(SDigitDescriptor digits, const SNumberRange& range)
{
    // Whole-number types always qualify, because their type already limits them. A real type needs
    // at least one written bound: DOUBLE with min="0" qualifies, DOUBLE without bounds does not.
    return digits.IsNumeric() && (!digits.IsReal() || range.hasMin || range.hasMax);
}

// Whole-number types are clamped to their range, so 300 as UINT8 gives "255". A value inside the
// range that has a fraction is not rounded but written with ten decimals: 2.5 as INT32 gives
// "2.5000000000". NaN gives an empty text.
std::u16string FormatNumber(SDigitDescriptor digits, double value)
{
    if (std::isnan(value))
        return {};
    // The longest fixed form of a double has 309 digits before the point; with a sign, the point
    // and ten decimals that makes 321 characters.
    char buffer[400];
    std::to_chars_result result{};
    if (digits.IsNumeric() && !digits.IsReal()) {
        // Clamp against the exact limits; 2^63 and 2^64 are exact doubles, the limits are not.
        const int bits = static_cast<int>(digits.Size() * 8);
        if (digits.IsSigned()) {
            const double top = std::ldexp(1.0, bits - 1);
            // The 64-bit limits come from numeric_limits, because shifting a signed 1 by 63 and
            // then subtracting would overflow.
            const std::int64_t maxValue = bits == 64 ? std::numeric_limits<std::int64_t>::max()
                                                     : (std::int64_t{1} << (bits - 1)) - 1;
            const std::int64_t minValue = bits == 64 ? std::numeric_limits<std::int64_t>::min()
                                                     : -(std::int64_t{1} << (bits - 1));
            std::int64_t whole = 0;
            // Both limits are tested before the cast, since converting a double that does not fit
            // the integer type is undefined. Infinite values are caught here as well and become
            // the nearest limit.
            if (value >= top)
                whole = maxValue;
            else if (value <= -top)
                whole = minValue;
            else if (value == std::trunc(value))
                whole = static_cast<std::int64_t>(value);
            else
                goto fraction;
            result = std::to_chars(buffer, buffer + sizeof buffer, whole);
        } else {
            const double top = std::ldexp(1.0, bits);
            // A shift by 64 is undefined for a 64-bit number, so that width is handled apart. For
            // UINT8 the result is 256 - 1 = 255.
            const std::uint64_t maxValue = bits == 64 ? std::numeric_limits<std::uint64_t>::max()
                                                      : (std::uint64_t{1} << bits) - 1;
            std::uint64_t whole = 0;
            if (value >= top)
                whole = maxValue;
            else if (value <= 0)
                whole = 0;
            else if (value == std::trunc(value))
                whole = static_cast<std::uint64_t>(value);
            else
                goto fraction;
            result = std::to_chars(buffer, buffer + sizeof buffer, whole);
        }
        return ovt::Widen(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }
    // Reached for real and non-numeric descriptors; whole-number types have already turned
    // infinity into a limit.
    if (std::isinf(value))
        return {};
    // Whole values are written without decimals, so 3.0 gives "3".
    if (value == std::trunc(value) && std::fabs(value) < 1e300) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
        return ovt::Widen(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }
fraction:
    // Exactly ten decimals with trailing zeros kept: 0.25 gives "0.2500000000".
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 10);
    if (result.ec != std::errc())
        return {};
    return ovt::Widen(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

bool ParseDecimal(std::u16string_view text, double& value)
{
    // The whole text must be one number: "12px" is refused here, while ReadLeadingNumber takes 12
    // from it. On failure the caller's value is left untouched.
    std::string narrow;
    if (text.empty() || !ovt::NarrowNumberText(text, narrow))
        return false;
    // from_chars refuses a leading "+", hexadecimal without "0x", "inf" and "nan" are refused
    // below; everything must be used.
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    for (char c : narrow) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    }
    if (*first == '+')
        ++first;
    double parsed = 0;
    const auto result = std::from_chars(first, last, parsed, std::chars_format::general);
    // Also refuses numbers outside the range of double, such as "1e999", and texts with a rest,
    // such as "1-2".
    if (result.ec != std::errc() || result.ptr != last)
        return false;
    value = parsed;
    return true;
}

// Takes as much of the beginning as forms a number and ignores the rest: " 12px" gives 12. There
// is no error result; a text without a leading number gives 0, just like a real "0".
double ReadLeadingNumber(std::u16string_view text)
{
    std::string narrow;
    for (char16_t c : text) {
        // A character beyond ASCII cannot be part of the number, so it only ends the text instead
        // of spoiling what came before.
        if (c > 0x7F)
            break;
        narrow.push_back(static_cast<char>(c));
    }
    std::size_t start = 0;
    while (start < narrow.size() && (narrow[start] == ' ' || narrow[start] == '\t' || narrow[start] == '\n' ||
                                     narrow[start] == '\r'))
        ++start;
    if (start < narrow.size() && narrow[start] == '+')
        ++start;
    const char* first = narrow.data() + start;
    const char* last = narrow.data() + narrow.size();
    // Only decimal forms: no "inf", "nan" or hexadecimal digits.
    if (first == last || !((*first >= '0' && *first <= '9') || *first == '.' || *first == '-'))
        return 0;
    double parsed = 0;
    const auto result = std::from_chars(first, last, parsed, std::chars_format::general);
    // The check of the first character lets "-inf" through, because it starts with a minus sign;
    // the infinite result is turned into 0 here.
    if (result.ec != std::errc() || std::isnan(parsed) || std::isinf(parsed))
        return 0;
    return parsed;
}

// Only a missing "#" is an error, and the colour then stays unchanged. The pairs start at 1, 3 and
// 5, so "#FF8000" gives 255, 128, 0, and the short "#ff" gives red 255 with green and blue 0.
HRESULT ParseColor(std::u16string_view text, SColor& color)
{
    if (text.empty() || text.front() != u'#')
        return E_INVALIDARG;
    color.red = ovt::ReadColorPair(text, 1);
    color.green = ovt::ReadColorPair(text, 3);
    color.blue = ovt::ReadColorPair(text, 5);
    return S_OK;
}

std::u16string FormatColor(SColor color)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text = u"#";
    for (std::uint8_t part : {color.red, color.green, color.blue}) {
        // The high half of the byte comes first: 128 is 0x80 and becomes "80". The digits are
        // lower case, so "#FF8000" comes back as "#ff8000".
        text.push_back(kDigits[part >> 4]);
        text.push_back(kDigits[part & 0x0F]);
    }
    return text;
}

HRESULT ParseDateText(std::u16string_view text, SDateFields& fields)
{
    int year = 0, month = 0, day = 0;
    // The length is tested first, because the fixed positions and the substr calls after it rely
    // on ten characters.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-' || !ovt::ReadDigits(text.substr(0, 4), 4, year) ||
        !ovt::ReadDigits(text.substr(5, 2), 2, month) || !ovt::ReadDigits(text.substr(8, 2), 2, day) ||
        month < 1 || month > 12 || day < 1 || day > 31)
        return E_INVALIDARG;
    // The fields keep the digits as written, including leading zeros: "2024-05-07" gives the month
    // "05". They are filled only after all checks have passed.
    fields.year = std::u16string(text.substr(0, 4));
    fields.month = std::u16string(text.substr(5, 2));
    fields.day = std::u16string(text.substr(8, 2));
    return S_OK;
}

HRESULT ParseTimeText(std::u16string_view text, STimeFields& fields)
{
    int hour = 0, minute = 0, second = 0;
    // Exactly "hh:mm:ss" in 24-hour form; "24:00:00" and a second of 60 are refused, and so is
    // "9:30:00" for its missing zero.
    if (text.size() != 8 || text[2] != u':' || text[5] != u':' || !ovt::ReadDigits(text.substr(0, 2), 2, hour) ||
        !ovt::ReadDigits(text.substr(3, 2), 2, minute) || !ovt::ReadDigits(text.substr(6, 2), 2, second) ||
        hour > 23 || minute > 59 || second > 59)
        return E_INVALIDARG;
    fields.hour = std::u16string(text.substr(0, 2));
    fields.minute = std::u16string(text.substr(3, 2));
    fields.second = std::u16string(text.substr(6, 2));
    return S_OK;
}

HRESULT WriteDateElement(IConfigElement* date, std::u16string_view text)
{
    if (!date)
        return E_POINTER;
    // Parsed before the first write, so a malformed date leaves the element as it was.
    SDateFields fields;
    if (const HRESULT hr = ParseDateText(text, fields); FAILED(hr))
        return hr;
    // Nothing here computes the weekday, so dayOfWeek is written empty rather than keeping one
    // that belonged to the previous date.
    return ovt::WriteTextAndAttributes(date, text, {{u"year", fields.year}, {u"month", fields.month},
                                                    {u"day", fields.day}, {u"dayOfWeek", u""}});
}

HRESULT WriteTimeElement(IConfigElement* time, std::u16string_view text)
{
    if (!time)
        return E_POINTER;
    STimeFields fields;
    // As with dates, a malformed time returns before the element is touched.
    if (const HRESULT hr = ParseTimeText(text, fields); FAILED(hr))
        return hr;
    // The text has no part below a second, so millisecond is set to "0" and no fraction from an
    // earlier time remains.
    return ovt::WriteTextAndAttributes(time, text, {{u"hour", fields.hour}, {u"minute", fields.minute},
                                                    {u"second", fields.second}, {u"millisecond", u"0"}});
}

}   // namespace XmlConfig
