#include "tools/httpcam/httpauth.h"

#include <gtest/gtest.h>

TEST(HttpAuth, Base64RoundTripsAndRejectsJunk)
{
    const struct { const char* plain; const char* encoded; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
        {"admin:p@ss:word", "YWRtaW46cEBzczp3b3Jk"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.encoded);
        EXPECT_EQ(Base64Decode(c.encoded), std::optional<std::string>(c.plain));
    }
    for (const char* bad : {"Zg=", "Z===", "Zg=a", "Z!==", "Zm9v\n"})
        EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
}

TEST(HttpAuth, BasicAndDigestChecks)
{
    const auto basic = DecodeBasic("Basic YWRtaW46cEBzczp3b3Jk");
    ASSERT_TRUE(basic.has_value());
    EXPECT_EQ(basic->first, "admin");
    EXPECT_EQ(basic->second, "p@ss:word");   // only the first colon separates
    EXPECT_FALSE(DecodeBasic("Digest abc").has_value());

    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");

    // The worked example of the Digest standard.
    const std::string header =
        "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
        "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
    DigestCheck check{"GET", "/dir/index.html", "Mufasa", "Circle Of Life", "testrealm@host.com",
                      "dcd98b7102dd2f0e8b11d0f600bfb0c093"};
    EXPECT_TRUE(CheckDigest(header, check));
    check.password = "Circle of Life";
    EXPECT_FALSE(CheckDigest(header, check));
    check.password = "Circle Of Life";
    check.method = "POST";
    EXPECT_FALSE(CheckDigest(header, check));
    check.method = "GET";
    check.nonce = "another";
    EXPECT_FALSE(CheckDigest(header, check));

    const auto params = ParseAuthParams("realm=\"a, \\\"b\\\"\", qop=\"auth\", stale=false");
    EXPECT_EQ(params.at("realm"), "a, \"b\"");
    EXPECT_EQ(params.at("qop"), "auth");
    EXPECT_EQ(params.at("stale"), "false");
}
