// The camera URL of the Bosch driver: credentials percent-encoded in the user info.

#include <gtest/gtest.h>

#include "platform/net/httpurl.h"
#include "server/drivers/bosch/boschurl.h"

TEST(BoschUrl, CredentialsAreEncodedAndLeftOutWhenBothAreEmpty)
{
    const struct { const char* user; const char* password; const char* url; } cases[] = {
        {"", "", "http://127.0.0.1:8080"},
        {"admin", "", "http://admin:@127.0.0.1:8080"},
        {"", "pw", "http://:pw@127.0.0.1:8080"},
        {"admin", "p@ss:w/rd", "http://admin:p%40ss%3Aw%2Frd@127.0.0.1:8080"},
        {"us er", "100%~._-", "http://us%20er:100%25~._-@127.0.0.1:8080"},
        {"\xc3\xa9", "?#", "http://%C3%A9:%3F%23@127.0.0.1:8080"},
    };
    for (const auto& c : cases) {
        const std::string url = MakeBoschCameraUrl("127.0.0.1:8080", c.user, c.password);
        EXPECT_EQ(url, c.url) << c.user << " " << c.password;
        // Whatever the password holds, the URL names the camera's host.
        const auto parts = SplitHttpUrl(url);
        ASSERT_TRUE(parts.has_value()) << url;
        EXPECT_EQ(parts->host, "127.0.0.1") << url;
        EXPECT_EQ(parts->port, 8080) << url;
    }
}
