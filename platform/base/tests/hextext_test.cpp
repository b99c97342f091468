/*
 * Pins down the hex digit reader: both letter cases give 10 to 15, while the characters bordering
 * each digit range, a blank, NUL and 0xFF give -1.
 */
#include "platform/base/hextext.h"

#include <gtest/gtest.h>

namespace {

TEST(HexText, DigitValueTakesBothCasesAndNothingElse)
{
    const struct {
        char c;
        int value;
    } cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xff', -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexDigitValue(c.c), c.value) << "character code " << int(static_cast<unsigned char>(c.c));
}

}   // namespace
