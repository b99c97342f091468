// The search component's own Base64 codec (stored passwords depend on its exact output for
// broken text) and its line splitter.
#include <gtest/gtest.h>

#include "connectionbar/searchtext.h"

namespace {

using NSServerSearch::Base64Decode;
using NSServerSearch::Base64Encode;
using NSServerSearch::SplitLines;

std::string Encode(std::string_view bytes)
{
    return Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

std::string Decode(std::string_view text)
{
    const std::vector<BYTE> bytes = Base64Decode(text);
    return std::string(bytes.begin(), bytes.end());
}

TEST(SearchBase64, EncodesAsRfc4648WithPadding)
{
    const struct { const char* in; const char* out; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Encode(c.in), c.out) << c.in;
    EXPECT_EQ(Encode(std::string_view("\xff\xfe\x00", 3)), "//4A");
    EXPECT_EQ(Base64Encode(nullptr, 5), "");
}

TEST(SearchBase64, DecodesPaddingBlanksGarbageAndShortGroupsAsStoredTextsNeed)
{
    using namespace std::string_literals;
    const struct { std::string in; std::string out; } cases[] = {
        {"Zm9v", "foo"},
        {"Zm8=", "fo\0"s},             // "=" decodes as a zero byte that stays in the count
        {"Zg==", "f\0\0"s},
        {"Zm 9\r\nv\t", "foo"},        // blanks and bytes 7..13 are dropped first
        {"\aZ\bm\v9\fv", "foo"},
        {"\xDAm9v", "foo"},            // high bit ignored for a Base64 character
        {"@@@@", "\xFF\xFF\xFE"},      // garbage counts as 0xFE and spills over
        {"Zm9@", "fo\xFE"},
        {"Zg", "f\0"s},                // a short last group gives as many bytes as characters
        {"Z", "d"},
        {"Zm9vYmE", "fooba\0"s},      // three characters give three bytes
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.in), c.out) << c.in;
    }
}

TEST(SearchBase64, RoundTripsEveryByteValue)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(255), std::size_t(256)}) {
        const std::string in = all.substr(0, n);
        std::string out = Decode(Encode(in));
        out.resize(in.size());   // padding adds zero bytes
        EXPECT_EQ(out, in) << n;
    }
}

TEST(SearchSplitLines, TrimsSeparatorCharactersAndKeepsTheLastPiece)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitLines<char>("a\r\nb\r\n", "\n"), (V{"a\r", "b\r", ""}));
    EXPECT_EQ(SplitLines<char>("a;;b;", ";"), (V{"a", "b", ""}));
    EXPECT_EQ(SplitLines<char>("a;b", ";"), (V{"a", "b"}));
    EXPECT_EQ(SplitLines<char>("", ";"), (V{""}));
    EXPECT_EQ(SplitLines<char>(";a;", ";"), (V{"a", ""}));
    EXPECT_EQ(SplitLines<char>("x\r\n\r\ny", "\r\n"), (V{"x", "y"}));
    EXPECT_EQ(SplitLines<char16_t>(u"a|b", u"|"), (std::vector<std::u16string>{u"a", u"b"}));
}

}   // namespace
