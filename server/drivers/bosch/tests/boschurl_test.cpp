// The camera URL of the Bosch driver: credentials percent-encoded in the user info.

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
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

// The driver's copies of the URL (its text and the BSTR for the SDK) are zeroed, at their
// full length, before they are freed.
TEST(BoschUrl, WipingLeavesNoByteOfThePassword)
{
    std::string text = MakeBoschCameraUrl("127.0.0.1:8080", "admin", "s3cret");
    CComBSTR url{std::string_view(text)};
    const std::size_t length = text.size();
    WipeBoschUrl(text);
    WipeBoschUrl(url);
    EXPECT_EQ(text, std::string(length, '\0'));
    EXPECT_EQ(url.Length(), length);
    EXPECT_EQ(std::u16string(BstrView(url)), std::u16string(length, u'\0'));
    WipeBoschUrl(static_cast<BSTR>(nullptr));   // nothing to wipe
}
