#include "connectionbar/barurl.h"

#include <gtest/gtest.h>

#include "connectionbar/connectionbar.h"

namespace {

TEST(BarUrl, ReadsHostPortAndDefaults)
{
    const struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
        const char* userInfo;
        const char* path;
    } cases[] = {
        {"http://192.168.0.5:3107", true, "192.168.0.5", 3107, "", ""},
        {"http://server", true, "server", 80, "", ""},         // http defaults to 80
        {"http://server:", true, "server", 80, "", ""},
        {"HTTP://server", true, "server", 80, "", ""},
        {"https://proxy", true, "proxy", 443, "", ""},
        {"socks://proxy", true, "proxy", 1080, "", ""},
        {"socks://u:p@proxy:1081", true, "proxy", 1081, "u:p", ""},
        {"socks://u%40:p%3A@proxy:1", true, "proxy", 1, "u%40:p%3A", ""},
        {"http://[::1]:8080", true, "::1", 8080, "", ""},
        {"http://a:1/enum/all", true, "a", 1, "", "/enum/all"},
        {"ftp://a", true, "a", 0, "", ""},                   // no default for other schemes
        {"server:80", false, "", 0, "", ""},
        {"://a:1", false, "", 0, "", ""},
        {"http://:80", false, "", 0, "", ""},
        {"http://a:0", false, "", 0, "", ""},
        {"http://a:65536", false, "", 0, "", ""},
        {"http://a:8x", false, "", 0, "", ""},
        {"http://[::1", false, "", 0, "", ""},
    };
    for (const auto& c : cases) {
        BarUrlA url;
        ASSERT_EQ(ReadBarUrl<char>(c.text, url), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.userInfo, c.userInfo) << c.text;
        EXPECT_EQ(url.path, c.path) << c.text;
    }
}

// The bar a search-location page writes for a SOCKS5 proxy survives a password holding the
// bar's own syntax characters, in both widths, and reads back to the same credentials.
TEST(BarUrl, Socks5CredentialsWithBarCharactersRoundTrip)
{
    const std::u16string user = u"op@rator:1";
    const std::u16string password = u"p@:{}ss w%rd\u00e9";
    const std::u16string proxy = FormatSocks5Proxy<char16_t>(user, password, u"127.0.0.1", 1080);
    EXPECT_EQ(proxy.find_first_of(u"{} "), std::u16string::npos);

    const std::u16string text = FormatProbeBar<char16_t>(u"10.0.0.7", 3107, proxy);
    CConnectionBar bar;
    ASSERT_TRUE(bar.Parse(text));
    EXPECT_EQ(bar.Child(u"host").Value(), u"http://10.0.0.7:3107");

    BarUrl url;
    ASSERT_TRUE(ReadBarUrl<char16_t>(bar.Child(u"proxy").Value(), url));
    EXPECT_EQ(url.host, u"127.0.0.1");
    EXPECT_EQ(url.port, 1080);
    std::string u, p;
    SplitUserInfo<char16_t>(url.userInfo, u, p);
    EXPECT_EQ(u, "op@rator:1");
    EXPECT_EQ(p, "p@:{}ss w%rd\xc3\xa9");

    // The 8-bit reader gets the same result from the same text.
    CConnectionBarA barA;
    ASSERT_TRUE(barA.Parse(std::string(text.begin(), text.end())));
    BarUrlA urlA;
    ASSERT_TRUE(ReadBarUrl<char>(barA.Child("proxy").Value(), urlA));
    SplitUserInfo<char>(urlA.userInfo, u, p);
    EXPECT_EQ(p, "p@:{}ss w%rd\xc3\xa9");
}

TEST(BarUrl, DecodingLeavesStrayPercentSignsAlone)
{
    EXPECT_EQ(PercentDecode<char>("a%41%zz%4"), "aA%zz%4");
    EXPECT_EQ(PercentDecode<char16_t>(u"%E2%82%AC\u20ac"), "\xe2\x82\xac\xe2\x82\xac");
    EXPECT_EQ(PercentEncodeUserInfo<char>("Az09-._~ @:{}/%"), "Az09-._~%20%40%3A%7B%7D%2F%25");
}

TEST(BarUrl, WritersFollowTheProxyTable)
{
    EXPECT_EQ(FormatSocks4Proxy<char>("10.0.0.1", 1080), "socks://10.0.0.1:1080");
    EXPECT_EQ(FormatSocks5Proxy<char>("u", "p", "10.0.0.1", 1080), "socks://u:p@10.0.0.1:1080");
    EXPECT_EQ(FormatHttpsProxy<char16_t>(u"10.0.0.1", 3128), u"https://10.0.0.1:3128");
}

TEST(BarUrl, DisplayFormNeverShowsAPassword)
{
    const struct {
        const char* bar;
        const char* shown;
    } cases[] = {
        {"host{http://h:1} proxy{socks://u:secret@p:1080}", "host{http://h:1} proxy{socks://u@p:1080}"},
        {"host{http://h:1}proxy{socks://u:secret@p:1080}", "host{http://h:1}proxy{socks://u@p:1080}"},
        {"host{http://h:1} proxy{socks://p:1080}", "host{http://h:1} proxy{socks://p:1080}"},
        {"host{http://h:1} proxy{https://p:3128}", "host{http://h:1} proxy{https://p:3128}"},
        // Raw passwords written before encoding, holding the bar's characters.
        {"host{http://h:1} proxy{socks://u:se@cr/et@p:1080}", "host{http://h:1} proxy{socks://u@p:1080}"},
        {"host{http://h:1} proxy{socks://u:se}cret@p:1080}", "host{http://h:1} proxy{socks://u@p:1080}"},
        {"host{http://h:1} proxy{socks://u:s{ecret@p:1080}", "host{http://h:1} proxy{socks://u@p:1080}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectionBarDisplayForm<char>(c.bar), c.shown) << c.bar;
        EXPECT_EQ(ConnectionBarDisplayForm<char>(c.bar).find("ecret"), std::string::npos) << c.bar;
    }
    const std::u16string encoded =
        FormatProbeBar<char16_t>(u"h", 1, FormatSocks5Proxy<char16_t>(u"us@r", u"pa:ss", u"p", 1080));
    EXPECT_EQ(ConnectionBarDisplayForm<char16_t>(encoded), u"host{http://h:1} proxy{socks://us%40r@p:1080}");
}

}   // namespace
