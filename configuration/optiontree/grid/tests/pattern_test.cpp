// Validation patterns in the ATL syntax on the PCRE2 engine.

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "configuration/optiontree/grid/atlpattern.h"

namespace {

const QString kRealNumber = QStringLiteral(R"(^([\+\-]?(((\d+(\.)?)|(\d*\.\d+))([eE][\+\-]?\d+)?))$)");

}   // namespace

TEST(AtlPattern, MatchesWithSearchSemanticsOnUnicodeText)
{
    const struct { QString pattern; QString text; bool match; } cases[] = {
        {kRealNumber, "1e", false},
        {kRealNumber, "1e5", true},
        {kRealNumber, "-2.5", true},
        {kRealNumber, ".5E-3", true},
        {kRealNumber, "1.2.3", false},
        {"b", "abc", true},                 // search, not a whole-text match
        {"^A$", "a", false},                // case-sensitive
        {"a``b", "a`b", true},              // two backquotes: one literal backquote
        {"^`d$", "7", true},                // one backquote: a backslash
        {"^`d$", "x", false},
        {"^{ab}+$", "abab", true},          // braces group
        {"^(ab|cd)*$", "abcdab", true},
        {"^!x.$", "y", true},               // negation of the next element
        {"^!x.$", "x", false},
        {"^\\h+$", "0fA9", true},
        {"^\\h+$", "g", false},
        {"^\\w$", "abc", true},
        {"^\\z$", "123", true},
        {"^\\z$", "12a", false},
        {"^\\a\\c$", "1b", true},
        {"^[\\d_]+$", "1_2", true},
        {"^[^0-9]+$", "abc", true},
        {"^[]a]+$", "]a]", true},
        {"^a+?b??$", "aab", true},
        {"^.$", QString::fromUtf8("\xe2\x82\xac"), true},   // one character, three bytes in UTF-8
        {QString::fromUtf8("^\xc3\xa4+$"), QString::fromUtf8("\xc3\xa4\xc3\xa4"), true},
        {"^.$", "\n", true},
        {"^a{b", "ab", false},              // a brace opens a group: unclosed
    };
    for (const auto& c : cases) {
        AtlPattern pattern;
        const bool compiled = pattern.Compile(c.pattern);
        EXPECT_EQ(compiled && pattern.Search(c.text), c.match) << c.pattern.toStdString() << " on " << c.text.toStdString();
    }
}

TEST(AtlPattern, SyntaxErrorsLeaveNoPattern)
{
    for (const char* bad : {"(", "a{", "[abc", "*a", "a)", "a}", "\\", "a|*", "[z-a]", "!"}) {
        AtlPattern pattern;
        EXPECT_FALSE(pattern.Compile(QString::fromUtf8(bad))) << bad;
        EXPECT_FALSE(pattern.IsValid()) << bad;
        EXPECT_FALSE(pattern.Search("anything")) << bad;
    }
    EXPECT_FALSE(TranslateAtlPattern(QString(1000, u'(')).has_value());   // nesting is bounded
}

TEST(AtlPattern, BackquoteConversion)
{
    EXPECT_EQ(ConvertBackquotes("a``b"), "a`b");
    EXPECT_EQ(ConvertBackquotes("`d"), "\\d");
    EXPECT_EQ(ConvertBackquotes("```d"), "`\\d");
    EXPECT_EQ(ConvertBackquotes("x`"), "x\\");
}

TEST(AtlPattern, LongPatternsHaveNoLengthLimit)
{
    const QString body(1500, u'a');
    AtlPattern pattern;
    ASSERT_TRUE(pattern.Compile("^" + body + "$"));
    EXPECT_TRUE(pattern.Search(body));
    EXPECT_FALSE(pattern.Search(body.left(1499)));
}

TEST(AtlPattern, HittingTheMatchLimitCountsAsInvalid)
{
    // The first branch backtracks through 2^40 paths before it fails; the second would match.
    AtlPattern pattern;
    ASSERT_TRUE(pattern.Compile("^(a|a)*x|^a*b"));
    EXPECT_TRUE(pattern.Search("ab"));   // small enough to finish
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(pattern.Search(QString(40, u'a') + "b"));
    EXPECT_LT(timer.elapsed(), 5000);
}
