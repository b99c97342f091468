/*
 * Converts bytes to spaced lower-case hex and back, with one strict parser behind both readers so
 * that FromHex only adds a gtest failure to what TryFromHex rejects.
 */
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include "platform/base/hextext.h"

std::string ToHex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    // The loop variable is unsigned because a plain char may be signed, and 0xff would then give a
    // negative digit index.
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    return ToHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> TryFromHex(std::string_view text)
{
    std::vector<std::uint8_t> out;
    // The first digit of an open pair, or -1 between pairs: "1f" stores 1, then pushes (1 << 4) |
    // 15 = 31.
    int high = -1;
    for (char c : text) {
        if (c == ' ') {
            if (high >= 0)
                return std::nullopt;   // a space inside a pair
            continue;
        }
        const int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>((high << 4) | d));
            high = -1;
        }
    }
    // A digit still open here means an odd count, as in "ff0".
    if (high >= 0)
        return std::nullopt;
    return out;
}

std::vector<std::uint8_t> FromHex(std::string_view text)
{
    auto bytes = TryFromHex(text);
    if (!bytes) {
        ADD_FAILURE() << "bad hex text \"" << text << "\"";
        return {};
    }
    return std::move(*bytes);
}
