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

namespace panasonicwve2e {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "wv-Pa55";

// The qvn2 client of the driver test kit (servertestbed.h).
using Client = Qvn2TestClient;

const DriverTable& WVRealDrivers()
{
    static const DriverTable table = [] {
        DriverTable t;
        RegisterAllDrivers(t);
        return t;
    }();
    return table;
}

class PanasonicWVServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera.SetAuth(HttpCamAuth::Digest, kUser, kPassword);
        camera.SetDefaultReply(HttpCamReply::Text(""));
        camera.AnswerPrefix("/cgi-bin/absget",
                            HttpCamReply::Text("<html><body>PAN=1805&TILT=450&ZOOM=30</body></html>"));

        CCamConfig record;
        record.camType = kCamPanasonicWV;
        record.connection = kConnIPCamera;
        record.name = "Yard";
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
    CDeviceList devices{clock, "", WVRealDrivers()};
    DeviceReplyTarget target{devices};
    CReplyThread replies{target};
    std::unique_ptr<CSocketThread> listener;
};

}   // namespace panasonicwve2e

using namespace panasonicwve2e;

TEST_F(PanasonicWVServer, PositionRequestComesBackAsOneReport)
{
    Client client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nYard\nT7\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n180.500\n45.000\n3.000\n1\r");
    const std::vector<std::string> targets = CameraTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].rfind("/cgi-bin/absget?page=", 0), 0u) << targets[0];
    EXPECT_EQ(devices.LockAt(0)->GetStatusText(), "Connected");
}

TEST_F(PanasonicWVServer, MovementAndStopReachTheCamera)
{
    Client client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nYard\n2\n50\n0\r"));   // right at 50
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 1; }));
    ASSERT_TRUE(client.Send("qvn2\nf2\nYard\n0\r"));
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() >= 2; }));
    const std::vector<std::string> targets = CameraTargets();
    EXPECT_EQ(targets.front(), "/cgi-bin/directctrl?rpan=127");
    EXPECT_EQ(targets.at(1), "/cgi-bin/directctrl?rpan=0");
}
