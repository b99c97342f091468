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

#include "platform/base/clock.h"
#include "platform/net/socket.h"
#include "server/connections/replyhandover.h"
#include "server/connections/replythread.h"
#include "server/devices/devicereplytarget.h"
#include "server/devices/devicelist.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "server/protocol/socketthread.h"
#include "testsupport/waitfor.h"
#include "tools/httpcam/httpcam.h"

namespace {

constexpr const char* kUser = "operator";
constexpr const char* kPassword = "s3cret-Pa55";
constexpr const char* kPositionTarget = "/axis-cgi/com/ptz.cgi?camera=2&query=position";

// The qvn2 client of the driver test kit (servertestbed.h).
using Client = Qvn2TestClient;

const DriverTable& RealDrivers()
{
    static const DriverTable table = [] {
        DriverTable t;
        RegisterAllDrivers(t);
        return t;
    }();
    return table;
}

class AxisServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera.SetAuth(HttpCamAuth::Digest, kUser, kPassword);
        camera.SetDefaultReply(HttpCamReply::Text(""));
        camera.Answer(kPositionTarget, HttpCamReply::Text("pan=-12.5\r\ntilt=-3.25\r\nzoom=1200\r\niris=5000\r\n"));

        CCamConfig record;
        record.camType = kCamAxis;
        record.connection = kConnIPCamera;
        record.name = "Gate";
        record.comm = 2;
        record.addrINet = camera.HostPort();
        record.iNetUser = kUser;
        record.iNetPass = kPassword;
        devices.Build({record});
        ASSERT_EQ(devices.GetCount(), 1u);

        ASSERT_TRUE(replies.Start());
        {
            ScopedLock hold(ReplyLock());
            SetReplySink(&replies);
        }
        const ServerIdentity identity{"{11111111-2222-3333-4444-555555555555}", "TESTHOST"};
        listener = std::make_unique<CSocketThread>(std::vector<CInterfaceConfig>{{"127.0.0.1", 0}}, devices, identity);
        devices.SetPositionSink(listener.get());
        ASSERT_TRUE(listener->Start());
        ASSERT_TRUE(WaitFor([&] { return listener->ListeningPorts().size() == 1; }));
    }

    void TearDown() override
    {
        // The main dialog's order: the listener, then the reply thread, then the list.
        devices.SetPositionSink(nullptr);
        listener.reset();
        {
            ScopedLock hold(ReplyLock());
            SetReplySink(nullptr);
            replies.Stop(kThreadWaitForever);
        }
        devices.Clear();
        camera.Stop();
    }

    std::vector<std::string> CameraTargets() const
    {
        std::vector<std::string> out;
        for (const HttpCamRequest& r : camera.Requests())
            if (r.authorized)
                out.push_back(r.target);
        return out;
    }

    HttpCamResponder camera;
    ManualClock clock;
    CDeviceList devices{clock, "", RealDrivers()};
    DeviceReplyTarget target{devices};
    CReplyThread replies{target};
    std::unique_ptr<CSocketThread> listener;
};

}   // namespace

TEST_F(AxisServer, PositionRequestComesBackAsOneReport)
{
    Client client(listener->ListeningPorts().at(0));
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
    EXPECT_EQ(devices.LockAt(0)->GetStatusText(), "Connected");
}

TEST_F(AxisServer, MovementAndItsDoubleStopReachTheCamera)
{
    Client client(listener->ListeningPorts().at(0));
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
    Client client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nGate\nT8\r"));
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 1 && replies.Delivered() == 1; }, 10000));
    ASSERT_TRUE(client.Send("qvn2\nd\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");
}
