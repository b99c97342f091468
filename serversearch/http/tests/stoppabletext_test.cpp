// The reply conversions a Stop can end: the same text as a whole conversion for any cut of
// any bytes, and nothing once stopped.
#include <gtest/gtest.h>

#include <random>

#include "platform/base/textconv.h"
#include "serversearch/http/stoppabletext.h"

namespace {

using namespace NSServerSearch;

// Random texts rich in what a cut could break: lead bytes, runs of continuation bytes,
// bytes that start no sequence, four-byte sequences, and surrogates alone and in pairs.
TEST(StoppableText, PiecesGiveWhatAWholeConversionGives)
{
    std::mt19937 random(7);
    const unsigned char bytes[] = {'a', '<', 0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xA0, 0xED, 0x9F, 0xEF,
                                   0xF0, 0x90, 0xF4, 0x8F, 0xF5, 0xC0, 0xFF, 0xE2, 0x82, 0xAC};
    const char16_t units[] = {u'a', 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x20AC, 0xFFFF};
    for (int round = 0; round < 400; ++round) {
        std::string narrow;
        std::u16string wide;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i) {
            narrow += char(bytes[random() % sizeof bytes]);
            wide += units[random() % (sizeof units / sizeof units[0])];
        }
        for (std::size_t piece = 1; piece <= 9; ++piece) {
            EXPECT_EQ(WidenUnlessStopped(narrow, {}, piece), Utf8ToUtf16(narrow)) << round << " piece " << piece;
            EXPECT_EQ(NarrowUnlessStopped(wide, {}, piece), Utf16ToUtf8(wide)) << round << " piece " << piece;
        }
    }
}

// Asked before every piece: a Stop at the n-th question gives nothing, for every n up to
// the last piece; one that never comes gives the text.
TEST(StoppableText, AStopAtAnyPieceGivesNothing)
{
    const std::string narrow(1000, 'x');
    const std::u16string wide(1000, u'x');
    for (int stopAt = 1; stopAt <= 10; ++stopAt) {
        int asked = 0;
        const auto stopped = [&] { return ++asked == stopAt; };
        EXPECT_FALSE(WidenUnlessStopped(narrow, stopped, 100)) << stopAt;
        asked = 0;
        EXPECT_FALSE(NarrowUnlessStopped(wide, stopped, 100)) << stopAt;
    }
    int asked = 0;
    const auto never = [&] { return ++asked > 10; };
    EXPECT_EQ(WidenUnlessStopped(narrow, never, 100), Utf8ToUtf16(narrow));
    EXPECT_EQ(asked, 10);
}

}   // namespace
