/*
 * Converts bytes to Base64 and back, and cuts text at a separator. Both directions of the codec
 * rest on one alphabet, from which the decoding table is built at compile time. The decoder
 * collects table values in groups of four and turns each group into bytes; bad characters change
 * the result but never stop it.
 */
#include "connectionbar/searchtext.h"

#include <array>

namespace NSServerSearch {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr BYTE kBase64Garbage = 0xFE;

constexpr std::array<BYTE, 128> MakeBase64DecodeTable()
{
    std::array<BYTE, 128> table{};
    for (auto& v : table)
        v = kBase64Garbage;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<BYTE>(i);
    table['='] = 0;
    return table;
}
constexpr std::array<BYTE, 128> kBase64DecodeTable = MakeBase64DecodeTable();

bool IsBase64Dropped(unsigned char c)
{
    return (c >= 7 && c <= 13) || c == ' ';
}

// The values are not masked to six bits, so garbage reaches its neighbours: 00 FE 00 00 gives 0F
// E0 00. Stored values depend on this exact arithmetic.
void DecodeBase64Group(const BYTE v[4], BYTE out[3])
{
    out[0] = static_cast<BYTE>((v[0] << 2) | (v[1] >> 4));
    out[1] = static_cast<BYTE>((v[1] << 4) | (v[2] >> 2));
    out[2] = static_cast<BYTE>((v[2] << 6) | v[3]);
}

}   // namespace

std::string Base64Encode(const BYTE* data, std::size_t count)
{
    std::string out;
    if (!data || count == 0)
        return out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    if (const std::size_t rest = count - i; rest > 0) {
        // The missing bytes count as zero: a single 41 makes 410000, whose top two sextets are
        // both 16, giving "QQ==".
        const unsigned v = (unsigned(data[i]) << 16) | (rest == 2 ? unsigned(data[i + 1]) << 8 : 0u);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<BYTE> Base64Decode(std::string_view text)
{
    std::vector<BYTE> out;
    out.reserve(text.size() / 4 * 3 + 3);
    BYTE group[4] = {};
    int filled = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsBase64Dropped(c))
            continue;
        // The mask keeps the index inside the 128 entries. Dropping was decided on the full byte,
        // so 8A is not skipped like LF but looked up as 0A, which is garbage.
        group[filled++] = kBase64DecodeTable[c & 0x7F];
        if (filled == 4) {
            BYTE bytes[3];
            DecodeBase64Group(group, bytes);
            out.insert(out.end(), bytes, bytes + 3);
            filled = 0;
        }
    }
    // The unused places still hold values of the previous group and must be cleared. "QQ" without
    // padding gives two bytes, 41 00, where a strict decoder gives one.
    if (filled > 0) {
        for (int k = filled; k < 4; ++k)
            group[k] = 0;
        BYTE bytes[3];
        DecodeBase64Group(group, bytes);
        out.insert(out.end(), bytes, bytes + filled);
    }
    return out;
}

template <class Char>
std::vector<std::basic_string<Char>> SplitLines(std::basic_string_view<Char> text,
                                                std::basic_string_view<Char> separator)
{
    using String = std::basic_string<Char>;
    std::vector<String> lines;
    // An empty separator would be found at start every time without moving it, and the loop would
    // not end.
    if (separator.empty()) {
        lines.emplace_back(text);
        return lines;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::basic_string_view<Char>::npos)
            break;
        std::basic_string_view<Char> piece = text.substr(start, at - start);
        // Trims by set of characters, not by the whole separator: with "\r\n" the piece "\ra"
        // becomes "a".
        const std::size_t first = piece.find_first_not_of(separator);
        if (first != std::basic_string_view<Char>::npos) {
            const std::size_t last = piece.find_last_not_of(separator);
            lines.emplace_back(piece.substr(first, last - first + 1));
        }
        start = at + separator.size();
    }
    // start may equal the size, which substr allows, so the result always has at least one entry.
    lines.emplace_back(text.substr(start));
    return lines;
}

template std::vector<std::string> SplitLines<char>(std::string_view, std::string_view);
template std::vector<std::u16string> SplitLines<char16_t>(std::u16string_view, std::u16string_view);

}   // namespace NSServerSearch
