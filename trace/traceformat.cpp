/*
 * Turns a UTF-16 printf-style format and a list of typed arguments into one UTF-16 string.
 * Formatter copies literal text and parses each conversion into a Spec, then takes the next
 * argument and lets that argument's stored kind decide how it is written. Numbers and pointers
 * pass through snprintf, while texts and characters are padded here. The argument index and the
 * output string are shared by all steps, so conversions must be handled strictly from left to
 * right. The TraceArg accessors at the end supply the values at the width or type the formatter
 * asks for.
 */
#include "trace/traceformat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "trace/localescope.h"
#include "platform/base/textconv.h"

namespace {

// A width or precision beyond this is a fault in the format, not a wish for megabytes.
constexpr int kMaxField = 4096;

// Reads the low bits of raw as a signed number by moving their top bit to bit 63 and shifting
// back: 0xFFFF with 16 bits gives -1. bits must be at least 1, because a shift by 64 is undefined.
std::int64_t SignExtend(std::uint64_t raw, unsigned bits)
{
    if (bits >= 64)
        return static_cast<std::int64_t>(raw);
    const unsigned shift = 64 - bits;
    return static_cast<std::int64_t>(raw << shift) >> shift;
}

// Keeps the low bits: 0xFFFFFFFF80004005 with 32 bits gives 0x80004005. The test for 64 avoids an
// undefined shift by the full width.
std::uint64_t Truncate(std::uint64_t raw, unsigned bits)
{
    return bits >= 64 ? raw : raw & ((std::uint64_t(1) << bits) - 1);
}

struct Spec {
    std::string flags;
    int width = -1;       // -1: none
    int precision = -1;   // -1: none
    unsigned lengthBits = 0;   // 8 or 16 for hh and h; 0 keeps the argument's own width
    bool narrowText = false;   // h on s/c
    bool wideText = false;     // l or w on s/c
    char16_t conversion = 0;
};

// Serves a single Run: the argument index is not reset and the output is moved away. It holds only
// views, so the format and the arguments must outlive it.
class Formatter {
public:
    Formatter(std::u16string_view format, std::span<const TraceArg> args) : m_format(format), m_args(args) {}

    std::u16string Run()
    {
        // Held for the whole run because Printf relies on it; in another locale %f could write a
        // decimal comma.
        CLocaleScope cLocale;
        std::size_t i = 0;
        while (i < m_format.size()) {
            const std::size_t percent = m_format.find(u'%', i);
            if (percent == std::u16string_view::npos) {
                m_out.append(m_format.substr(i));
                break;
            }
            m_out.append(m_format.substr(i, percent - i));
            // The returned index lies beyond the percent sign in every case, so the loop always
            // advances.
            i = Conversion(percent);
        }
        // A member is not moved implicitly on return; without std::move the text would be copied.
        return std::move(m_out);
    }

private:
    const TraceArg* NextArg() { return m_next < m_args.size() ? &m_args[m_next++] : nullptr; }

    // Parses one conversion at `start` ('%') and writes it; returns the index behind it.
    std::size_t Conversion(std::size_t start)
    {
        std::size_t i = start + 1;
        // Reading past the end gives NUL, so the parser needs no bounds checks and a lone % at the
        // end is seen as an unfinished conversion.
        const auto at = [&](std::size_t k) -> char16_t { return k < m_format.size() ? m_format[k] : u'\0'; };
        Spec spec;
        bool missing = false;

        // Flags come before the width, so the 0 in "%05d" is taken as a flag and only the 5 is
        // left as the width.
        while (std::u16string_view(u"-+ #0").find(at(i)) != std::u16string_view::npos && at(i) != u'\0')
            spec.flags += static_cast<char>(m_format[i++]);
        if (at(i) == u'*') {
            ++i;
            // The clamp comes before the sign change below, so negating the smallest int cannot
            // overflow.
            if (const TraceArg* a = NextArg())
                spec.width = static_cast<int>(std::clamp<std::int64_t>(a->AsSigned(32), -kMaxField, kMaxField));
            else
                missing = true;
            // As in printf, a negative width from an argument means left alignment: -8 becomes the
            // flag '-' and width 8.
            if (spec.width < 0) {
                spec.flags += '-';
                spec.width = -spec.width;
            }
        } else {
            i = Number(i, spec.width);
        }
        if (at(i) == u'.') {
            ++i;
            if (at(i) == u'*') {
                ++i;
                // Every negative precision becomes -1, which counts as no precision at all.
                if (const TraceArg* a = NextArg())
                    spec.precision = static_cast<int>(std::clamp<std::int64_t>(a->AsSigned(32), -1, kMaxField));
                else
                    missing = true;
            } else {
                // A point without digits means precision 0, not a missing precision.
                spec.precision = 0;
                i = Number(i, spec.precision);
            }
        }
        i = Length(i, spec);

        spec.conversion = at(i);
        // Only a direct "%%" gives a percent sign; "%5%" falls through and is copied as written.
        if (spec.conversion == u'%' && i == start + 1) {
            m_out += u'%';
            return i + 1;
        }
        if (spec.conversion == u'\0' || std::u16string_view(u"diuoxXcCsSZpeEfFgGaA").find(spec.conversion) ==
                                            std::u16string_view::npos) {
            // Unknown or unsupported (%n): written as it stands.
            const std::size_t end = spec.conversion == u'\0' ? m_format.size() : i + 1;
            // The conversion takes no argument of its own here: "%y %d" with the single argument 7
            // gives "%y 7".
            m_out.append(m_format.substr(start, end - start));
            return end;
        }
        // Fetched after the width and precision arguments, which is the order printf prescribes.
        const TraceArg* arg = missing ? nullptr : NextArg();
        if (!arg) {
            // With one argument 1, "%d %d" gives "1 %d".
            m_out.append(m_format.substr(start, i + 1 - start));
            return i + 1;
        }
        Write(spec, *arg);
        return i + 1;
    }

    // Leaves value alone when there is no digit, so -1 still means none. The cap applies at each
    // digit, which keeps the product within int: "%99999d" runs through 9, 99, 999, 4096 and 4096.
    std::size_t Number(std::size_t i, int& value)
    {
        while (i < m_format.size() && m_format[i] >= u'0' && m_format[i] <= u'9') {
            value = std::min(kMaxField, std::max(value, 0) * 10 + (m_format[i] - u'0'));
            ++i;
        }
        return i;
    }

    // Longer prefixes must be tried before their shorter beginnings: hh before h, ll before l, I64
    // and I32 before I. Otherwise the rest of the modifier would be taken for the conversion
    // letter. Modifiers such as ll only get skipped, since the argument knows its own width.
    std::size_t Length(std::size_t i, Spec& spec)
    {
        const std::u16string_view rest = m_format.substr(i);
        const auto take = [&](std::u16string_view prefix) {
            if (!rest.starts_with(prefix))
                return false;
            i += prefix.size();
            return true;
        };
        if (take(u"hh")) {
            spec.lengthBits = 8;
            spec.narrowText = true;
        } else if (take(u"h")) {
            spec.lengthBits = 16;
            spec.narrowText = true;
        } else if (take(u"ll") || take(u"I64") || take(u"I32") || take(u"L") || take(u"j") || take(u"z") ||
                   take(u"t") || take(u"q") || take(u"I")) {
        } else if (take(u"l") || take(u"w")) {
            spec.wideText = true;
        }
        return i;
    }

    void Write(Spec spec, const TraceArg& arg)
    {
        using Kind = TraceArg::Kind;
        const Kind kind = arg.GetKind();
        const bool isInteger = kind == Kind::Signed || kind == Kind::Unsigned;
        const bool isText = kind == Kind::Narrow || kind == Kind::Wide;
        char16_t c = spec.conversion;

        // An argument of another kind is shown in its own natural form.
        const std::u16string_view integerConv = u"diuoxXcC";
        const std::u16string_view floatConv = u"eEfFgGaA";
        const std::u16string_view textConv = u"sSZ";
        // Integers also fit the floating conversions, where AsDouble converts them, and %p, which
        // shows them as an address.
        const bool fits = (integerConv.find(c) != std::u16string_view::npos && isInteger) ||
                          (floatConv.find(c) != std::u16string_view::npos && (kind == Kind::Floating || isInteger)) ||
                          (textConv.find(c) != std::u16string_view::npos && isText) ||
                          (c == u'p' && (kind == Kind::Pointer || isInteger));
        // For example, %s given 42 is written as %d, and %d given 2.5 as %g. Flags, width and
        // precision stay in force.
        if (!fits) {
            switch (kind) {
            case Kind::Signed: c = u'd'; break;
            case Kind::Unsigned: c = u'u'; break;
            case Kind::Floating: c = u'g'; break;
            case Kind::Narrow:
            case Kind::Wide: c = u's'; break;
            case Kind::Pointer: c = u'p'; break;
            }
            // The modifier belonged to the conversion just replaced: "%hs" given 70000 must show
            // 70000, not the 4464 that a cut to 16 bits would leave.
            spec.lengthBits = 0;
        }
        // A modifier can narrow but not widen: %hhx of the int 0x1234 shows 34, while %hd of an
        // 8-bit value keeps 8 bits.
        const unsigned bits = spec.lengthBits ? std::min(spec.lengthBits, arg.Bits()) : arg.Bits();

        switch (c) {
        case u'd':
        case u'i':
            Printf(spec, "lld", static_cast<long long>(SignExtend(arg.AsUnsigned(64), bits)));
            break;
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            const char conv[] = {'l', 'l', static_cast<char>(c), '\0'};
            // Without the cut, an int of -1 would show sixteen f digits, because the value is
            // passed on as 64 bits wide; cut to its own 32 bits it shows eight.
            Printf(spec, conv, static_cast<unsigned long long>(Truncate(arg.AsUnsigned(64), bits)));
            break;
        }
        case u'c':
        case u'C': {
            const auto unit = static_cast<char16_t>(arg.AsUnsigned(16));
            // A zero character becomes an empty text, so no NUL gets into the message; a width
            // still pads it.
            Pad(spec, unit ? std::u16string(1, unit) : std::u16string());
            break;
        }
        case u'p':
            Printf(spec, "p", kind == Kind::Pointer ? arg.AsPointer()
                                                   : reinterpret_cast<const void*>(static_cast<std::uintptr_t>(
                                                         arg.AsUnsigned(64))));
            break;
        case u's':
        case u'S':
        case u'Z': {
            std::u16string text = arg.AsWide();
            // Precision counts UTF-16 units: "%.3s" of "error" gives "err". The text has been
            // converted in full by then, so a zero-terminated text needs its terminator even when
            // a precision is given.
            if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size())
                text.resize(static_cast<std::size_t>(spec.precision));
            Pad(spec, std::move(text));
            break;
        }
        // Only the floating conversions are left here, and they need a double.
        default: {
            const char conv[] = {static_cast<char>(c), '\0'};
            Printf(spec, conv, arg.AsDouble());
            break;
        }
        }
    }

    // Numbers go through the C library in the "C" locale.
    template <typename T>
    void Printf(const Spec& spec, const char* conversion, T value)
    {
        // Builds the format anew from the parsed parts, so width 8, precision 2 and "f" give
        // "%8.2f". The type of value must match the conversion passed in, as snprintf cannot check
        // it.
        std::string format = "%" + spec.flags;
        if (spec.width >= 0)
            format += std::to_string(spec.width);
        if (spec.precision >= 0)
            format += "." + std::to_string(spec.precision);
        format += conversion;
        char small[128];
        const int n = std::snprintf(small, sizeof small, format.c_str(), value);
        if (n < 0)
            return;
        // snprintf returns the full length without the terminator, so 127 characters still fit and
        // 128 do not. Longer output, such as the 308 characters of %f for 1e300, is formatted
        // again into a buffer of the exact size.
        if (static_cast<std::size_t>(n) < sizeof small) {
            m_out.append(small, small + n);
            return;
        }
        std::vector<char> large(static_cast<std::size_t>(n) + 1);
        std::snprintf(large.data(), large.size(), format.c_str(), value);
        m_out.append(large.data(), large.data() + n);
    }

    // Width 5 turns "ab" into three spaces and "ab", or "ab" and three spaces with the flag '-'.
    // The fill is spaces even with the flag 0, and a longer text is never cut.
    void Pad(const Spec& spec, std::u16string text)
    {
        const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
        if (text.size() >= width) {
            m_out += text;
            return;
        }
        const std::u16string fill(width - text.size(), u' ');
        if (spec.flags.find('-') != std::string::npos)
            m_out += text + fill;
        else
            m_out += fill + text;
    }

    std::u16string_view m_format;
    std::span<const TraceArg> m_args;
    std::size_t m_next = 0;
    std::u16string m_out;
};

}   // namespace

// Takes the narrower of the two widths, so a 32-bit unsigned 0xFFFFFFFF comes out as -1.
std::int64_t TraceArg::AsSigned(unsigned bits) const
{
    return SignExtend(AsUnsigned(64), std::min(bits, Bits()));
}

std::uint64_t TraceArg::AsUnsigned(unsigned bits) const
{
    std::uint64_t raw = 0;
    switch (m_kind) {
    case Kind::Signed: raw = static_cast<std::uint64_t>(m_int); break;
    case Kind::Unsigned: raw = m_uint; break;
    case Kind::Floating:
        // Converting a double outside the 64-bit range is undefined, so such values give 0. NaN
        // fails both comparisons and gives 0 too.
        if (m_double >= -9.2e18 && m_double <= 9.2e18)
            raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_double));
        break;
    case Kind::Narrow:
    case Kind::Wide:
    case Kind::Pointer: raw = reinterpret_cast<std::uintptr_t>(m_pointer); break;
    }
    return Truncate(raw, bits);
}

double TraceArg::AsDouble() const
{
    switch (m_kind) {
    case Kind::Floating: return m_double;
    case Kind::Signed: return static_cast<double>(m_int);
    case Kind::Unsigned: return static_cast<double>(m_uint);
    default: return 0.0;
    }
}

// Valid only for the kinds Narrow and Wide: for a number, m_pointer would read its bits as an
// address. Write keeps to this by using text conversions for those two kinds alone.
std::u16string TraceArg::AsWide() const
{
    // A null C string shows as "(null)", but a view with a null pointer is just an empty text.
    if (!m_pointer)
        return m_length == kZeroTerminated ? u"(null)" : u"";
    if (m_kind == Kind::Wide) {
        const auto* text = static_cast<const char16_t*>(m_pointer);
        return m_length == kZeroTerminated ? std::u16string(text) : std::u16string(text, m_length);
    }
    const auto* text = static_cast<const char*>(m_pointer);
    return Utf8ToUtf16(m_length == kZeroTerminated ? std::string_view(text) : std::string_view(text, m_length));
}

std::u16string FormatTraceMessage(std::u16string_view format, std::span<const TraceArg> args)
{
    return Formatter(format, args).Run();
}
