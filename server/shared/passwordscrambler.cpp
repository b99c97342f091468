#include "server/shared/passwordscrambler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Shorter texts cannot come from the scrambler: its smallest output is 15 bytes.
constexpr std::size_t kMinScrambledChars = 12;

// The filler and the start value only make two scrambles of one password differ; they
// protect nothing, so an ordinary generator serves.
unsigned RandomValue()
{
    thread_local std::mt19937 generator = [] {
        std::seed_seq seed{static_cast<unsigned>(std::random_device{}()),
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937(seed);
    }();
    return static_cast<unsigned>(generator());
}

std::string EncodeBase64(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = unsigned(bytes[i]) << 16;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        const unsigned v = (unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
    }
    return out;
}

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

// Standard Base64 with optional "=" padding; anything else in the text fails.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes)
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
    if (end % 4 == 1)
        return false;
    unsigned accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const int v = Base64Value(text[i]);
        if (v < 0)
            return false;
        accumulator = (accumulator << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
        }
    }
    return true;
}

}   // namespace

bool ScramblePassword(std::string_view text, int rounds, std::string& scrambled)
{
    scrambled.clear();
    const std::size_t n = text.size();
    // A longer text would keep only the low byte of its length and come back cut short.
    if (n > kMaxScrambledPasswordBytes || rounds < 0)
        return false;
    const std::size_t length = std::max<std::size_t>(n, 12) + 3 * (1 + RandomValue() % 4);
    std::vector<std::uint8_t> bytes(length);
    bytes[0] = 0;
    bytes[1] = static_cast<std::uint8_t>(n);
    std::copy(text.begin(), text.end(), bytes.begin() + 2);
    for (std::size_t k = n + 2; k < length; ++k)
        bytes[k] = static_cast<std::uint8_t>(RandomValue() & 0xFF);

    unsigned d = RandomValue() & 0xFF;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 1; k < length; ++k) {
            bytes[k] = static_cast<std::uint8_t>(bytes[k] ^ d);
            d = (d + bytes[k] + unsigned(k)) & 0xFF;
        }
    }
    bytes[0] = static_cast<std::uint8_t>(d);
    scrambled = EncodeBase64(bytes);
    return true;
}

bool UnscramblePassword(std::string_view scrambled, int rounds, std::string& text)
{
    text.clear();
    if (scrambled.size() < kMinScrambledChars || rounds < 0)
        return false;
    std::vector<std::uint8_t> bytes;
    if (!DecodeBase64(scrambled, bytes) || bytes.empty())
        return false;
    const std::size_t m = bytes.size();
    unsigned d = bytes[0];
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = m - 1; k >= 1; --k) {
            const unsigned c = bytes[k];
            d = (d - (unsigned(k) + c)) & 0xFF;
            bytes[k] = static_cast<std::uint8_t>(c ^ d);
        }
    }
    // The text occupies bytes 2..n+1: a length byte beyond the buffer marks a corrupt value.
    if (m < 2 || bytes[1] > m - 2)
        return false;
    const std::size_t n = bytes[1];
    const auto first = bytes.begin() + 2;
    const auto last = std::find(first, first + std::ptrdiff_t(n), std::uint8_t(0));
    text.assign(first, last);
    return true;
}
