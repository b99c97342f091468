/*
 * Checks the length and both "#" marks before it reads a digit, so a malformed text costs no
 * allocation.
 */
#include "server/connections/adapteranswer.h"

#include <cstddef>

#include "platform/base/hextext.h"

std::optional<std::vector<BYTE>> DecodeAdapterAnswer(std::string_view text, int replyLength)
{
    if (replyLength < 0 || text.size() != 2 * static_cast<std::size_t>(replyLength) + 2 || text[0] != '#')
        return std::nullopt;
    const std::size_t close = text.find('#', 1);
    // For replyLength 2 the text has 6 characters: close is 5 with two bytes, or 3 with one byte
    // and a line end.
    if (close == std::string_view::npos || (close != text.size() - 1 && close + 3 != text.size()))
        return std::nullopt;
    const std::size_t digits = close - 1;
    // An even count keeps text[i + 1] before the closing "#".
    if (digits % 2 != 0)
        return std::nullopt;
    std::vector<BYTE> bytes;
    bytes.reserve(digits / 2);
    for (std::size_t i = 1; i < close; i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<BYTE>(high * 16 + low));
    }
    return bytes;
}
