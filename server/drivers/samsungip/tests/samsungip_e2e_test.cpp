// The Samsung network-camera drivers inside the real server: a qvn2 client on loopback
// TCP, the listener and its client workers, the device list with the real connection
// registry, the HTTP worker answering the loopback camera's Digest challenge, and the
// reply thread carrying the camera's answers back to the driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/net/socket.h"
#include "server/connections/replyhandover.h"
#include "server/connections/replythread.h"
#include "server/devices/devicelist.h"
#include "server/devices/devicereplytarget.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "server/protocol/socketthread.h"
#include "testsupport/scopedenv.h"
#include "testsupport/waitfor.h"
#include "tools/httpcam/httpcam.h"

namespace samsungipend {

constexpr const char* kSamsungIPUser = "admin";
constexpr const char* kSamsungIPPassword = "Ca-m3ra.pw";

// The qvn2 client of the driver test kit (servertestbed.h).
using SamsungIPClient = Qvn2TestClient;

const DriverTable& SamsungIPRealDrivers()
{
    static const DriverTable table = [] {
        DriverTable t;
        RegisterAllDrivers(t);
        return t;
    }();
    return table;
}

class SamsungIPServer : public ::testing::Test {
protected:
    void Start(int camType)
    {
        camera.SetAuth(HttpCamAuth::Digest, kSamsungIPUser, kSamsungIPPassword);
        camera.SetDefaultReply(HttpCamReply::Text(""));

        CCamConfig record;
        record.camType = camType;
        record.connection = kConnIPCamera;
        record.name = "Yard";
        record.addrINet = camera.HostPort();
        record.iNetUser = kSamsungIPUser;
        record.iNetPass = kSamsungIPPassword;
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
    CDeviceList devices{clock, "", SamsungIPRealDrivers()};
    DeviceReplyTarget target{devices};
    CReplyThread replies{target};
    std::unique_ptr<CSocketThread> listener;
};

}   // namespace samsungipend

using samsungipend::SamsungIPClient;
using samsungipend::SamsungIPServer;
using samsungipend::kSamsungIPPassword;

TEST_F(SamsungIPServer, FirstGenerationAsksCapabilitiesThenMovesAndReports)
{
    camera.Answer("/cgi-bin/about.cgi?msubmenu=capability&action=view",
                  HttpCamReply::Text("PanTilt.Speed=1,2,3,4,5,6\r\n"));
    camera.Answer("/cgi-bin/ptz.cgi?query=ptz", HttpCamReply::Text("pan:12.5\r\ntilt:30\r\nzoom:2.5\r\n"));
    Start(kCamSamsungIP);
    SamsungIPClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nYard\n2\n50\n0\r"));   // right at 50
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 2; }));
    EXPECT_EQ(CameraTargets(), (std::vector<std::string>{"/cgi-bin/about.cgi?msubmenu=capability&action=view",
                                                          "/cgi-bin/ptz.cgi?mode=ptz&move=right&speed=3"}));
    ASSERT_TRUE(WaitFor([&] { return replies.Delivered() == 1; }));

    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nYard\nT7\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n12.500\n30.000\n2.500\n2\r");
    // The camera has answered: the next five commands come without the capability query.
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(client.Send("qvn2\nc\nYard\n32\r"));   // menu on
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 8; }));
    for (const HttpCamRequest& r : camera.Requests())
        EXPECT_EQ(r.target.find(kSamsungIPPassword), std::string::npos);
    const auto targets = CameraTargets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/cgi-bin/about.cgi?msubmenu=capability&action=view"), 1);
}

TEST_F(SamsungIPServer, SecondGenerationCentresOnThePointFromTheAnswer)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    camera.Answer("/stw-cgi/ptzcontrol.cgi?msubmenu=query&action=view&Query=Pan,Tilt,Zoom",
                  HttpCamReply::Text("Pan=370.5\r\nTilt=95\r\nZoom=0\r\n"));
    Start(kCamSamsungIP2);
    SamsungIPClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\npoint\nYard\n50\n50\r"));
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 2; }, 10000));
    EXPECT_EQ(CameraTargets().at(1),
              "/stw-cgi/ptzcontrol.cgi?msubmenu=absolute&action=control&Pan=10.50&Tilt=90.00&Zoom=1.00");
}
