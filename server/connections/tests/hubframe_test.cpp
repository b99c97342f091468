/*
 * Pins the hub's wire format byte for byte: a command becomes a packet of address, command bytes
 * and protocol plus one, and framing then puts a marker and a length in front and a checksum
 * behind. The wrapped header goes through the same framing as a packet.
 */
#include "server/connections/hubframe.h"

#include <gtest/gtest.h>

#include <string_view>

#include "testsupport/waitfor.h"

namespace {

std::string Hex(const std::vector<BYTE>& v)
{
    return ToHex(v);
}

}   // namespace

TEST(HubCrc, IsModbusCrc16)
{
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(HubCrc16(std::span(reinterpret_cast<const BYTE*>(check.data()), check.size())), 0x4B37);
    // With no bytes to process, the checksum stays at its starting value.
    EXPECT_EQ(HubCrc16({}), 0xFFFF);
}

TEST(HubFrame, ExamplesGoOutByteExact)
{
    const BYTE command[] = {0x50, 0x02, 0x28, 0x28};
    const auto packet = BuildHubPacket(3, 4, command, 4);
    ASSERT_TRUE(packet);
    // Protocol 4 goes out as the closing 05.
    EXPECT_EQ(Hex(*packet), "03 50 02 28 28 05");
    EXPECT_EQ(Hex(FrameHubPayload(*packet)), "aa 55 06 00 03 50 02 28 28 05 97 9f");

    const auto header = BuildWrappedHeader(7, 0);
    EXPECT_EQ(Hex(FrameHubPayload(header)), "aa 55 0b 00 ff 0d 07 00 00 00 00 00 00 00 03 38 c2");

    // The hub's "done" acknowledgement carries the CRC of its one status byte, high first.
    const BYTE done = 0;
    EXPECT_EQ(HubCrc16(std::span(&done, 1)), 0x40BF);
}

TEST(HubFrame, PacketTakesLowBytesOfAddressAndProtocol)
{
    const BYTE command[] = {0x11};
    const auto packet = BuildHubPacket(0x1203, 0x1FF, command, 1);
    ASSERT_TRUE(packet);
    EXPECT_EQ(Hex(*packet), "03 11 00");   // protocol 0x1FF + 1 wraps to 0
}

TEST(HubFrame, PacketIsAtMostSixteenBytes)
{
    BYTE command[15] = {};
    EXPECT_TRUE(BuildHubPacket(1, 0, command, 14));
    // Address and protocol take one byte each, so 14 command bytes fill the packet: 1 + 14 + 1 =
    // 16.
    EXPECT_EQ(BuildHubPacket(1, 0, command, 14)->size(), kMaxHubPacket);
    EXPECT_FALSE(BuildHubPacket(1, 0, command, 15));
    EXPECT_FALSE(BuildHubPacket(1, 0, command, -1));
}

TEST(HubFrame, LengthIsLittleEndian)
{
    // 300 is 0x012C, so 2C goes out before 01; marker, length and checksum add 2 bytes each,
    // giving 306.
    const std::vector<BYTE> payload(300, 0x42);
    const auto frame = FrameHubPayload(payload);
    ASSERT_EQ(frame.size(), 306u);
    EXPECT_EQ(frame[2], 0x2C);
    EXPECT_EQ(frame[3], 0x01);
}

TEST(HubFrame, WrappedHeaderAnnouncesCameraAndAnswerBytes)
{
    const auto header = BuildWrappedHeader(5, 18);
    // The answer size 18 appears as 12 hex.
    EXPECT_EQ(Hex(std::vector<BYTE>(header.begin(), header.end())), "ff 0d 05 00 00 00 12 00 00 00 03");
}
