// What is read from, and what may be shown of, a bind text.

#include "monikers/bindhost.h"

#include <gtest/gtest.h>

namespace {

TEST(BindTextForTrace, DropsProxyPasswords)
{
    const struct {
        const char16_t* bind;
        const char* shown;
    } cases[] = {
        {u"host{http://127.0.0.2:3107}", "host{http://127.0.0.2:3107}"},
        {u"host{http://127.0.0.2:3107} proxy{socks://op%40x:s3cr%3At@127.0.0.9:1080}",
         "host{http://127.0.0.2:3107} proxy{socks://op%40x@127.0.0.9:1080}"},
        // Also from a bar that does not parse.
        {u"host{http://127.0.0.2:3107 proxy{socks://op:s3cret@127.0.0.9:1080", "s3cret"},
    };
    for (const auto& c : cases) {
        const std::string shown = BindTextForTrace(c.bind);
        if (std::string(c.shown) == "s3cret")
            EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        else
            EXPECT_EQ(shown, c.shown);
    }
}

TEST(WipeSecret, OverwritesTheBytes)
{
    unsigned char bytes[] = {1, 2, 3, 4};
    WipeSecret(bytes, sizeof bytes);
    for (unsigned char b : bytes)
        EXPECT_EQ(b, 0);
    WipeSecret(nullptr, 4);   // no effect, no fault
}

}   // namespace
