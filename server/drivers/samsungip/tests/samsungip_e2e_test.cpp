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

#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/scopedenv.h"
#include "testsupport/waitfor.h"

namespace samsungipend {

constexpr const char* kSamsungIPUser = "admin";
constexpr const char* kSamsungIPPassword = "Ca-m3ra.pw";

class SamsungIPServer : public HttpServerTest {
protected:
    bool Start(int camType)
    {
        camera.SetAuth(HttpCamAuth::Digest, kSamsungIPUser, kSamsungIPPassword);
        camera.SetDefaultReply(HttpCamReply::Text(""));
        return HttpServerTest::Start(
            {HttpCameraRecord(camType, "Yard", camera.HostPort(), kSamsungIPUser, kSamsungIPPassword)});
    }
};

}   // namespace samsungipend

using samsungipend::SamsungIPServer;
using samsungipend::kSamsungIPPassword;

TEST_F(SamsungIPServer, FirstGenerationAsksCapabilitiesThenMovesAndReports)
{
    camera.Answer("/cgi-bin/about.cgi?msubmenu=capability&action=view",
                  HttpCamReply::Text("PanTilt.Speed=1,2,3,4,5,6\r\n"));
    camera.Answer("/cgi-bin/ptz.cgi?query=ptz", HttpCamReply::Text("pan:12.5\r\ntilt:30\r\nzoom:2.5\r\n"));
    ASSERT_TRUE(Start(kCamSamsungIP));
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nYard\n2\n50\n0\r"));   // right at 50
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 2; }));
    EXPECT_EQ(CameraTargets(), (std::vector<std::string>{"/cgi-bin/about.cgi?msubmenu=capability&action=view",
                                                          "/cgi-bin/ptz.cgi?mode=ptz&move=right&speed=3"}));
    ASSERT_TRUE(WaitFor([&] { return server.RepliesDelivered() == 1; }));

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
    ASSERT_TRUE(Start(kCamSamsungIP2));
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\npoint\nYard\n50\n50\r"));
    ASSERT_TRUE(WaitFor([&] { return CameraTargets().size() == 2; }, 10000));
    EXPECT_EQ(CameraTargets().at(1),
              "/stw-cgi/ptzcontrol.cgi?msubmenu=absolute&action=control&Pan=10.50&Tilt=90.00&Zoom=1.00");
}
