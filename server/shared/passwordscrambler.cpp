#include "server/shared/passwordscrambler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/base/base64.h"

namespace {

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
    // Stored values carry no "=" padding; files already written depend on that form.
    scrambled = EncodeBase64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                             Base64Padding::None);
    return true;
}

bool UnscramblePassword(std::string_view scrambled, int rounds, std::string& text)
{
    text.clear();
    if (scrambled.size() < kMinScrambledChars || rounds < 0)
        return false;
    std::string decoded;
    if (!DecodeBase64(scrambled, decoded) || decoded.empty())
        return false;
    std::vector<std::uint8_t> bytes(decoded.begin(), decoded.end());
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
