// The Panasonic WV driver inside the real server: a qvn2 client on loopback TCP, the
// listener, the device list with the real connection registry, the HTTP worker answering
// the loopback camera's Digest challenge, and the reply thread carrying the position
// answer back to the driver.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"

namespace panasonicwve2e {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "wv-Pa55";

// The qvn2 client of the driver test kit (servertestbed.h).
using Client = Qvn2TestClient;

class PanasonicWVServer : public HttpServerTest {
protected:
    void SetUp() override
    {
        camera.SetAuth(HttpCamAuth::Digest, kUser, kPassword);
        camera.SetDefaultReply(HttpCamReply::Text(""));
        camera.AnswerPrefix("/cgi-bin/absget",
                            HttpCamReply::Text("<html><body>PAN=1805&TILT=450&ZOOM=30</body></html>"));
        ASSERT_TRUE(Start({HttpCameraRecord(kCamPanasonicWV, "Yard", camera.HostPort(), kUser, kPassword)}));
    }
};

}   // namespace panasonicwve2e

using namespace panasonicwve2e;

TEST_F(PanasonicWVServer, PositionRequestComesBackAsOneReport)
{
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nYard\nT7\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n180.500\n45.000\n3.000\n1\r");
    const std::vector<std::string> targets = CameraTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].rfind("/cgi-bin/absget?page=", 0), 0u) << targets[0];
    EXPECT_EQ(server.devices.LockAt(0)->GetStatusText(), "Connected");
}

TEST_F(PanasonicWVServer, MovementAndStopReachTheCamera)
{
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nYard\n2\n50\n0\r"));   // right at 50
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 1; }));
    ASSERT_TRUE(client.Send("qvn2\nf2\nYard\n0\r"));
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() >= 2; }));
    const std::vector<std::string> targets = CameraTargets();
    EXPECT_EQ(targets.front(), "/cgi-bin/directctrl?rpan=127");
    EXPECT_EQ(targets.at(1), "/cgi-bin/directctrl?rpan=0");
}
