/*
 * Checks how a byte stream is cut into length-prefixed messages, how its opening bytes are told
 * from HTTP, and how the memory blocks that carry the messages behave. Frame builds the wire form,
 * and FeedAll plays the reader: it offers bytes in steps, takes each finished message and frees
 * its block. The growth test feeds the parser by hand instead, because it must look at the
 * capacity between reads.
 */
#include "transport/protocol/messageframing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/com/globalmem.h"

namespace {

std::string Frame(std::string_view body)
{
    BYTE header[4];
    EncodeFrameHeader(std::uint32_t(body.size()), header);
    return std::string(reinterpret_cast<const char*>(header), 4) + std::string(body);
}

// Feed returns how many bytes it used, which may be fewer than offered when a message ends inside
// a read, so the inner loop offers the rest again after taking the message. Messages finished
// before a failure are still returned.
std::vector<std::string> FeedAll(MessageFrameParser& parser, std::string_view bytes, std::size_t step)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < bytes.size() && !parser.Failed()) {
        const std::size_t n = std::min(step, bytes.size() - pos);
        std::size_t used = 0;
        while (used < n && !parser.Failed()) {
            used += parser.Feed({reinterpret_cast<const BYTE*>(bytes.data()) + pos + used, n - used});
            if (parser.HasMessage()) {
                HGLOBAL block = parser.TakeMessage();
                out.emplace_back(static_cast<const char*>(block), GlobalSize(block));
                // TakeMessage hands the block over, so it is freed here once its bytes are copied.
                GlobalFree(block);
            }
        }
        pos += n;
    }
    return out;
}

TEST(MessageFraming, MessagesComeOutWholeWhateverTheReadSizes)
{
    const std::string big(70000, 'b');
    const std::string stream = Frame("") + Frame("one") + Frame(big) + Frame(std::string(1, '\0'));
    // A step of 3 splits the first header: one read brings three of its bytes, the next brings the
    // last one and two bytes of the following header.
    for (std::size_t step : {std::size_t(1), std::size_t(3), std::size_t(4096), stream.size()}) {
        MessageFrameParser parser(1 << 20);
        const auto messages = FeedAll(parser, stream, step);
        ASSERT_EQ(messages.size(), 4u) << "step " << step;
        EXPECT_EQ(messages[0], "");
        EXPECT_EQ(messages[1], "one");
        EXPECT_EQ(messages[2], big);
        EXPECT_EQ(messages[3], std::string(1, '\0'));
        EXPECT_FALSE(parser.InFrame());
    }
}

TEST(MessageFraming, AFrameOverTheLimitFailsBeforeAnyAllocation)
{
    MessageFrameParser parser(1000);
    // The length 4 is passed because the bytes hold zeros, which would end a plain literal early.
    // No body follows the second header, so the length alone (0x0401, low byte first) must cause
    // the failure; the first body is exactly at the limit and passes.
    const std::string stream = Frame(std::string(1000, 'x')) + std::string("\x01\x04\x00\x00", 4);   // 1025 bytes
    const auto messages = FeedAll(parser, stream, stream.size());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(parser.Failed());
    EXPECT_EQ(parser.Error(), DWORD(ERROR_INVALID_DATA));
    EXPECT_EQ(parser.RejectedLength(), 1025u);

    MessageFrameParser huge(16u << 20);
    const auto none = FeedAll(huge, "\xff\xff\xff\xff", 4);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(huge.Failed());
}

TEST(MessageFraming, TheBlockGrowsWithTheBytesNotWithTheAnnouncedLength)
{
    // A peer announces the largest message allowed and sends ten bytes of it.
    constexpr std::uint32_t kAnnounced = 16u << 20;
    MessageFrameParser parser(kAnnounced);
    BYTE header[4];
    EncodeFrameHeader(kAnnounced, header);
    ASSERT_EQ(4u, parser.Feed({header, 4}));
    const std::string start(10, 's');
    ASSERT_EQ(10u, parser.Feed({reinterpret_cast<const BYTE*>(start.data()), start.size()}));
    EXPECT_TRUE(parser.InFrame());
    EXPECT_LE(parser.BodyCapacity(), kInitialBodyCapacity);

    // The rest arrives: the block doubles as it fills and ends at the exact length.
    std::string body(kAnnounced, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 4096 shifts the pattern in each 4096-byte
    // stretch, so data copied to a wrong place while the block grows shows up in the comparison.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 + i / 4096);
    // The parser already holds these ten bytes, so the expected body must begin with them.
    body.replace(0, start.size(), start);
    std::size_t at = start.size();
    std::size_t largest = 0;
    while (at < body.size() && !parser.HasMessage()) {
        const std::size_t n = std::min<std::size_t>(100000, body.size() - at);
        at += parser.Feed({reinterpret_cast<const BYTE*>(body.data()) + at, n});
        largest = std::max(largest, parser.BodyCapacity());
        // at already counts this read: after the first one it is 100010, so the capacity may be at
        // most 200020, or the initial capacity if that is larger.
        EXPECT_LE(parser.BodyCapacity(), std::max<std::size_t>(kInitialBodyCapacity, 2 * at)) << at;
    }
    ASSERT_TRUE(parser.HasMessage());
    // Equality shows that the last growth stops at the announced length instead of doubling past
    // it.
    EXPECT_EQ(std::size_t(kAnnounced), largest);
    HGLOBAL block = parser.TakeMessage();
    ASSERT_EQ(std::size_t(kAnnounced), GlobalSize(block));
    EXPECT_EQ(0, std::memcmp(block, body.data(), body.size()));
    GlobalFree(block);
}

TEST(MessageFraming, PreambleTellsMessagesFromHttp)
{
    EXPECT_EQ(MatchPreamble(""), PreambleMatch::Partial);
    EXPECT_EQ(MatchPreamble("MHOLT/"), PreambleMatch::Partial);
    EXPECT_EQ(MatchPreamble(kMessagePreamble), PreambleMatch::Complete);
    // Bytes after the preamble already belong to the first frame and must not spoil the match.
    EXPECT_EQ(MatchPreamble(std::string(kMessagePreamble) + "\x04"), PreambleMatch::Complete);
    EXPECT_EQ(MatchPreamble("GET /enum/all HTTP/1.1\r\n"), PreambleMatch::Foreign);
    EXPECT_EQ(MatchPreamble("MHOLT/2"), PreambleMatch::Foreign);
}

TEST(GlobalMemory, BlocksAreZeroFilledAndKeepTheirSize)
{
    HGLOBAL block = GlobalAlloc(GPTR, 4096);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 4096u);
    const auto* bytes = static_cast<const BYTE*>(block);
    EXPECT_TRUE(std::all_of(bytes, bytes + 4096, [](BYTE b) { return b == 0; }));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(GlobalLock(block), block);
    EXPECT_EQ(GlobalFree(block), nullptr);

    HGLOBAL empty = GlobalAlloc(GPTR, 0);
    HGLOBAL other = GlobalAlloc(GPTR, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty, other);   // an empty message is still a block, unlike a null delivery
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_EQ(GlobalFree(empty), nullptr);
    EXPECT_EQ(GlobalFree(other), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(GlobalSize(nullptr), 0u);

    HGLOBAL unfilled = GlobalAlloc(GMEM_FIXED, 100);   // for a writer of every byte
    ASSERT_NE(unfilled, nullptr);
    EXPECT_EQ(GlobalSize(unfilled), 100u);
    EXPECT_EQ(GlobalFree(unfilled), nullptr);

    // Cleared first, so the code read below can only come from the failing allocation.
    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(GPTR, SIZE_MAX - 8), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
}

}   // namespace
