/*
 * Checks the number readers and writers, whose results must not depend on the locale of the
 * process. The first test proves through printf that the fixture's locale is in force, without
 * which the others would show little. AtoL, AtoI64 and AtoF read as much of the text as makes a
 * number and saturate on overflow, whereas ParseInt and ParseDouble take the whole text or refuse
 * it. The Format functions go the other way, and the output of FormatDouble is fed back through
 * AtoF.
 */
#include "platform/base/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "testsupport/scopedenv.h"

namespace {

// The AtoL table equates this with 2147483647, so LONG has to be 32 bits wide even on platforms
// where long has 64.
constexpr auto kLongMax = std::numeric_limits<LONG>::max();
constexpr auto kLongMin = std::numeric_limits<LONG>::min();
constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();

// Every test here runs under a decimal-comma locale: the readers and writers must not
// notice it.
class Numbers : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so the guard is in place before the body runs
    // and ends with it.
    ScopedLocale m_locale{"de_DE.UTF-8"};
};

TEST_F(Numbers, LocaleReallyUsesDecimalComma)
{
    ASSERT_TRUE(m_locale.Active());
    char buffer[16];
    // The C library takes the decimal separator from the current locale, so a comma here shows
    // that the switch reached it.
    std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    EXPECT_STREQ(buffer, "0,5") << "the locale guard has no effect, so the other tests prove nothing";
}

TEST_F(Numbers, AtoLReadsLikeAtolAndSaturates)
{
    // Reading skips leading blanks, takes one sign directly before the digits and stops at the
    // first other character. So "- 5" and "--5" give 0, and "0x10" ends after its 0. Overflow goes
    // by value and not by the count of digits: a long run of zeros before a 1 still reads as 1.
    const struct {
        const char* text;
        LONG value;
    } cases[] = {
        {"", 0},
        {"42", 42},
        {"   42", 42},
        {" \t\n\v\f\r-17x", -17},
        {"+5", 5},
        {"-0", 0},
        {"007", 7},
        {"abc", 0},
        {"- 5", 0},
        {"+", 0},
        {"--5", 0},
        {"0x10", 0},
        {"12.7", 12},
        {"12,7", 12},
        {"1e3", 1},
        {".5", 0},
        {"2147483647", kLongMax},
        {"2147483648", kLongMax},
        {"-2147483648", kLongMin},
        {"-2147483649", kLongMin},
        {"99999999999999999999999999", kLongMax},
        {"-99999999999999999999999999", kLongMin},
        {"000000000000000000000000000001", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AtoL(c.text), c.value) << '"' << c.text << '"';
        // The rows are plain ASCII, so widening each character gives the same text in UTF-16, and
        // both overloads must agree on it.
        EXPECT_EQ(AtoL(std::u16string(c.text, c.text + std::char_traits<char>::length(c.text))), c.value)
            << "wide \"" << c.text << '"';
    }
}

TEST_F(Numbers, AtoI64SaturatesAtTheSixtyFourBitLimits)
{
    // 184467440737095516160 is ten times 2^64, so a sum that wrapped would end at 0 instead of the
    // limit. Likewise -4294967296 is -2^32 and would become 0 if it passed through 32 bits.
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"9223372036854775807", kI64Max},
        {"9223372036854775808", kI64Max},
        {"-9223372036854775808", kI64Min},
        {"-9223372036854775809", kI64Min},
        {"184467440737095516160", kI64Max},
        {"  -4294967296 rest", -4294967296LL},
        {"junk", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AtoI64(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(Numbers, WideDigitsOutsideAsciiEndTheNumber)
{
    EXPECT_EQ(AtoL(u"12\uFF13"), 12);   // a full-width 3 is no digit here
    EXPECT_EQ(AtoL(u"\u00A012"), 0);    // nor is a no-break space a blank
    // U+0661 is the Arabic-Indic digit one. It ends the number and does not make it 2.51.
    EXPECT_DOUBLE_EQ(AtoF(u"2.5\u0661"), 2.5);
}

TEST_F(Numbers, AtoFReadsLikeAtofWithAPoint)
{
    // An exponent without digits is left unread, so "1e", "1e+" and "2e-x" keep their mantissa.
    // Hex, inf and nan, which the C library's strtod would accept, give 0 here. A zero mantissa
    // stays 0 under a huge exponent, and the last row multiplies 1e-45 by 1e45 and must come out
    // as 1.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0.0},
        {"1e3", 1000.0},
        {"1E3", 1000.0},
        {"0x10", 0.0},
        {".5", 0.5},
        {"+.5", 0.5},
        {"5.", 5.0},
        {".", 0.0},
        {"  -2.5abc", -2.5},
        {"1,5", 1.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"2e-x", 2.0},
        {"1.5e-2", 0.015},
        {"inf", 0.0},
        {"nan", 0.0},
        {"infinity", 0.0},
        {"-", 0.0},
        {"0e99999", 0.0},
        {"1e-99999", 0.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.000000000000000000000000000000000000000000001e45", 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(AtoF(c.text), c.value) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(AtoF(std::u16string(c.text, c.text + std::char_traits<char>::length(c.text))), c.value)
            << "wide \"" << c.text << '"';
    }
}

TEST_F(Numbers, AtoFOverflowGivesHugeValAndKeepsTheSign)
{
    EXPECT_EQ(AtoF("1e99999"), HUGE_VAL);
    EXPECT_EQ(AtoF("-1e400"), -HUGE_VAL);
    // The exponent itself is too long for a 64-bit integer. It still has to act by its sign:
    // upwards gives infinity, downwards gives 0.
    EXPECT_EQ(AtoF("1e99999999999999999999999"), HUGE_VAL);
    EXPECT_EQ(AtoF("123456789e-99999999999999999999999"), 0.0);
    // The value is 1e-10 times 1e400, thus 1e390, which is still beyond the largest double of
    // about 1.8e308.
    EXPECT_EQ(AtoF("0.0000000001e400"), HUGE_VAL);

    const double negativeZero = AtoF("-0");
    EXPECT_EQ(negativeZero, 0.0);
    // -0.0 compares equal to 0.0, so only the sign bit can show that the minus survived.
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_TRUE(std::signbit(AtoF("-1e-99999")));
}

TEST_F(Numbers, ParseIntAcceptsOnlyAWholeInRangeNumber)
{
    // Where AtoL and AtoI64 would clamp or stop early, this reader refuses: one past either limit
    // fails, and so does a blank on either side.
    const struct {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"12", true, 12},
        {"+3", true, 3},
        {"-0", true, 0},
        {"-9223372036854775808", true, kI64Min},
        {"9223372036854775807", true, kI64Max},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"0x1", false, 0},
        {"1.0", false, 0},
        {"+-1", false, 0},
    };
    for (const auto& c : cases) {
        // 777 stands for the caller's earlier value, which a refused text must leave untouched.
        std::int64_t out = 777;
        EXPECT_EQ(ParseInt(c.text, out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : 777) << '"' << c.text << '"';
    }
}

TEST_F(Numbers, ParseDoubleAcceptsOnlyAWholeFiniteNumber)
{
    // The two range errors are treated differently: 1e-400 is accepted and becomes 0, while 1e400
    // is refused because its result would not be finite.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},
        {"-0.25", true, -0.25},
        {"1e3", true, 1000.0},
        {".5", true, 0.5},
        {"1e-400", true, 0.0},
        {"1e400", false, 0},
        {"1,5", false, 0},
        {"", false, 0},
        {" 1", false, 0},
        {"1.5x", false, 0},
        {"1e", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
    };
    for (const auto& c : cases) {
        double out = 777.0;
        EXPECT_EQ(ParseDouble(c.text, out), c.ok) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(out, c.ok ? c.value : 777.0) << '"' << c.text << '"';
    }
}

TEST_F(Numbers, FormatDoubleIsShortestWithAPoint)
{
    // Plain notation reaches from 0.000001 up to 1e20. At 1e21 and 1e-7 the text changes to an
    // exponent, written with at least two digits.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {0.5, "0.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1000000.0, "1000000"},
        {123456.789, "123456.789"},
        {1e20, "100000000000000000000"},
        {0.000001, "0.000001"},
        {1e21, "1e+21"},
        {1e-7, "1e-07"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        const std::string text = FormatDouble(c.value);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.find(','), std::string::npos) << text;
        // The comparison is exact on purpose: the shortest text still has to name the very same
        // double, not a close neighbour.
        EXPECT_EQ(AtoF(text), c.value) << text << " does not read back";
    }
}

TEST_F(Numbers, FormatFixedMatchesCLocalePrintf)
{
    // A negative count of decimals works as 0, so 3.0 with -4 gives "3". A value that rounds to
    // zero keeps its minus sign.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.5, 3, "0.500"},
        {1234.56, 0, "1235"},
        {-1.25, 1, "-1.2"},   // 1.25 is exact, so the tie goes to the even digit
        {2.675, 2, "2.67"},   // 2.675 is stored just below
        {-0.0001, 2, "-0.00"},
        {1e15, 2, "1000000000000000.00"},
        {3.0, -4, "3"},
    };
    for (const auto& c : cases) {
        const std::string text = FormatFixed(c.value, c.decimals);
        EXPECT_EQ(text, c.text) << c.value << " with " << c.decimals;
        EXPECT_EQ(text.find(','), std::string::npos) << text;
    }
    // The largest double has 309 digits before the point; the point and two decimals make 312, so
    // the output needs room far beyond usual number lengths.
    EXPECT_EQ(FormatFixed(1.7976931348623157e308, 2).size(), 312u);
}

TEST_F(Numbers, FormatIntCoversTheWholeRange)
{
    EXPECT_EQ(FormatInt(0), "0");
    EXPECT_EQ(FormatInt(-42), "-42");
    EXPECT_EQ(FormatInt(1234567), "1234567");   // no grouping separator
    // The minimum has no positive counterpart in 64 bits, so code that negates first and then
    // prints would overflow on it.
    EXPECT_EQ(FormatInt(kI64Min), "-9223372036854775808");
    EXPECT_EQ(FormatInt16(kI64Max), u"9223372036854775807");
}

}   // namespace
