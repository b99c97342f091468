// A client writing requests of mask 0 (each must go out: here menu keys of a Pelco D
// dome, as a hostile client might send them without end) far faster than its line carries
// them, through the real server: the line drops none, and past the memory bound of what a
// dome keeps (here made small) the client's reading pauses until the line has room.
// Another client is served meanwhile; the paused client reads on as the line drains, and
// every frame reaches the dome. Fewer requests, within the bound, pause nothing.

#include <gtest/gtest.h>

#include <string>

#include "server/connections/commconnections.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/pelco/pelcodevicebase.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"

namespace recordingbound {

// Menu on, menu off, by turns: one frame of mask 0 each.
std::string Step(int i)
{
    return "qvn2\nc\nRec\n" + std::to_string(i % 2 == 0 ? CMD_MENU_ON : CMD_MENU_OFF) + "\r";
}

constexpr std::size_t kKeptBytes = 8 * 1024;

}   // namespace recordingbound

using RecordingBound = SerialServerTest;

TEST_F(RecordingBound, PastTheBoundTheWritersReadingPausesAndNothingIsDropped)
{
    ASSERT_TRUE(Start({SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "Rec", 1)}));
    auto* dome = dynamic_cast<PelcoDeviceBase*>(server.devices.LockAt(0).Get());
    ASSERT_NE(dome, nullptr);
    auto* comm = dynamic_cast<CCommThread*>(dome->Connection());
    ASSERT_NE(comm, nullptr);
    comm->SetQueueCapForTesting(kTargetQueueCap, recordingbound::kKeptBytes);

    Qvn2TestClient writer(server.Port());
    Qvn2TestClient other(server.Port());
    ASSERT_TRUE(writer.Connected() && other.Connected());

    // Within the bound: twenty frames, and the writer's poll is answered at once.
    std::string small;
    for (int i = 0; i < 20; ++i)
        small += recordingbound::Step(i);
    ASSERT_TRUE(writer.Send(small + "qvn2\ng\r"));
    ASSERT_NE(writer.ReadReply(2000), "") << "paused within the bound";

    // Far past it, while the line stands still (its clock does not move).
    constexpr int kSteps = 400;
    std::string big;
    for (int i = 20; i < kSteps; ++i)
        big += recordingbound::Step(i);
    ASSERT_TRUE(writer.Send(big + "qvn2\ng\r"));
    std::size_t waiting = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::size_t now = comm->PeekQueue().size();
        const bool still = now == waiting && now > 0;
        waiting = now;
        return still;
    }));
    EXPECT_LT(waiting, kSteps - 1u) << "the writer's reading never paused";
    EXPECT_EQ(writer.ReadReply(300), "") << "the paused writer's poll was answered";
    ASSERT_TRUE(other.Send("qvn2\ng\r"));
    EXPECT_NE(other.ReadReply(2000), "") << "another client waited for the writer's line";

    // The line drains: the writer reads on, and every frame reaches the dome.
    bool answered = false;
    for (int frame = 0; frame < kSteps; ++frame) {
        ASSERT_EQ(NextDomeFrame(7).size(), 20u) << "frame " << frame << " never reached the line";
        if (!answered)
            answered = !writer.ReadReply(1).empty();
    }
    EXPECT_TRUE(answered || !writer.ReadReply(2000).empty());
    const CommStats stats = comm->GetStats();
    EXPECT_EQ(stats.overflowDropped, 0);
    EXPECT_EQ(stats.droppedRequests, 0);
    EXPECT_TRUE(comm->PeekQueue().empty());
}
