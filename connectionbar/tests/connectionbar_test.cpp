#include "connectionbar/connectionbar.h"

#include <gtest/gtest.h>

#include "platform/base/textconv.h"
#include "testsupport/scopedenv.h"

namespace {

// The tree as text, so one expectation covers keys, values and nesting:
// key=value[children]; keys in map order.
template <class Char>
std::string Dump(const CConnectionBarT<Char>& node)
{
    std::string out;
    for (const auto& [key, child] : node.GetChildren()) {
        if (!out.empty())
            out += ";";
        if constexpr (std::is_same_v<Char, char>)
            out += key + "=" + child.Value();
        else
            out += Utf16ToUtf8(key) + "=" + Utf16ToUtf8(child.Value());
        if (!child.GetChildren().empty())
            out += "[" + Dump(child) + "]";
    }
    return out;
}

template <class Char>
std::basic_string<Char> Text(std::string_view utf8)
{
    if constexpr (std::is_same_v<Char, char>)
        return std::string(utf8);
    else
        return Utf8ToUtf16(utf8);
}

template <class Char>
class ConnectionBarTest : public ::testing::Test {};
using BarWidths = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(ConnectionBarTest, BarWidths);

TYPED_TEST(ConnectionBarTest, ParsesTheTextFormsOfTheSyntax)
{
    const struct {
        const char* text;
        bool ok;
        const char* tree;
    } cases[] = {
        {"", true, ""},
        {" \t\r\n ", true, ""},
        {"host{http://a:80}", true, "host=http://a:80[http://a:80=]"},
        {"host{http://a:1}proxy{socks://b:2}", true,
         "host=http://a:1[http://a:1=];proxy=socks://b:2[socks://b:2=]"},
        {" host{http://a:1}\t\r\nproxy{socks://b:2} \n", true,
         "host=http://a:1[http://a:1=];proxy=socks://b:2[socks://b:2=]"},
        {"host {x}", true, "host =x[x=]"},              // the blank belongs to the key
        {"{x}", true, "=x[x=]"},                       // an empty key
        {"host{}", true, "host="},
        {"a{b{c}d}", true, "a=b{c}d[b=c[c=];d=]"},
        {"host{a}host{b}", false, "host=a[a=]"},       // repeated key; the first pair stays
        {"host{a{b}", false, ""},                      // unmatched brace
        {"host{{x}}", false, ""},                      // the value's leading "{" is not counted
        {"a{1}b{", false, "a=1[1=]"},
        {"a{x{y}x{z}}", false, ""},                    // a nested value that fails
        // A trailing key gets an empty value, not the previous pair's.
        {"host{http://a:1} tail", true, "host=http://a:1[http://a:1=];tail="},
        {"only", true, "only="},
        {"x}y", true, "x}y="},
    };
    for (const auto& c : cases) {
        CConnectionBarT<TypeParam> bar;
        EXPECT_EQ(bar.Parse(Text<TypeParam>(c.text)), c.ok) << c.text;
        EXPECT_EQ(Dump(bar), c.tree) << c.text;
    }
}

TYPED_TEST(ConnectionBarTest, ChildReadsAMissingKeyAsEmptyAndKeysAreCaseSensitive)
{
    CConnectionBarT<TypeParam> bar;
    ASSERT_TRUE(bar.Parse(Text<TypeParam>("Host{http://a:1}")));
    EXPECT_EQ(bar.Find(Text<TypeParam>("host")), nullptr);
    EXPECT_TRUE(bar.Child(Text<TypeParam>("host")).Value().empty());
    EXPECT_TRUE(bar.Child(Text<TypeParam>("host")).GetChildren().empty());
    EXPECT_EQ(bar.Child(Text<TypeParam>("Host")).Value(), Text<TypeParam>("http://a:1"));

    CConnectionBarT<TypeParam> nullBar;
    EXPECT_TRUE(nullBar.Parse(static_cast<const TypeParam*>(nullptr)));
    EXPECT_TRUE(nullBar.GetChildren().empty());
}

TYPED_TEST(ConnectionBarTest, PeerTextIsBoundedInNestingAndLength)
{
    auto nested = [](int levels) {
        std::string s = "x";
        for (int i = 0; i < levels; ++i)
            s = "k{" + s + "}";
        return s;
    };
    CConnectionBarT<TypeParam> deepest;
    EXPECT_TRUE(deepest.Parse(Text<TypeParam>(nested(CConnectionBarT<TypeParam>::kMaxDepth))));
    CConnectionBarT<TypeParam> tooDeep;
    EXPECT_FALSE(tooDeep.Parse(Text<TypeParam>(nested(CConnectionBarT<TypeParam>::kMaxDepth + 1))));

    const std::size_t limit = CConnectionBarT<TypeParam>::kMaxTextLength;
    const std::string value(limit - 6, 'v');   // "host{" + value + "}" is exactly the limit
    CConnectionBarT<TypeParam> longest;
    EXPECT_TRUE(longest.Parse(Text<TypeParam>("host{" + value + "}")));
    EXPECT_EQ(longest.Child(Text<TypeParam>("host")).Value().size(), limit - 6);
    CConnectionBarT<TypeParam> tooLong;
    EXPECT_FALSE(tooLong.Parse(Text<TypeParam>("host{" + value + "v}")));
    EXPECT_TRUE(tooLong.GetChildren().empty());
}

TEST(ConnectionBarProbe, WritesHostAndOptionalProxyLocaleFree)
{
    ScopedLocale comma("de_DE.UTF-8");
    EXPECT_EQ(FormatProbeBar<char16_t>(u"192.168.0.5", 3107, u""), u"host{http://192.168.0.5:3107}");
    EXPECT_EQ(FormatProbeBar<char>("srv", 65535, "socks://10.0.0.1:1080"),
              "host{http://srv:65535} proxy{socks://10.0.0.1:1080}");

    CConnectionBar bar;
    ASSERT_TRUE(bar.Parse(FormatProbeBar<char16_t>(u"h", 12345, u"https://p:8080")));
    EXPECT_EQ(bar.Child(u"host").Value(), u"http://h:12345");
    EXPECT_EQ(bar.Child(u"proxy").Value(), u"https://p:8080");
}

}   // namespace
