// The hub drivers against the real hub connection: its queue with the replacement rule
// (a connection that is made but not started keeps what it is given), and the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "server/connections/commconnections.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/qv485/qv485device.h"
#include "server/drivers/qv485/qv485pelcodevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// "<hub packet> /<mask>" of each waiting request, oldest first; a stop's mask ends in "S".
std::vector<std::string> Waiting(CCommThread& queue)
{
    std::vector<std::string> out;
    for (const CCommRequest& r : queue.PeekQueue()) {
        EXPECT_EQ(r.kind, kCommHubPacket);
        EXPECT_EQ(r.replyKind, 0);
        EXPECT_EQ(r.replyLength, 0);
        out.push_back(ToHex(r.bytes) + " /" + std::to_string(ReplacementMask(r.kindMask)) +
                      (IsStopKind(r.kindMask) ? "S" : ""));
    }
    return out;
}

class QV485QueueTest : public ::testing::Test {
protected:
    CCamConfig HubRecord(int camType, int address)
    {
        CCamConfig record = DriverHarness::Record(camType, kConnQV485Comm);
        record.addr485 = address;
        return record;
    }

    DriverHarness h;
    CQV485CommConnection queue{7, h.clock};
};

// The next `count` bytes the worker writes. The worker keeps its requests at least 100 ms
// apart on the line's clock, and its pacing wait may begin just after an advance, so the
// clock moves on in pacing steps until the frame is out (moving it further than needed
// changes nothing on the wire).
std::string NextFrame(PtySerialLine& line, std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        line.AllowNextFrame();
        const std::vector<std::uint8_t> more = line.Peer().ReadExactly(count - bytes.size(), 50);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return ToHex(bytes);
}

}   // namespace

TEST_F(QV485QueueTest, PanStopCopyWithItsOwnMaskOutlivesTheNextPan)
{
    auto device = h.MakeWith<CQV485Device>(HubRecord(kCamLilin, 3), &queue);
    device->StopPan();
    EXPECT_EQ(Waiting(queue), (std::vector<std::string>{"03 50 00 64 64 05 /1S", "03 50 00 64 64 05 /256S"}));
    device->PanRight(50);
    EXPECT_EQ(Waiting(queue), (std::vector<std::string>{"03 50 00 64 64 05 /256S", "03 50 01 32 32 05 /1"}));
}

TEST_F(QV485QueueTest, TiltStopCopyWithItsOwnMaskOutlivesTheNextTilt)
{
    auto device = h.MakeWith<CQV485Device>(HubRecord(kCamLilin, 3), &queue);
    device->StopTilt();
    EXPECT_EQ(Waiting(queue), (std::vector<std::string>{"03 50 00 00 00 05 /2S", "03 50 00 00 00 05 /512S"}));
    device->TiltDown(20);
    EXPECT_EQ(Waiting(queue), (std::vector<std::string>{"03 50 00 00 00 05 /512S", "03 50 04 14 14 05 /2"}));
}

TEST_F(QV485QueueTest, ClientPanThatStopsAndStartsAgainLeavesOneStopBeforeThePan)
{
    auto device = h.MakeWith<CQV485Device>(HubRecord(kCamSamsung, 3), &queue);
    device->MoveFrame(PTZ_RIGHT, 50, 0);
    device->StopFrame(PTZ_RIGHT);   // replaces the pan that never went out
    device->MoveFrame(PTZ_RIGHT, 50, 0);
    EXPECT_EQ(Waiting(queue), (std::vector<std::string>{"03 50 00 64 64 01 /256S", "03 50 01 32 32 01 /1"}));
}

TEST_F(QV485QueueTest, StopOfADiagonalKeepsBothAxisStopsAheadOfTheNextMovement)
{
    auto device = h.MakeWith<CQV485Device>(HubRecord(kCamKalatel, 9), &queue);
    device->MoveFrame(PTZ_UP | PTZ_RIGHT, 40, 30);
    // Both axes: the joint stop, then each axis's own; the pan stop replaces the joint one.
    device->StopFrame(0);
    const std::vector<std::string> stops{"09 50 00 64 64 04 /1S", "09 50 00 64 64 04 /256S", "09 50 00 00 00 04 /2S",
                                         "09 50 00 00 00 04 /512S"};
    EXPECT_EQ(Waiting(queue), stops);
    EXPECT_EQ(device->GetActiveBits(), 0);

    // A diagonal (mask 3) replaces no single-axis stop, nor do a pan and a tilt replace
    // the stop copies; the pan replaces the waiting diagonal, which holds its bit.
    device->MoveFrame(PTZ_UP | PTZ_RIGHT, 40, 30);
    EXPECT_EQ(Waiting(queue).size(), 5u);
    device->PanLeft(10);
    device->TiltUp(10);
    EXPECT_EQ(Waiting(queue), (std::vector<std::string>{"09 50 00 64 64 04 /256S", "09 50 00 00 00 04 /512S",
                                                        "09 50 02 0a 0a 04 /1", "09 50 03 0a 0a 04 /2"}));
}

TEST_F(QV485QueueTest, AnotherCameraOnTheHubReplacesNothingOfThisOne)
{
    auto first = h.MakeWith<CQV485Device>(HubRecord(kCamSamsung, 3), &queue);
    auto second = h.MakeWith<CQV485Device>(HubRecord(kCamYoko, 4), &queue);
    first->StopPan();
    first->GotoPreset(2);
    second->PanRight(20);
    second->GotoPreset(1);
    EXPECT_EQ(Waiting(queue), (std::vector<std::string>{"03 50 00 64 64 01 /1S", "03 50 00 64 64 01 /256S",
                                                        "03 51 26 02 01 /8", "04 50 01 14 14 02 /1",
                                                        "04 51 26 01 02 /8"}));
    // Presets of one camera replace each other; zoom replaces zoom.
    first->GotoPreset(7);
    first->ZoomIn(0);
    first->ZoomOut(0);
    EXPECT_EQ(Waiting(queue), (std::vector<std::string>{"03 50 00 64 64 01 /1S", "03 50 00 64 64 01 /256S",
                                                        "04 50 01 14 14 02 /1", "04 51 26 01 02 /8",
                                                        "03 51 26 07 01 /8", "03 50 11 32 32 01 /4"}));
}

TEST_F(QV485QueueTest, AutoPanRenewalDoesNotFloodTheQueue)
{
    auto device = h.MakeWith<CQV485PelcoDevice>(HubRecord(kCamPelcoD, 2), &queue);
    device->CommandFrame(CMD_AUTOPAN_START | (30 << 8));
    // One minute of the 50 ms sweep with nobody taking requests off the queue.
    for (int tick = 0; tick < 1200; ++tick) {
        h.clock.Advance(50);
        device->OnTick();
    }
    const std::vector<std::string> waiting = Waiting(queue);
    // The start and one renewal every 5 s.
    EXPECT_EQ(waiting.size(), 1u + 12u);
    for (const std::string& w : waiting)
        EXPECT_EQ(w, "02 51 27 00 06 /0");

    device->CommandFrame(CMD_AUTOPAN_STOP);
    for (int tick = 0; tick < 200; ++tick) {
        h.clock.Advance(50);
        device->OnTick();
    }
    const std::vector<std::string> after = Waiting(queue);
    ASSERT_EQ(after.size(), 14u);
    EXPECT_EQ(after.back(), "02 51 28 00 06 /0");
}

TEST(QV485Wire, HubPacketsGoOutFramedInOrder)
{
    PtySerialLine line;
    CQV485CommConnection& hub = line.StartHub();
    ASSERT_TRUE(line.WaitConnected(hub));
    DriverHarness h;
    CCamConfig record = DriverHarness::Record(kCamLilin, kConnQV485Comm);
    record.addr485 = 3;
    auto device = h.MakeWith<CQV485Device>(record, &hub);
    const std::string ack = "55 aa 01 00 00 40 bf";

    device->MoveFrame(PTZ_LEFT, 40, 0);
    EXPECT_EQ(NextFrame(line, 12), "aa 55 06 00 03 50 02 28 28 05 97 9f");
    ASSERT_TRUE(line.WriteHex(ack));

    // The pan stop and its copy: two identical frames. The worker sends the second only
    // after the first was acknowledged well (a failed exchange drops the queue).
    device->StopFrame(0);
    for (int copy = 0; copy < 2; ++copy) {
        EXPECT_EQ(NextFrame(line, 12), "aa 55 06 00 03 50 00 64 64 05 38 6b") << "copy " << copy;
        ASSERT_TRUE(line.WriteHex(ack));
    }
    device->GotoPreset(4);
    EXPECT_EQ(NextFrame(line, 11), "aa 55 05 00 03 51 26 04 05 f4 53");
    EXPECT_EQ(hub.GetStats().failedExchanges, 0) << hub.GetStats().lastFailure;
    EXPECT_EQ(hub.GetStats().opens, 1);
    ASSERT_TRUE(line.WriteHex(ack));
    EXPECT_EQ(device->GetStatusText(), "Connected");
}
