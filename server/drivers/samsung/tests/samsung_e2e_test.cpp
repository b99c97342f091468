// The Samsung drivers inside the real server: a qvn2 client on loopback TCP, the listener
// and its client workers, the device list with the real COM-port worker on a
// pseudo-terminal, the dome's answer read by that worker and carried by the reply thread
// back to the driver, and the report to the client. The test plays the dome on the
// terminal's other end.

#include <gtest/gtest.h>

#include <string>

#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/scopedenv.h"

namespace {

using SamsungServer = SerialServerTest;

TEST_F(SamsungServer, PositionRequestIsAnsweredFromTheDomesReply)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    ASSERT_TRUE(Start(kCamSamsungVeyra));
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nDome\nT7\r"));
    EXPECT_EQ(NextDomeFrame(9), "a0 ff 01 50 ff ff ff ff b3");
    // Pan 90, tilt 45, zoom units 1850 (factor 2).
    ASSERT_TRUE(line.WriteHex("a0 ff 01 50 38 4e 17 3a d8"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n90.000\n45.000\n2.000\n1850\r");
}

TEST_F(SamsungServer, SamsungTMovesAndReportsInTwoSteps)
{
    ASSERT_TRUE(Start(kCamSamsungT));
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n50\n0\r"));   // right at 50
    EXPECT_EQ(NextDomeFrame(11), "a0 01 00 00 02 1f 00 00 00 af dd");

    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nDome\nT8\r"));
    EXPECT_EQ(NextDomeFrame(11), "a0 01 00 e0 01 00 00 00 00 af 1d");
    ASSERT_TRUE(line.WriteHex("a0 01 00 e0 01 57 80 15 e0 af 51"));
    EXPECT_EQ(NextDomeFrame(11), "a0 01 00 e0 02 00 00 00 00 af 1c");
    ASSERT_TRUE(line.WriteHex("a0 01 00 e0 02 02 40 00 00 af da"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT8\n180.004\n40.001\n2.000\n576\r");
}

}   // namespace
