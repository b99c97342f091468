// The Samsung drivers inside the real server: a qvn2 client on loopback TCP, the listener
// and its client workers, the device list with the real COM-port worker on a
// pseudo-terminal, the dome's answer read by that worker and carried by the reply thread
// back to the driver, and the report to the client. The test plays the dome on the
// terminal's other end.

#include <gtest/gtest.h>

#include <string>

#include "server/drivers/samsung/samsungframes.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"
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

// Dome A answers after its exchange has timed out, while dome B's exchange reads the line:
// B's driver drops the answer of address 1 and the client asking for B never gets A's
// position; B's own answer to its next query is what it gets.
TEST_F(SamsungServer, ALateAnswerOfOneDomeIsNeverReportedAsItsNeighbours)
{
    ASSERT_TRUE(Start({SerialCameraRecord(kCamSamsungVeyra, line.ComNumber(), "A", 1),
                       SerialCameraRecord(kCamSamsungVeyra, line.ComNumber(), "B", 2)}));
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nA\nT1\r"));
    const std::string queryA = "a0 ff 01 50 ff ff ff ff b3";
    const std::string queryB = "a0 ff 02 50 ff ff ff ff b2";
    ASSERT_EQ(NextDomeFrame(9), queryA);
    ASSERT_TRUE(WaitFor([&] { return server.RepliesDelivered() == 1; })) << "A's exchange did not time out";

    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nB\nT2\r"));
    ASSERT_EQ(NextDomeFrame(9), queryB);
    // A's answer (pan 90, tilt 45), late, read by B's exchange.
    ASSERT_TRUE(line.WriteHex("a0 ff 01 50 38 4e 17 3a d8"));
    ASSERT_TRUE(WaitFor([&] { return server.RepliesDelivered() == 2; }));
    EXPECT_EQ(client.ReadReply(500), "") << "A's position was reported for B";

    // B's query is asked again 3 s later (A's too, once its back-off has passed): B answers
    // pan 180, tilt 45, zoom units 1850.
    const auto word = SamsungPositionBytes(900, 225, 1850);
    const SamsungFrame frameB = BuildSamsungFrame(2, 0x50, word[0], word[1], word[2], word[3]);
    const std::string answerB = ToHex(std::vector<std::uint8_t>(frameB.begin(), frameB.end()));
    server.clock.Advance(3000);
    server.devices.OnTimer();
    for (int frames = 0;; ++frames) {
        ASSERT_LT(frames, 3) << "B was not asked again";
        if (NextDomeFrame(9) == queryB)
            break;
    }
    ASSERT_TRUE(line.WriteHex(answerB));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT2\n180.000\n45.000\n2.000\n1850\r");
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
