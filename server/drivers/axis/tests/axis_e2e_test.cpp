// The Axis driver inside the real server: a qvn2 client on loopback TCP, the listener and
// its client workers, the device list with the real connection registry, the HTTP worker
// answering a Digest challenge of the loopback camera, and the reply thread carrying the
// camera's answer back to the driver.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"

namespace {

constexpr const char* kUser = "operator";
constexpr const char* kPassword = "s3cret-Pa55";
constexpr const char* kPositionTarget = "/axis-cgi/com/ptz.cgi?camera=2&query=position";

// The qvn2 client of the driver test kit (servertestbed.h).
using Client = Qvn2TestClient;

class AxisServer : public HttpServerTest {
protected:
    void SetUp() override
    {
        camera.SetAuth(HttpCamAuth::Digest, kUser, kPassword);
        camera.SetDefaultReply(HttpCamReply::Text(""));
        camera.Answer(kPositionTarget, HttpCamReply::Text("pan=-12.5\r\ntilt=-3.25\r\nzoom=1200\r\niris=5000\r\n"));
        CCamConfig record = HttpCameraRecord(kCamAxis, "Gate", camera.HostPort(), kUser, kPassword);
        record.comm = 2;
        ASSERT_TRUE(Start({record}));
    }
};

}   // namespace

TEST_F(AxisServer, PositionRequestComesBackAsOneReport)
{
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nGate\nT7\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n-12.500\n3.250\n1200.000\n1200\r");

    // Exactly one report: the next reply is the answer to the client's next frame.
    ASSERT_TRUE(client.Send("qvn2\nd\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");

    // The query reached the camera once, authorised by Digest, the credentials only in
    // the Authorization header.
    EXPECT_EQ(CameraTargets(), (std::vector<std::string>{kPositionTarget}));
    for (const HttpCamRequest& r : camera.Requests()) {
        EXPECT_EQ(r.target.find(kPassword), std::string::npos);
        if (r.authorized) {
            EXPECT_EQ(r.authScheme, "digest");
            EXPECT_EQ(r.method, "GET");
        }
    }
    EXPECT_EQ(server.devices.LockAt(0)->GetStatusText(), "Connected");
}

TEST_F(AxisServer, MovementAndItsDoubleStopReachTheCamera)
{
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nGate\n2\n30\n0\r"));   // right at 30
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 1; }));
    ASSERT_TRUE(client.Send("qvn2\nf2\nGate\n0\r"));
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 3; }));
    EXPECT_EQ(CameraTargets(), (std::vector<std::string>{
                                   "/axis-cgi/com/ptz.cgi?camera=2&continuouspantiltmove=30,0",
                                   "/axis-cgi/com/ptz.cgi?camera=2&continuouspantiltmove=0,0",
                                   "/axis-cgi/com/ptz.cgi?camera=2&continuouspantiltmove=0,0",
                               }));
}

TEST_F(AxisServer, AnAnswerTheDriverCannotReadReportsNothing)
{
    camera.ClearRoutes();
    camera.Answer(kPositionTarget, HttpCamReply::Text("tilt=-3.25\r\npan=-12.5\r\nzoom=1200\r\n"));
    Client client(server.Port());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nGate\nT8\r"));
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 1 && server.RepliesDelivered() == 1; }, 10000));
    ASSERT_TRUE(client.Send("qvn2\nd\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");
}
