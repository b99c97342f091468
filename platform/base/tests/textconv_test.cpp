/*
 * Tests the conversion between UTF-8 and UTF-16, ASCII case folding and the helpers for wide
 * strings that may be null. Tables first cover valid text in both directions, then malformed input
 * on each side, where U+FFFD takes the place of what cannot be decoded. Random bytes then check
 * that a single conversion is enough to reach well-formed text that further round trips leave as
 * it is.
 */
#include "platform/base/textconv.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Writes the code units as hex for failure messages, where surrogates and control characters could
// not be told apart as text.
std::string Hex16(std::u16string_view s)
{
    std::string out;
    char buffer[8];
    for (char16_t c : s) {
        std::snprintf(buffer, sizeof buffer, "%04X ", unsigned(c));
        out += buffer;
    }
    return out;
}

TEST(TextConv, ValidTextConvertsBothWays)
{
    // U+1F600 shows the surrogate arithmetic: less 0x10000 it is 0xF600, whose upper ten bits 0x3D
    // and lower ten bits 0x200 give D83D DE00. The row with an embedded NUL states its length,
    // since a view made from the bare literal would end at the NUL.
    const struct {
        std::string_view utf8;
        std::u16string_view utf16;
    } cases[] = {
        {"", u""},
        {"Gate 2", u"Gate 2"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
        {std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
        {"Kamera S\xC3\xBC" "d \xF0\x9F\x93\xB7", u"Kamera S\u00FCd \xD83D\xDCF7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << Hex16(c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << Hex16(c.utf16);
    }
}

TEST(TextConv, MalformedUtf8BecomesReplacementCharacters)
{
    // The start of a valid sequence that breaks off gives one U+FFFD for all its bytes, as with E2
    // 82. Where the second byte is already impossible, each byte counts alone: 80 may not follow
    // E0, so E0 80 AF gives three.
    const struct {
        std::string_view utf8;
        std::u16string_view utf16;
    } cases[] = {
        {"\xFF", u"\uFFFD"},
        {"\x80", u"\uFFFD"},
        {"a\xBF" "b", u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                  // overlong '/'
        {"\xC1\xBF", u"\uFFFD\uFFFD"},                  // overlong
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},        // overlong three-byte
        {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},        // encoded high surrogate
        {"\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},        // encoded low surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},   // past U+10FFFF
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a\xE2\x82", u"a\uFFFD"},                      // cut off at the end
        {"\xE2\x82" "a", u"\uFFFDa"},                   // the next character survives
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xC3", u"\uFFFD"},
        {"\xC3\xC3\xA9", u"\uFFFD\u00E9"},
        {"\xED\x9F\xBF", u"\uD7FF"},                    // just below the surrogates
        {"\xEE\x80\x80", u"\uE000"},                    // just above them
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << Hex16(c.utf16);
}

TEST(TextConv, LoneSurrogatesBecomeReplacementCharacters)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::u16string_view utf16;
        std::string utf8;
    } cases[] = {
        {u"\xD800", r},
        {u"\xDC00", r},
        {u"a\xD83D", "a" + r},
        {u"\xD83D" "a", r + "a"},
        {u"\xDE00\xD83D", r + r},
        {u"\xD83D\xD83D\xDE00", r + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << Hex16(c.utf16);
}

TEST(TextConv, RandomBytesNeverBreakTheConverters)
{
    // The fixed seed repeats the same bytes on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 22, so empty input and sequences cut off at the end both occur.
        std::string junk(static_cast<std::size_t>(round % 23), '\0');
        for (auto& c : junk)
            c = static_cast<char>(byte(rng));
        const std::u16string wide = Utf8ToUtf16(junk);
        // Whatever came in, the result is well-formed and survives another round trip.
        const std::string narrow = Utf16ToUtf8(wide);
        EXPECT_EQ(Utf8ToUtf16(narrow), wide);
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(narrow)), narrow);
    }
}

TEST(TextConv, CaseFoldingIsAsciiOnly)
{
    EXPECT_TRUE(EqualsNoCase("Ports", "PORTS"));
    EXPECT_TRUE(EqualsNoCase(u"InprocServer32", u"INPROCSERVER32"));
    EXPECT_FALSE(EqualsNoCase("Port", "Ports"));
    // These two are a case pair in Unicode, but only A to Z are folded, so they stay different.
    EXPECT_FALSE(EqualsNoCase(u"\u00C4", u"\u00E4"));
    // @ is 0x40 and ` is 0x60: they differ only in the bit that separates upper from lower case,
    // so folding by that bit without a range check would make them equal.
    EXPECT_FALSE(EqualsNoCase("@", "`"));   // neighbours of the letters are not letters
    EXPECT_FALSE(EqualsNoCase("[", "{"));
    EXPECT_EQ(ToLowerAscii(u"AbZ\u00C4"), u"abz\u00C4");
    EXPECT_EQ(ToLowerAscii(std::string_view("MiXeD 1")), "mixed 1");
    EXPECT_EQ(ToLowerAscii(u'Q'), u'q');
}

TEST(TextConv, WideLengthAcceptsNull)
{
    EXPECT_EQ(WideLength(nullptr), 0u);
    EXPECT_EQ(WideLength(u"abc"), 3u);
    EXPECT_TRUE(WideView(nullptr).empty());
    // A bare pointer carries no length, so the view ends at the first NUL and the c is lost.
    EXPECT_EQ(WideView(u"ab\0c"), u"ab");
}

}   // namespace
