// The reply parser's nesting depth and attribute counts found without parsing: each reading
// rule of the parser that a "<"/">" count gets wrong, checked against the parser itself, and
// a large set of generated texts where the scan and the parser must agree exactly.
#include <gtest/gtest.h>

#include <random>

#include "serversearch/engine/replyshape.h"
#include "serversearch/engine/tests/parsershape.h"

namespace {

using NSServerSearch::ScanReplyShape;
using namespace std::string_literals;

constexpr int kNoStop = 1000;

int Depth(const std::string& text, int depthAbove = kNoStop)
{
    return ScanReplyShape(text, depthAbove, kNoStop).depth;
}

std::string Visible(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

TEST(ReplyShape, DepthFollowsEachReadingRuleOfTheParser)
{
    const struct {
        std::string text;
        int depth;
    } cases[] = {
        {"", 0},
        {"<?xml version=\"1.0\"?><a><b/><c><d></d></c></a>", 3},
        {"<a", 1},                                             // a start tag cut short still opens its level
        {"<a><b></c><d/></b></a>", 2},                         // an end tag of another name stops the parser
        {"<a></a ><b/><c><d><e/></d></c>", 3},                 // several roots, each from level 1
        {"<_a><b.c-d:e/></_a>", 2},
        {"< a><b/>", 1},                                       // "< a" is no element: read to ">"
        // Quoted values hold ">" and "/>" without closing anything.
        {"<a b=\"/>\"><c/></a>", 2},
        {"<a b=\"/>\"><a b=\"/>\"><a b=\"/>\">", 3},
        {"<a b='>'><c>", 2},
        {"<?xml version=\"><b><c>\"?><a/>", 1},
        // Unquoted values run to white space, "/" or ">"; a quote in one stops the parser.
        {"<a x=1><b/></a>", 2},
        {"<a x=1\"><b/></a>", 1},
        {"<a x=\"1\" x=\"2\"><b/></a>", 1},                    // a repeated attribute stops the parser
        {"<a 1=\"x\"><b/></a>", 1},                            // so does a name starting with a digit
        // Comments end at the first "-->" after "<!--", not inside it.
        {"<!-- <x> --><a><![CDATA[<b><c>]]></a>", 1},
        {"<!--><b>--><c/>", 1},
        {"<!--></x></x>--><a><b><c/></b></a>", 3},
        {"<a><![CDATA[x]]></a>", 1},
        {"<![CDATA[<a>]]>", 0},
        // "<!" and "<?" nodes run to the first ">", quoted or not.
        {"<!DOCTYPE x \"<a>\"><b><c/></b>", 0},
        {"<a><?pi <b>?><c/></a>", 2},
        // A character reference is read up to the next ";" when the digits before it pass.
        {"<r>&#x</r></r>x;<a><b/></a></r>", 3},
        {"<r>&#</r>#5;<a/></r>", 2},
        {"<r a=\"&#x\"><b>x;\"><c/></r>", 2},
        {"<r>&#x1g;<a/></r>", 1},                              // a bad reference stops the parser
        {"<r>&amp;&lt;&unknown;<a/></r>", 2},
        // The text ends at its first zero byte.
        {"<a><b>\0<c/></b></a>"s, 2},
        // Byte-order marks are white space only when the parser reads UTF-8: after a leading
        // mark, or a first declaration naming UTF-8 or no encoding at all.
        {"<?xml version=\"1.0\"?><a x=\"1\"\xEF\xBB\xBF><b/></a>", 2},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a x=\"1\"\xEF\xBB\xBF><b/></a>", 2},
        {"<?xml version=\"1.0\" encoding=\"utf&#x2D;8\"?><a x=\"1\"\xEF\xBB\xBF><b/></a>", 2},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"1\"\xEF\xBB\xBF><b/></a>", 1},
        {"\xEF\xBB\xBF<a x=\"1\"\xEF\xBB\xBF><b/></a>", 2},
        {"<a x=\"1\"\xEF\xBB\xBF><b/></a>", 1},
        {"<?xml encoding=\"latin1\"?><\xEF\xBB\xBF" "1><b/></\xEF\xBB\xBF" "1>", 2},
        {"<?xml encoding=\"UTF-8\"?><\xEF\xBB\xBF" "1><b/></\xEF\xBB\xBF" "1>", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParserReplyShape(c.text).depth, c.depth) << "the parser on " << Visible(c.text);
        EXPECT_EQ(Depth(c.text), c.depth) << Visible(c.text);
    }
}

TEST(ReplyShape, CountsTheAttributesTheParserKeeps)
{
    const struct {
        std::string text;
        std::size_t attributes;
    } cases[] = {
        {"<a/>", 0},
        {"<a x='1' y=\"2\" z=3/><b p='1'/>", 3},
        {"<a x='1' x='2' y='3'/>", 1},                  // the parser stops at the repeated one
        {"<a x='1'><b x='1' y='2'/></a>", 2},           // the same name on another element counts
        {"<a x='1' y='&#x' z='x;'/>", 2},               // a reference hides the quote between
        {"<?xml version='1' encoding='x' standalone='1'?><a/>", 0},   // declarations are no elements
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParserReplyShape(c.text).attributes, c.attributes) << "the parser on " << c.text;
        EXPECT_EQ(ScanReplyShape(c.text, kNoStop, kNoStop).attributes, c.attributes) << c.text;
    }
}

TEST(ReplyShape, StopsOnceABoundIsPassed)
{
    std::string deep;
    for (int i = 0; i < 50000; ++i)
        deep += "<a b=\"/>\">";
    EXPECT_EQ(Depth(deep, 64), 65);
    EXPECT_EQ(Depth(deep, 49999), 50000);
    EXPECT_EQ(Depth("<a><b><c/></b></a>", 3), 3);
    EXPECT_EQ(Depth("<a><b><c/></b></a>", 2), 3);

    std::string wide = "<a";
    for (int i = 0; i < 40000; ++i)
        wide += " a" + std::to_string(i) + "=''";
    wide += "/>";
    const auto shape = ScanReplyShape(wide, 64, 64);
    EXPECT_EQ(shape.attributes, 65u);
    EXPECT_EQ(shape.depth, 1);
    EXPECT_EQ(ScanReplyShape(wide, 64, 100000).attributes, 40000u);
}

// Texts made of the pieces where the parser's rules bite, in random order: the scan must
// give exactly the parser's level and attribute count on every one.
TEST(ReplyShape, AgreesWithTheParserOnGeneratedTexts)
{
    static const std::string kPieces[] = {
        "<a>", "</a>", "<b>", "</b>", "<a/>", "<b x='1'>", "<a x=\"", "<b y=", "\"", "'", ">", "/>", "/",
        "<!--", "-->", "<![CDATA[", "]]>", "<!", "<?", "<?xml ", "?>", "encoding=\"latin1\"", "encoding='UTF-8'",
        "version=", "&#x", "&#", "x;", "1;", "#2;", ";", "&amp;", "&", " ", "\n", "\xEF\xBB\xBF", "=", "x", "1",
        "<", "</", "a", "b", "<a x='1' x='2'>", "\xD0\x9F", "\0"s, "_", "-", " y='1'", " z=\"2\"", " y=3",
    };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> length(1, 60);
    int deepest = 0;
    std::size_t most = 0;
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += kPieces[piece(random)];
        const auto parsed = ParserReplyShape(text);
        deepest = std::max(deepest, parsed.depth);
        most = std::max(most, parsed.attributes);
        const auto scanned = ScanReplyShape(text, kNoStop, kNoStop);
        ASSERT_EQ(scanned.depth, parsed.depth) << Visible(text);
        ASSERT_EQ(scanned.attributes, parsed.attributes) << Visible(text);
    }
    EXPECT_GE(deepest, 5);   // the texts do nest
    EXPECT_GE(most, 2u);     // and carry attributes
}

// A reply of many nodes of every kind the scan walks (elements, text, comments at both
// levels): asked every kShapeStopCheck nodes, the scan ends at the first "yes" with
// `stopped`; asked and never told to stop, it gives the parser's answer.
TEST(ReplyShape, AStopEndsTheScanAtTheNextLook)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "<!--c--><a x='1'>t<!--d--><b/>u</a>";
    int asked = 0;
    const auto never = [&] { ++asked; return false; };
    const SReplyShape whole = ScanReplyShape(text, kNoStop, kNoStop, never);
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.depth, ParserReplyShape(text).depth);
    EXPECT_EQ(whole.attributes, ParserReplyShape(text).attributes);
    ASSERT_GE(asked, 4);
    for (int at = 1; at <= asked; ++at) {
        int looks = 0;
        const SReplyShape cut = ScanReplyShape(text, kNoStop, kNoStop, [&] { return ++looks == at; });
        EXPECT_TRUE(cut.stopped) << at;
        EXPECT_EQ(looks, at) << at;
    }
}

}   // namespace
