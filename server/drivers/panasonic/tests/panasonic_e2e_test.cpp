// The conventional Panasonic driver inside the real server: qvn2 clients on loopback TCP,
// the listener and its client workers, the device list with the real COM-port worker on
// a pseudo-terminal where the test plays the dome, and the reply thread carrying the
// dome's answers back to the driver.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/drivers/panasonic/panasonicmessages.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/tests/kit/e2eharness.h"

namespace {

// The qvn2 client of the driver test kit (servertestbed.h).
using PanaClient = Qvn2TestClient;

// A 36-byte answer with the four digits at 20, 21, 33 and 34, as hex for the line.
std::string PanaAnswerHex(const char* digits)
{
    std::string a(kPanasonicAnswerLength, '0');
    a[20] = digits[0];
    a[21] = digits[1];
    a[33] = digits[2];
    a[34] = digits[3];
    return ToHex(a);
}

class PanasonicServer : public SerialServerTest {
protected:
    void SetUp() override
    {
        CCamConfig r = SerialCameraRecord(kCamPanasonicOld, line.ComNumber());
        r.releaseTime = 0;   // no control lease: two clients may ask at once
        ASSERT_TRUE(Start({r}));
    }

    // The next message on the wire, after letting the worker's pacing pass.
    std::string NextMessage(const std::string& expected)
    {
        AllowNextFrame();
        return line.ReadHex(expected.size());
    }
};

const std::string kPanaPanQuery = "\x02" "AD01;RON:5\x03\x02GCF:20203A0:20203B0;RON:7\x03";
const std::string kPanaTiltQuery = "\x02" "AD01;RON:5\x03\x02GCF:20203C0:20203D0;RON:7\x03";
const std::string kPanaZoomQuery = "\x02" "AD01;RON:5\x03\x02GCF:2020490:20204A0;RON:7\x03";

// Two clients ask within 2 s: one reading sequence answers both.
TEST_F(PanasonicServer, PositionRequestsWithinASequenceAreAllReported)
{
    PanaClient first(server.Port());
    PanaClient second(server.Port());
    ASSERT_TRUE(first.Connected() && second.Connected());
    ASSERT_TRUE(first.Send("qvn2\nrcvesk\nDome\nA1\r"));
    EXPECT_EQ(NextMessage(kPanaPanQuery), ToHex(kPanaPanQuery));
    ASSERT_TRUE(second.Send("qvn2\nrcvesk\nDome\nB2\r"));
    ASSERT_TRUE(second.Send("qvn2\nd\r"));   // its request is in once the server answers this
    EXPECT_EQ(second.ReadReply(), "qvn2\nh\r");

    ASSERT_TRUE(line.WriteHex(PanaAnswerHex("1805")));
    EXPECT_EQ(NextMessage(kPanaTiltQuery), ToHex(kPanaTiltQuery));
    ASSERT_TRUE(line.WriteHex(PanaAnswerHex("0450")));
    EXPECT_EQ(NextMessage(kPanaZoomQuery), ToHex(kPanaZoomQuery));
    ASSERT_TRUE(line.WriteHex(PanaAnswerHex("0025")));

    EXPECT_EQ(first.ReadReply(), "qvn2\nrc\nA1\n180.500\n45.000\n2.500\n0\r");
    EXPECT_EQ(second.ReadReply(), "qvn2\nrc\nB2\n180.500\n45.000\n2.500\n0\r");
}

TEST_F(PanasonicServer, MovementMessageReachesTheLine)
{
    PanaClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n100\n0\r"));   // right at 100
    const std::string right = "\x02" "AD01;RON:7\x03\x02GCF:202136C:2022700\x03";
    EXPECT_EQ(NextMessage(right), ToHex(right));
}

}   // namespace
