// The CBC GANZ-PT driver inside the real server and the real address search line: a qvn2
// client on loopback TCP, the listener and its client workers, the device list with the
// real COM-port worker on a pseudo-terminal where the test plays the dome, and the reply
// thread (or the search's own reply path) carrying the dome's answers back.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/devices/driverfactory.h"
#include "server/drivers/cbc/cbcptdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "server/drivers/tests/kit/presetburst.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "server/options/driverprobeline.h"

namespace {

// The qvn2 client of the driver test kit (servertestbed.h).
using CbcClient = Qvn2TestClient;

class CbcServer : public SerialServerTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start(kCamCBCPt)); }

    // The next frame on the wire, after letting the worker's pacing pass.
    std::string NextFrame()
    {
        AllowNextFrame();
        return line.ReadHex(6);
    }
};


TEST_F(CbcServer, PositionRequestReadsTheDomeAndReportsToTheClient)
{
    CbcClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nDome\nT7\r"));

    // Pan 180, tilt 45, zoom 5 units (factor 1); the pan is read until it agrees.
    EXPECT_EQ(NextFrame(), "01 00 09 00 00 08");
    ASSERT_TRUE(line.WriteHex("01 00 09 21 03 2a"));
    EXPECT_EQ(NextFrame(), "01 00 0a 01 00 0a");
    ASSERT_TRUE(line.WriteHex("01 00 0a 01 c2 c8"));
    EXPECT_EQ(NextFrame(), "01 00 20 01 00 20");
    ASSERT_TRUE(line.WriteHex("01 00 20 05 00 24"));
    EXPECT_EQ(NextFrame(), "01 00 09 00 00 08");
    ASSERT_TRUE(line.WriteHex("01 00 09 21 03 2a"));

    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n180.000\n45.000\n1.000\n5\r");
    ASSERT_TRUE(client.Send("qvn2\nd\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");
}

TEST_F(CbcServer, MovementFrameReachesTheLine)
{
    CbcClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n100\n0\r"));   // right at 100
    EXPECT_EQ(NextFrame(), "01 00 18 00 0f 16");
    ASSERT_TRUE(client.Send("qvn2\nf2\nDome\n0\r"));
    EXPECT_EQ(NextFrame(), "01 00 13 00 00 12");
}

// "Go to 4, store 5, go to 6" in one client write, the line busy with the first: the
// store reaches the dome, and the go-to 6 after it.
TEST(CbcPtOverSerial, APresetStoredInABurstReachesTheDomeBeforeTheNextGoTo)
{
    const PresetBurstResult r = RunSerialPresetBurst(kCamCBCPt);
    ASSERT_EQ(r.expected.size(), 3u);
    EXPECT_EQ(r.expected[1], "01 00 1d 00 05 19");
    EXPECT_EQ(r.onLine, r.expected);
}

// The address search probes through a line of its own while the server's reply thread is
// down: the answer comes back through the search's reply path within the half second.
TEST(CbcProbe, TheAddressSearchFindsADomeThatAnswers)
{
    PtySerialLine line{5};
    DriverProbeLine probe(&AllRegisteredDrivers(), "", line.Clock());
    ASSERT_TRUE(probe.CreateDriver(SerialCameraRecord(kCamCBCPt, line.ComNumber())));
    ASSERT_TRUE(WaitFor([&] { return probe.LineReady(); }));
    ASSERT_TRUE(probe.CanProbeAddress());

    auto answered = std::async(std::launch::async, [&] { return probe.ProbeAddress(); });
    line.AllowNextFrame();
    EXPECT_EQ(line.ReadHex(6), "01 00 09 00 00 08");
    ASSERT_TRUE(line.WriteHex("01 00 09 21 03 2a"));
    EXPECT_TRUE(answered.get());
    // The search's reply path counts an answer after handing it on.
    EXPECT_TRUE(WaitFor([&] { return probe.AnswersDelivered() == 1u; }));

    // Silence: the probe gives up once half a second has passed on the clock.
    auto silent = std::async(std::launch::async, [&] { return probe.ProbeAddress(); });
    line.AllowNextFrame();
    EXPECT_EQ(line.ReadHex(6), "01 00 09 00 00 08");
    // The probe takes its deadline after its send returns, which may be after the frame
    // reached the line: the clock moves on until the probe has given up.
    while (silent.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        line.Clock().Advance(kCbcProbeWaitMs);
    EXPECT_FALSE(silent.get());
    probe.Release(0);
}

}   // namespace
