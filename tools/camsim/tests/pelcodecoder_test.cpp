/*
 * Feeds hex frames straight into the decoder, with no terminal or thread involved. The table and
 * field tests use a fresh decoder per frame through Decode, while the last test keeps one decoder
 * over several Feed calls to check what it carries from one to the next.
 */
#include "tools/camsim/pelcodecoder.h"

#include <gtest/gtest.h>

#include "testsupport/waitfor.h"

namespace {

// The decoder is gone on return, and an incomplete frame at the end goes with it without an event.
std::vector<CamEvent> Decode(const std::string& hex)
{
    const auto bytes = FromHex(hex);
    PelcoDecoder decoder;
    std::vector<CamEvent> events;
    decoder.Feed(bytes.data(), bytes.size(), events);
    return events;
}

TEST(PelcoDecoder, DescribesWhatEachFrameAsks)
{
    // A new row needs a correct checksum, or it yields no event and the size check ends the test.
    // For ff 02 00 0c 3f 14 61, 02 + 0c + 3f + 14 = 61, and 0c combines left (04) with up (08).
    const struct {
        const char* frame;
        const char* text;
    } cases[] = {
        {"ff 01 00 02 1f 00 22", "Pelco D address 1: pan right 31"},
        {"ff 01 00 02 3f 00 42", "Pelco D address 1: pan right 63"},
        {"ff 01 00 00 00 00 01", "Pelco D address 1: stop"},
        {"ff 02 00 0c 3f 14 61", "Pelco D address 2: pan left 63, tilt up 20"},
        {"ff 01 00 30 00 1f 50", "Pelco D address 1: tilt down 31, zoom in"},
        {"ff 01 00 40 00 00 41", "Pelco D address 1: zoom out"},
        {"ff 01 01 00 00 00 02", "Pelco D address 1: focus near"},
        {"ff 01 00 80 00 00 81", "Pelco D address 1: focus far"},
        {"ff 01 04 00 00 00 05", "Pelco D address 1: iris close"},
        {"ff 01 00 03 00 06 0a", "Pelco D address 1: set preset 6"},
        {"ff 01 00 07 00 06 0e", "Pelco D address 1: go to preset 6"},
        {"ff 01 00 05 00 06 0c", "Pelco D address 1: clear preset 6"},
        {"ff 01 00 09 00 03 0d", "Pelco D address 1: auxiliary 3 on"},
        {"ff 01 00 0b 00 04 10", "Pelco D address 1: auxiliary 4 off"},
        {"ff 01 00 4b 23 5a c9", "Pelco D address 1: pan position 90.50"},
        {"ff 01 00 4d 03 e8 39", "Pelco D address 1: tilt position 10.00"},
        {"ff 01 88 00 00 00 89", "Pelco D address 1: command ff 01 88 00 00 00 89"},
        {"a0 00 00 02 1f 00 af 12", "Pelco P address 1: pan right 31"},
        {"a0 00 00 00 00 00 af 0f", "Pelco P address 1: stop"},
        {"a0 00 00 07 00 01 af 09", "Pelco P address 1: go to preset 1"},
        {"a0 ff 00 00 00 00 af f0", "Pelco P address 0: stop"},
        {"a0 01 01 10 00 3f af 20", "Pelco P address 2: tilt down 63, focus far"},
    };
    for (const auto& c : cases) {
        const auto events = Decode(c.frame);
        ASSERT_EQ(events.size(), 1u) << c.frame;
        EXPECT_EQ(DescribeCamEvent(events[0]), c.text) << c.frame;
        // Frames are compared as text, so rows must be written in lower case with single spaces.
        EXPECT_EQ(PelcoHex(events[0].frame), c.frame);
    }
}

TEST(PelcoDecoder, MoveFieldsCarryDirectionsAndSpeeds)
{
    // Command 12 combines right (02) and down (10), and the checksum is 05 + 12 + 20 + 10 = 47.
    const auto events = Decode("ff 05 00 12 20 10 47");
    ASSERT_EQ(events.size(), 1u);
    const CamEvent& e = events[0];
    EXPECT_EQ(e.kind, CamEvent::Kind::Move);
    EXPECT_EQ(e.address, 5);
    EXPECT_EQ(e.pan, 1);
    EXPECT_EQ(e.tilt, 1);
    EXPECT_EQ(e.panSpeed, 0x20);
    EXPECT_EQ(e.tiltSpeed, 0x10);
}

TEST(PelcoDecoder, SkipsNoiseAndBadChecksumsAndWaitsForSplitFrames)
{
    PelcoDecoder decoder;
    std::vector<CamEvent> events;
    // Noise, a Pelco-D frame with a wrong checksum, then a good one split in three reads.
    const auto noise = FromHex("00 13 ff 01 00 02 1f 00 23");
    decoder.Feed(noise.data(), noise.size(), events);
    EXPECT_TRUE(events.empty());
    const auto good = FromHex("ff 01 00 02 1f 00 22");
    // The parts are 2, 3 and 2 bytes long, so five of seven bytes are waiting when Pending is
    // checked.
    decoder.Feed(good.data(), 2, events);
    decoder.Feed(good.data() + 2, 3, events);
    EXPECT_TRUE(events.empty());
    EXPECT_GT(decoder.Pending(), 0u);
    decoder.Feed(good.data() + 5, 2, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(DescribeCamEvent(events[0]), "Pelco D address 1: pan right 31");
    EXPECT_EQ(decoder.Pending(), 0u);
    // The nine are the two noise bytes and all seven of the bad frame: after its ff is given up,
    // none of the six bytes behind it is a start byte.
    EXPECT_EQ(decoder.Skipped(), 9u);

    // A Pelco-P frame without its end byte is no frame; both kinds mix on one line.
    events.clear();
    // The checksum of the first frame is right for its bytes (a0 ^ 02 ^ 1f ^ ae = 13), so the end
    // byte ae alone gets it rejected.
    const auto mixed = FromHex("a0 00 00 02 1f 00 ae 13  a0 00 00 00 00 00 af 0f  ff 01 00 00 00 00 01");
    decoder.Feed(mixed.data(), mixed.size(), events);
    // The rejected frame must not swallow the valid one that follows it directly.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].protocol, PelcoProtocol::P);
    EXPECT_EQ(events[0].kind, CamEvent::Kind::Stop);
    EXPECT_EQ(events[1].protocol, PelcoProtocol::D);
    EXPECT_EQ(events[1].kind, CamEvent::Kind::Stop);
}

}   // namespace
