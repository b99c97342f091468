// A held "store" key floods the line through the real server: 200 "store 5" for dome A in
// one client write, then a go-to for dome B on the same pseudo-terminal line from another
// client. The identical stores replace each other, so B's go-to waits behind at most two
// of A's frames, A's store still reaches the line, and nothing is dropped.
#include <gtest/gtest.h>

#include <string>

#include "server/connections/commconnections.h"
#include "server/drivers/pelco/pelcodevicebase.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"

namespace {

std::string FloodCommand(const std::string& name, int code, int arg)
{
    return "qvn2\nc\n" + name + "\n" + std::to_string(code + 256 * arg) + "\r";
}

constexpr int kFloodGotoPreset = 38;
constexpr int kFloodSetPreset = 49;

}   // namespace

using PelcoStoreFlood = SerialServerTest;

TEST_F(PelcoStoreFlood, AFloodOfStoresForOneDomeHoldsItsNeighbourTwoFramesAtMost)
{
    ASSERT_TRUE(Start({SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "A", 1),
                       SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "B", 2)}));
    auto* dome = dynamic_cast<PelcoDeviceBase*>(server.devices.LockAt(0).Get());
    ASSERT_NE(dome, nullptr);
    auto* comm = dynamic_cast<CCommThread*>(dome->Connection());
    ASSERT_NE(comm, nullptr);

    // The worker takes the first store and waits for its pacing on the server's clock, so
    // the other 199 all arrive while it waits.
    Qvn2TestClient a(server.Port());
    Qvn2TestClient b(server.Port());
    ASSERT_TRUE(a.Connected() && b.Connected());
    std::string flood;
    for (int i = 0; i < 200; ++i)
        flood += FloodCommand("A", kFloodSetPreset, 5);
    ASSERT_TRUE(a.Send(flood));
    ASSERT_TRUE(WaitFor([&] { return comm->GetStats().storesReplaced == 198; }, 10000))
        << comm->GetStats().storesReplaced << " stores replaced";
    ASSERT_TRUE(b.Send(FloodCommand("B", kFloodGotoPreset, 3)));
    ASSERT_TRUE(WaitFor([&] { return comm->PeekQueue().size() == 2; }));

    int framesOfA = 0;
    bool storeOfA = false;
    for (;;) {
        const std::string frame = NextDomeFrame(7);
        ASSERT_EQ(frame.size(), 20u) << "no frame reached the line";
        if (frame.substr(0, 5) == "ff 02") {
            EXPECT_EQ(frame, "ff 02 00 07 00 04 0d");   // B's go-to (the dome counts from 1)
            break;
        }
        ++framesOfA;
        storeOfA = storeOfA || frame == "ff 01 00 03 00 06 0a";
    }
    EXPECT_LE(framesOfA, 2);
    EXPECT_TRUE(storeOfA);
    const CommStats stats = comm->GetStats();
    EXPECT_EQ(stats.storesDropped, 0);
    EXPECT_EQ(stats.overflowDropped, 0);
    EXPECT_EQ(stats.droppedRequests, 0);
}
