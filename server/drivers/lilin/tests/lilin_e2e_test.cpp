// The LiLin drivers inside the real server: a qvn2 client on loopback TCP, the listener
// and its client workers, the device list with the real COM-port worker on a
// pseudo-terminal, the dome's answers read by that worker and carried by the reply thread
// back to the driver, and the report to the client. The test plays the dome on the
// terminal's other end.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/scopedenv.h"

namespace lilinend {

using LiLinServer = SerialServerTest;

}   // namespace lilinend

using lilinend::LiLinServer;

TEST_F(LiLinServer, MovementAndStopReachTheDome)
{
    ASSERT_TRUE(Start(kCamLilinVeyra));
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n100\n0\r"));   // right at 100
    EXPECT_EQ(NextDomeFrame(3), "01 01 87");
    ASSERT_TRUE(client.Send("qvn2\nf2\nDome\n0\r"));
    EXPECT_EQ(NextDomeFrame(3), "01 00 ff");
}

TEST_F(LiLinServer, LiLin2PositionRequestIsAnsweredFromTheReadings)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    ASSERT_TRUE(Start(kCamLiLinMLP2));
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nDome\nT7\r"));
    // Each query waits for its answer before the next goes out.
    EXPECT_EQ(NextDomeFrame(7), "e0 01 00 3b 31 00 6d");
    ASSERT_TRUE(line.WriteHex("e0 01 00 3b 1f 3f 9a"));   // 7999 units: the dome at 180
    EXPECT_EQ(NextDomeFrame(7), "e0 01 00 3b 32 00 6e");
    ASSERT_TRUE(line.WriteHex("e0 01 00 3b 14 e0 30"));   // 45 degrees down
    EXPECT_EQ(NextDomeFrame(7), "e0 01 00 3b 33 00 6f");
    ASSERT_TRUE(line.WriteHex("e0 01 00 3b 04 91 d1"));   // zoom factor 2
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n180.000\n45.000\n2.000\n1169\r");
}

// A template of three steps sent 100 ms apart while the line is busy: each step's go-to
// reaches the dome before its step, so the dome stands at the preset the step records.
TEST_F(LiLinServer, LiLin2TemplateStepsEachFollowTheirGoTo)
{
    ASSERT_TRUE(Start(kCamLiLinMLP2));
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    constexpr int kPatternStep = 108;
    for (const int preset : {3, 4, 5}) {
        const int arg = preset | (9 << 16);   // preset, speed 0, time 9
        ASSERT_TRUE(client.Send("qvn2\nc\nDome\n" + std::to_string(kPatternStep + 256 * arg) + "\r"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const int preset : {3, 4, 5}) {
        char go[32], step[32];
        std::snprintf(go, sizeof go, "e0 01 00 04 00 %02x", preset);
        std::snprintf(step, sizeof step, "e0 01 80 %02x 09 ff", preset);
        EXPECT_EQ(NextDomeFrame(7).substr(0, 17), go) << "preset " << preset;
        EXPECT_EQ(NextDomeFrame(7).substr(0, 17), step) << "preset " << preset;
    }
}
