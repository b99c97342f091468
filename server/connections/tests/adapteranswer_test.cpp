/*
 * Runs DecodeAdapterAnswer over a table of answer texts and asked lengths, checking the decoded
 * bytes or the refusal.
 */
#include "server/connections/adapteranswer.h"

#include <gtest/gtest.h>

#include "testsupport/waitfor.h"

TEST(AdapterAnswer, DecodesOnlyWellFormedAnswersOfTheAskedLength)
{
    // Every accepted text has 2 * length + 2 characters, with a trailing CR LF counted in.
    // "#0A#\r\n" with length 2 has the required 6 but holds one byte, so fewer bytes than asked
    // for can come back.
    const struct {
        const char* text;
        int length;
        const char* bytes;   // nullptr: refused
    } cases[] = {
        {"#0A1B#", 2, "0a 1b"},
        {"#ff00#", 2, "ff 00"},
        {"##", 0, ""},
        {"#0A#\r\n", 2, "0a"},
        {"##\r\n", 1, ""},
        {"#0A#B#", 2, "0a"},         // the first closing sign counts
        {"#0A1B#", 3, nullptr},       // shorter than asked for
        {"#0A1B#", 1, nullptr},       // longer
        {"#0A1#X", 2, nullptr},       // closing sign neither last nor third-last
        {"#0A1 #", 2, nullptr},
        {"#0A1B\n", 2, nullptr},
        {"0#A1B#", 2, nullptr},
        {"#0AB#\n", 2, nullptr},      // closing sign second-last
        {"", 0, nullptr},
        {"#", 0, nullptr},
        {"#0A1B#", -1, nullptr},
    };
    for (const auto& c : cases) {
        const auto bytes = DecodeAdapterAnswer(c.text, c.length);
        if (c.bytes) {
            // The assertion ends the test before an empty optional could be dereferenced below.
            ASSERT_TRUE(bytes.has_value()) << c.text;
            EXPECT_EQ(ToHex(*bytes), c.bytes) << c.text;
        } else {
            EXPECT_FALSE(bytes.has_value()) << c.text << " / " << c.length;
        }
    }
}
