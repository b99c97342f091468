/*
 * Checks the Base64 encoder and decoder against fixed pairs of bytes and text, then against
 * malformed text that decoding must refuse.
 */
#include "platform/base/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, EncodesAndDecodesWithAndWithoutPadding)
{
    const struct {
        std::string_view bytes;
        const char* padded;
        const char* bare;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {std::string_view("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8=", "AP/+Pj8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeBase64(c.bytes, Base64Padding::Pad), c.padded);
        EXPECT_EQ(EncodeBase64(c.bytes, Base64Padding::None), c.bare);
        for (const char* text : {c.padded, c.bare}) {
            // The old content shows that decoding replaces the output, even with nothing for empty
            // text.
            std::string bytes = "stale";
            EXPECT_TRUE(DecodeBase64(text, bytes)) << text;
            EXPECT_EQ(bytes, c.bytes) << text;
        }
    }
}

TEST(Base64, RefusesTextNoEncoderWrites)
{
    for (const char* text : {"Z", "Zm9vY", "Zg=", "Zm8==", "Zg=A", "Z===", "====", "Zm 9v", "Zm9v\n", "Zm-v", "Zm_v", "=Zm9"}) {
        std::string bytes = "stale";
        EXPECT_FALSE(DecodeBase64(text, bytes)) << text;
        // A refusal must also clear the output, not leave "stale" or a partial result.
        EXPECT_TRUE(bytes.empty()) << text;
    }
}

}   // namespace
