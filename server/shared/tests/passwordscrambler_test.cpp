// The password scrambler: round trips, the sizes the format promises, refusal of texts it
// cannot hold, and corrupt scrambled texts that must fail without reading past their bytes.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/shared/passwordscrambler.h"

namespace {

constexpr int kRounds = kPasswordScrambleRounds;

// An independent encoder of the stored format with a chosen start value and filler, so
// tests can build exact and deliberately corrupt scrambled texts.
std::string Encode(std::vector<std::uint8_t> bytes, unsigned d, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 1; k < bytes.size(); ++k) {
            bytes[k] = std::uint8_t(bytes[k] ^ d);
            d = (d + bytes[k] + unsigned(k)) & 0xFF;
        }
    }
    bytes[0] = std::uint8_t(d);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (std::uint8_t b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(acc >> bits) & 63];
        }
    }
    if (bits > 0)
        out += alphabet[(acc << (6 - bits)) & 63];
    return out;
}

// Bytes of the stored form before scrambling: 0, n, the text, filler.
std::vector<std::uint8_t> Plain(std::uint8_t lengthByte, const std::string& text, std::size_t total)
{
    std::vector<std::uint8_t> bytes(total, 0x5A);
    bytes[0] = 0;
    bytes[1] = lengthByte;
    for (std::size_t i = 0; i < text.size() && i + 2 < total; ++i)
        bytes[i + 2] = std::uint8_t(text[i]);
    return bytes;
}

TEST(PasswordScrambler, RoundTripsEveryLengthTheFormatHolds)
{
    const std::string cases[] = {
        "",
        "secret",
        "Пароль-Ворота №2",                       // Cyrillic, UTF-8
        std::string(255, 'x'),
        std::string(254, 'y') + "z",
        std::string("\xff\x01 \x7f", 4),
    };
    for (const std::string& text : cases) {
        std::string scrambled;
        ASSERT_TRUE(ScramblePassword(text, kRounds, scrambled)) << text.size();
        EXPECT_EQ(scrambled.find('='), std::string::npos);
        std::string back = "junk";
        EXPECT_TRUE(UnscramblePassword(scrambled, kRounds, back)) << text.size();
        EXPECT_EQ(back, text);
    }
}

TEST(PasswordScrambler, TwoScramblesOfOnePasswordDiffer)
{
    std::string a;
    std::string b;
    ASSERT_TRUE(ScramblePassword("secret", kRounds, a));
    ASSERT_TRUE(ScramblePassword("secret", kRounds, b));
    EXPECT_NE(a, b);
}

TEST(PasswordScrambler, SizesFollowThePasswordLength)
{
    // Bytes: max(n, 12) plus 3, 6, 9 or 12; Base64 without padding.
    const struct {
        std::size_t length;
        std::size_t minChars, maxChars;
    } cases[] = {
        {5, 20, 32},    // 15..24 bytes
        {20, 31, 43},   // 23..32 bytes
        {255, 344, 356},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 64; ++i) {
            std::string scrambled;
            ASSERT_TRUE(ScramblePassword(std::string(c.length, 'p'), kRounds, scrambled));
            EXPECT_GE(scrambled.size(), c.minChars) << c.length;
            EXPECT_LE(scrambled.size(), c.maxChars) << c.length;
        }
    }
}

TEST(PasswordScrambler, RefusesPasswordsLongerThan255Bytes)
{
    std::string scrambled = "old";
    EXPECT_FALSE(ScramblePassword(std::string(256, 'x'), kRounds, scrambled));
    EXPECT_TRUE(scrambled.empty());
    EXPECT_FALSE(ScramblePassword(std::string(128, '\xd0') + std::string(128, '\x96'), kRounds, scrambled));
}

TEST(PasswordScrambler, ReadsTheFixedFormat)
{
    // A text made outside the scrambler: the format itself, not this build, decides.
    const std::string stored = Encode(Plain(6, "secret", 17), 0xA7, kRounds);
    ASSERT_EQ(stored.size(), 23u);
    std::string text;
    ASSERT_TRUE(UnscramblePassword(stored, kRounds, text));
    EXPECT_EQ(text, "secret");
    // Padding is optional on reading.
    ASSERT_TRUE(UnscramblePassword(stored + "=", kRounds, text));
    EXPECT_EQ(text, "secret");
    // A zero byte ends the text.
    ASSERT_TRUE(UnscramblePassword(Encode(Plain(6, std::string("sec\0et", 6), 18), 3, kRounds), kRounds, text));
    EXPECT_EQ(text, "sec");
}

TEST(PasswordScrambler, LengthByteMayReachTheLastByteButNotBeyond)
{
    std::string text;
    // 15 bytes hold at most 13 text bytes (2..14).
    const std::string fits = Encode(Plain(13, "abcdefghijklm", 15), 0x11, kRounds);
    ASSERT_TRUE(UnscramblePassword(fits, kRounds, text));
    EXPECT_EQ(text, "abcdefghijklm");
    for (std::uint8_t n : {std::uint8_t(14), std::uint8_t(15), std::uint8_t(200), std::uint8_t(255)}) {
        text = "junk";
        EXPECT_FALSE(UnscramblePassword(Encode(Plain(n, "abcdefghijklm", 15), 0x11, kRounds), kRounds, text))
            << int(n);
        EXPECT_TRUE(text.empty());
    }
}

TEST(PasswordScrambler, RefusesTextsThatAreNoScrambledPassword)
{
    const char* cases[] = {
        "",
        "AAAAAAAAAAA",          // 11 characters: too short
        "AAAA AAAA AAAA",       // blanks are no Base64
        "AAAAAAAAAAAAA",        // 13 characters: 4k + 1 cannot be Base64
        "AAAAAAAA$AAAAAAA",
        "AAAAAAAAAAAAAAA=A",    // padding inside
        "AAAAAAAAAAAAAA===",
    };
    for (const char* c : cases) {
        std::string text = "junk";
        EXPECT_FALSE(UnscramblePassword(c, kRounds, text)) << '"' << c << '"';
        EXPECT_TRUE(text.empty());
    }
}

}   // namespace
