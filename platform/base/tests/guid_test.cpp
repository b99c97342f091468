/*
 * Checks GUID parsing, formatting, creation and comparison. Narrow and wide forms run through the
 * same cases and must agree, and formatting must always give the braced upper-case form. New GUIDs
 * are tested for their version bits, for uniqueness and for surviving a round trip through text.
 */
#include "platform/base/guid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace {

// constexpr forces MakeGuid to parse the literal at compile time.
constexpr GUID kSample = MakeGuid("{6B29FC40-CA47-1067-B31D-00DD010662DA}");

TEST(Guid, LiteralFillsTheFieldsInOrder)
{
    EXPECT_EQ(kSample.Data1, 0x6B29FC40u);
    EXPECT_EQ(kSample.Data2, 0xCA47u);
    EXPECT_EQ(kSample.Data3, 0x1067u);
    // The last eight bytes stand in text order, across the dash: "B31D" gives B3, 1D and the final
    // group gives the other six.
    const std::uint8_t data4[8] = {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kSample.Data4[i], data4[i]) << "byte " << i;
}

TEST(Guid, TextRoundTripsInBracedUpperCase)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000-000000000000}"},
        {"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "{6B29FC40-CA47-1067-B31D-00DD010662DA}"},
        {"{6b29fc40-ca47-1067-b31d-00dd010662da}", "{6B29FC40-CA47-1067-B31D-00DD010662DA}"},
        {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
    };
    for (const auto& c : cases) {
        const auto g = GuidFromString(c.in);
        ASSERT_TRUE(g.has_value()) << c.in;
        EXPECT_EQ(GuidToString(*g), c.out);
        // 38 is 32 digits, four dashes and two braces. The iterator pair widens each character and
        // leaves out the terminator.
        const auto wide = GuidFromString16(std::u16string(c.in, c.in + 38));
        ASSERT_TRUE(wide.has_value()) << c.in;
        EXPECT_EQ(*wide, *g);
        EXPECT_EQ(GuidToString16(*g), std::u16string(c.out, c.out + 38));
    }
    EXPECT_EQ(GuidFromString("{6B29FC40-CA47-1067-B31D-00DD010662DA}"), kSample);
    EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, MalformedTextIsRejected)
{
    // Many cases keep the length of 38, so a length check alone would not reject them: misplaced
    // dashes, a sign, "0x", a blank or ':' as separator. The case with zero bytes needs its
    // explicit length to get past them.
    const std::string_view cases[] = {
        "",
        "{}",
        "6B29FC40-CA47-1067-B31D-00DD010662DA",
        "{6B29FC40-CA47-1067-B31D-00DD010662DA",
        "6B29FC40-CA47-1067-B31D-00DD010662DA}",
        "{6B29FC40-CA47-1067-B31D-00DD010662DA}x",
        " {6B29FC40-CA47-1067-B31D-00DD010662DA}",
        "(6B29FC40-CA47-1067-B31D-00DD010662DA)",
        "{6B29FC40CA47-1067-B31D-00DD010662DA0}",
        "{6B29FC40-CA47-1067-B31D00-DD010662DA}",
        "{6B29FC4G-CA47-1067-B31D-00DD010662DA}",
        "{6B29FC40-CA47-1067-B31D-00DD010662D }",
        "{+B29FC40-CA47-1067-B31D-00DD010662DA}",
        "{-B29FC40-CA47-1067-B31D-00DD010662DA}",
        "{0x29FC40-CA47-1067-B31D-00DD010662DA}",
        "{6B29FC40-CA47-1067-B31D-00DD010662DA}}",
        std::string_view("{6B29FC40-CA47-1067-B31D-00DD0106\0\0DA}", 38),
        "{6B29FC40:CA47:1067:B31D:00DD010662DA}",
    };
    for (const auto& text : cases) {
        EXPECT_FALSE(GuidFromString(text).has_value()) << '"' << text << '"';
        EXPECT_FALSE(GuidFromString16(std::u16string(text.begin(), text.end())).has_value()) << '"' << text << '"';
    }
    // Wide text must not be narrowed into a valid digit.
    EXPECT_FALSE(GuidFromString16(u"{6B29FC40-CA47-1067-B31D-00DD010662D\uFF10}").has_value());
    // U+0141 cut to its low byte would be 0x41, the digit 'A', and the text would wrongly parse.
    EXPECT_FALSE(GuidFromString16(u"{6B29FC40-CA47-1067-B31D-00DD010662D\u0141}").has_value());
}

TEST(Guid, NewGuidIsVersionFourAndUnique)
{
    std::unordered_set<GUID, GuidHash> seen;
    std::set<GUID> ordered;
    for (int i = 0; i < 2000; ++i) {
        const GUID g = NewGuid();
        // The top four bits of Data3 hold the version, and the top two bits of Data4[0] must be
        // binary 10. The sample's 0x1067 would give version 1.
        EXPECT_EQ(g.Data3 >> 12, 4) << GuidToString(g);
        EXPECT_EQ(g.Data4[0] >> 6, 2) << GuidToString(g);
        EXPECT_TRUE(seen.insert(g).second) << "repeated " << GuidToString(g);
        ordered.insert(g);
        EXPECT_EQ(GuidFromString(GuidToString(g)), g);
    }
    // The ordered set relies on operator< and the other on hash and equality, so equal sizes show
    // that they agree on which values differ.
    EXPECT_EQ(ordered.size(), seen.size());
}

TEST(Guid, ComparisonLooksAtEveryByte)
{
    GUID a = kSample;
    GUID b = kSample;
    EXPECT_TRUE(IsEqualGUID(a, b));
    // Changes only the lowest bit of the last byte, 0xDA to 0xDB, so a comparison that stops early
    // would still call them equal.
    b.Data4[7] ^= 1;
    EXPECT_NE(a, b);
    // Exactly one direction may hold for unequal values, and neither for equal ones; std::set
    // needs both rules.
    EXPECT_TRUE((a < b) != (b < a));
    EXPECT_FALSE(a < a);
}

}   // namespace
