#include "platform/net/httpurl.h"

#include <gtest/gtest.h>

TEST(HttpUrl, SplitsHostPortAndPathWithQuery)
{
    const struct { const char* url; const char* host; int port; const char* path; } cases[] = {
        {"http://192.168.0.90/axis-cgi/com/ptz.cgi?camera=1&rpan=5", "192.168.0.90", 80, "/axis-cgi/com/ptz.cgi?camera=1&rpan=5"},
        {"http://cam.local:8080/control?camid=1", "cam.local", 8080, "/control?camid=1"},
        {"HTTPS://cam", "cam", 443, "/"},
        {"cam:81/PANTILTCONTROL.CGI", "cam", 81, "/PANTILTCONTROL.CGI"},
        {"http://user:pw@cam/x#frag", "cam", 80, "/x"},
        {"http://[fe80::1]:8000/onvif/device_service", "fe80::1", 8000, "/onvif/device_service"},
        {"http://cam?query=1", "cam", 80, "/?query=1"},
    };
    for (const auto& c : cases) {
        const auto parts = SplitHttpUrl(c.url);
        ASSERT_TRUE(parts.has_value()) << c.url;
        EXPECT_EQ(parts->host, c.host) << c.url;
        EXPECT_EQ(parts->port, c.port) << c.url;
        EXPECT_EQ(parts->pathAndQuery, c.path) << c.url;
    }
    EXPECT_TRUE(SplitHttpUrl("http://user:pw@cam/x")->hasUserInfo);

    for (const char* bad : {"ftp://cam/", "file:///etc/passwd", "http://", "http://:80/", "http://cam:0/",
                            "http://cam:65536/", "http://cam:8o/", "http://[::1/"})
        EXPECT_FALSE(SplitHttpUrl(bad).has_value()) << bad;
}

TEST(HttpUrl, RedactedUrlHoldsNoCredentials)
{
    EXPECT_EQ(RedactUrl("http://admin:Secret1@cam:8080/cgi-bin/encoder?User=admin&PWD=Secret1&MOVE=UP"),
              "http://cam:8080/cgi-bin/encoder");
    EXPECT_EQ(RedactUrl("http://10.0.0.5/ptz.cgi?pan=1#x"), "http://10.0.0.5:80/ptz.cgi");
    EXPECT_EQ(RedactUrl("gopher://x?PWD=Secret1"), "(URL not valid)");
}

TEST(HttpUrl, EscapesOnlyWhatMayNotTravelAsIs)
{
    EXPECT_EQ(EscapeUrlForWire("http://cam/a b?x=1%202&t=\x7f\t"), "http://cam/a%20b?x=1%202&t=%7F%09");
    EXPECT_EQ(EscapeUrlForWire("http://cam/\xc3\xa9"), "http://cam/%C3%A9");
    EXPECT_EQ(EscapeUrlForWire("http://cam/cgi?xml=<CMD>0x01:0x02</CMD>"), "http://cam/cgi?xml=<CMD>0x01:0x02</CMD>");
}
