/*
 * Converts GUIDs to and from braced text, draws random ones and hashes them. Both parsers share
 * one template, so narrow and UTF-16 text follow the same rules, and both formatters share
 * GuidToString. Text and NewGuid treat Data1 to Data3 as numbers, most significant digit or byte
 * first, so their results do not depend on the machine's byte order.
 */
#include "platform/base/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "platform/base/textconv.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

template <typename View>
std::optional<GUID> Parse(View text)
{
    // The size test comes first so that the fixed indexes stay in range; the digit groups start at
    // 1, 10, 15, 20 and 25.
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return std::nullopt;
    bool ok = true;
    auto read = [&](std::size_t pos, int digits) {
        std::uint32_t v = 0;
        for (int i = 0; i < digits; ++i) {
            // A negative char becomes a huge value here and is rejected as no digit.
            const int d = HexValue(static_cast<char32_t>(text[pos + i]));
            // A bad digit only clears ok; reading goes on and the result is dropped at the end.
            if (d < 0)
                ok = false;
            v = (v << 4) | std::uint32_t(d & 0xF);
        }
        return v;
    };
    GUID g{};
    g.Data1 = read(1, 8);
    g.Data2 = std::uint16_t(read(10, 4));
    g.Data3 = std::uint16_t(read(15, 4));
    g.Data4[0] = std::uint8_t(read(20, 2));
    g.Data4[1] = std::uint8_t(read(22, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = std::uint8_t(read(25 + 2 * std::size_t(i), 2));
    if (!ok)
        return std::nullopt;
    return g;
}

void AppendHex(std::string& out, std::uint32_t v, int digits)
{
    // For 0x1A2B and 4 digits the shifts are 12, 8, 4 and 0; leading zeros are kept.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHexDigits[(v >> shift) & 0xF];
}

}   // namespace

std::string GuidToString(const GUID& g)
{
    std::string out;
    out.reserve(38);
    out += '{';
    AppendHex(out, g.Data1, 8);
    out += '-';
    AppendHex(out, g.Data2, 4);
    out += '-';
    AppendHex(out, g.Data3, 4);
    out += '-';
    AppendHex(out, g.Data4[0], 2);
    AppendHex(out, g.Data4[1], 2);
    out += '-';
    for (int i = 2; i < 8; ++i)
        AppendHex(out, g.Data4[i], 2);
    out += '}';
    return out;
}

std::u16string GuidToString16(const GUID& g)
{
    const std::string narrow = GuidToString(g);
    return std::u16string(narrow.begin(), narrow.end());
}

std::optional<GUID> GuidFromString(std::string_view text)
{
    return Parse(text);
}

std::optional<GUID> GuidFromString16(std::u16string_view text)
{
    return Parse(text);
}

GUID NewGuid()
{
    std::uint8_t bytes[16];
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop continues from
    // what is filled.
    while (filled < sizeof bytes) {
        const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // A GUID that may repeat would merge two objects' identities; there is no safe
            // fallback on a system without a working random source.
            std::abort();
        }
    }
    GUID g{};
    g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
              bytes[3];
    g.Data2 = std::uint16_t((bytes[4] << 8) | bytes[5]);
    g.Data3 = std::uint16_t((bytes[6] << 8) | bytes[7]);
    g.Data3 = std::uint16_t((g.Data3 & 0x0FFF) | 0x4000);   // version 4
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    // 0xFF becomes 0xBF: the fourth text group of a new GUID starts with 8, 9, A or B.
    g.Data4[0] = std::uint8_t((g.Data4[0] & 0x3F) | 0x80);   // RFC 4122 variant
    return g;
}

std::size_t GuidHash::operator()(const GUID& g) const noexcept
{
    std::uint64_t lo = (std::uint64_t(g.Data1) << 32) | (std::uint64_t(g.Data2) << 16) | g.Data3;
    std::uint64_t hi = 0;
    for (int i = 0; i < 8; ++i)
        hi = (hi << 8) | g.Data4[i];
    // Multiplying before the XOR matters: a plain XOR would hash every GUID with equal halves to
    // the same value.
    return std::hash<std::uint64_t>()(lo ^ (hi * 0x9E3779B97F4A7C15ULL));
}
