#include "platform/base/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}   // namespace

std::string EncodeBase64(std::string_view bytes, Base64Padding padding)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    auto at = [&bytes](std::size_t k) { return unsigned(static_cast<unsigned char>(bytes[k])); };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = at(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (padding == Base64Padding::Pad)
            out += "==";
    } else if (rest == 2) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        if (padding == Base64Padding::Pad)
            out += '=';
    }
    return out;
}

bool DecodeBase64(std::string_view text, std::string& bytes)
{
    bytes.clear();
    std::size_t end = text.size();
    if (end > 0 && text[end - 1] == '=') {
        --end;
        if (end > 0 && text[end - 1] == '=')
            --end;
        if (text.size() % 4 != 0)
            return false;
    }
    // One character of a group carries only 6 bits: no byte ends in it.
    if (end % 4 == 1)
        return false;
    unsigned accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const int v = Base64Value(text[i]);
        if (v < 0) {
            bytes.clear();
            return false;
        }
        accumulator = (accumulator << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    return true;
}
