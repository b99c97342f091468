// The HTTP CGI drivers inside the real server: a qvn2 client on loopback TCP, the
// listener, the device list with the real connection registry and its 50 ms sweep on the
// manual clock, the HTTP worker answering the loopback camera's Digest challenge, and the
// reply thread carrying the Brickcom camera's answer back to its driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"

namespace httpcgi_e2e_test {

constexpr const char* kUser = "operator";
constexpr const char* kPassword = "s3cret-Pa55";

class HttpCgiServer : public HttpServerTest {
protected:
    void SetUp() override
    {
        camera.SetAuth(HttpCamAuth::Digest, kUser, kPassword);
        camera.SetDefaultReply(HttpCamReply::Text(""));
    }

    // One camera named "Gate" of this type on the loopback camera, then the listener. The
    // automatic stop waits 60 s, so the sweep's own timeline shows without a client that
    // repeats its frames.
    void Serve(int camType, int connection = kConnIPCamera)
    {
        CCamConfig record = HttpCameraRecord(camType, "Gate", camera.HostPort(), kUser, kPassword);
        record.connection = connection;
        record.comm = 4;
        record.addr485 = 5;
        record.offTime = 60000;
        ASSERT_TRUE(Start({record}));
        client = std::make_unique<Qvn2TestClient>(server.Port());
        ASSERT_TRUE(client->Connected());
    }

    void TearDown() override { client.reset(); }

    // The authorised requests the camera received, as "METHOD target [body]".
    std::vector<std::string> Received() const
    {
        std::vector<std::string> out;
        for (const HttpCamRequest& r : camera.Requests())
            if (r.authorized)
                out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
        return out;
    }

    // Runs the server's sweep for `ms` of the manual clock in 50 ms steps.
    void Sweep(int ms)
    {
        for (int t = 0; t < ms; t += 50) {
            server.clock.Advance(50);
            server.devices.OnTimer();
        }
    }

    std::unique_ptr<Qvn2TestClient> client;
};

TEST_F(HttpCgiServer, DLinkHeldMoveIsRepeatedByTheSweepUntilTheStop)
{
    Serve(kCamDLink);
    ASSERT_TRUE(client->Send("qvn2\nn1\nGate\n2\n100\n0\r"));   // right at 100
    ASSERT_TRUE(WaitFor([&] { return Received().size() == 1; }));
    Sweep(550);
    ASSERT_TRUE(WaitFor([&] { return Received().size() == 2; }));
    ASSERT_TRUE(client->Send("qvn2\nf3\nGate\n0\r"));
    ASSERT_TRUE(WaitFor([&] { return server.devices.LockAt(0)->GetActiveBits() == 0; }));
    Sweep(2000);
    EXPECT_EQ(Received(), (std::vector<std::string>{"GET /cgi-bin/camctrl.cgi?move=right&speedpan=5",
                                                    "GET /cgi-bin/camctrl.cgi?move=right&speedpan=5"}));
    for (const HttpCamRequest& r : camera.Requests())
        EXPECT_EQ(r.target.find(kPassword), std::string::npos);
    EXPECT_EQ(server.devices.LockAt(0)->GetStatusText(), "Connected");
}

// 20 different presets stored in one client write, all waiting while the camera takes the
// first: each store is a delete and an add, which wait and go out as one unit, so every
// preset the client stored is on the camera, none deleted without its add.
TEST_F(HttpCgiServer, DLinkStoresOfTwoRequestsAllReachTheCameraWhole)
{
    Serve(kCamDLink);
    constexpr int kStores = 20;
    std::string frames;
    for (int n = 1; n <= kStores; ++n)
        frames += "qvn2\nc\nGate\n" + std::to_string(49 + 256 * n) + "\r";
    ASSERT_TRUE(client->Send(frames));
    ASSERT_TRUE(WaitFor([&] { return Received().size() == 2 * kStores; }, 20000)) << Received().size();
    const std::vector<std::string> got = Received();
    for (int n = 1; n <= kStores; ++n) {
        const std::string del = "GET /cgi-bin/admin/preset.cgi?delpos=preset" + std::to_string(n);
        const std::string add = "GET /cgi-bin/admin/preset.cgi?addpos=preset" + std::to_string(n);
        const auto at = std::find(got.begin(), got.end(), del);
        ASSERT_NE(at, got.end()) << "preset " << n << " was never stored";
        ASSERT_NE(at + 1, got.end());
        EXPECT_EQ(*(at + 1), add) << "preset " << n << " deleted without its add right after";
    }
}

TEST_F(HttpCgiServer, TrendnetStepArrivesAsAPost)
{
    Serve(kCamTRENDnet);
    ASSERT_TRUE(client->Send("qvn2\nn1\nGate\n8\n25\n0\r"));   // left at 25
    ASSERT_TRUE(WaitFor([&] { return Received().size() == 1; }));
    EXPECT_EQ(Received(),
              (std::vector<std::string>{"POST /PANTILTCONTROL.CGI PanSingleMoveDegree=2&PanTiltSingleMove=3"}));
}

TEST_F(HttpCgiServer, CbcIpServerTakesItsChannel)
{
    Serve(kCamCBCIP, kConnCBCIPServer);
    ASSERT_TRUE(client->Send("qvn2\nn1\nGate\n1\n0\n100\r"));   // up at 100
    ASSERT_TRUE(WaitFor([&] { return Received().size() == 1; }));
    Sweep(1000);
    ASSERT_TRUE(WaitFor([&] { return Received().size() == 2; }));
    EXPECT_EQ(Received().at(1), "GET /SetPTZ.cgi?CH=4&Dir=Up&PTZSpeed=9");
}

TEST_F(HttpCgiServer, BrickcomZoomStepsFromTheCamerasAnswer)
{
    camera.Answer("/cgi-bin/ptz.cgi?query=position", HttpCamReply::Text("pan=10\r\ntilt=20\r\nzoom=4500\r\n"));
    Serve(kCamBrickcom);
    ASSERT_TRUE(client->Send("qvn2\nn1\nGate\n64\n50\n0\r"));   // zoom in
    ASSERT_TRUE(WaitFor([&] { return Received().size() == 2; }, 10000));
    EXPECT_EQ(Received(), (std::vector<std::string>{"GET /cgi-bin/ptz.cgi?query=position",
                                                    "GET /cgi-bin/ptz.cgi?zoom=5500"}));
}

TEST_F(HttpCgiServer, EverFocusQueryReachesTheCameraAsItsCharacters)
{
    Serve(kCamEverFocusIP);
    ASSERT_TRUE(client->Send("qvn2\nn1\nGate\n2\n100\n0\r"));   // right at 100
    ASSERT_TRUE(WaitFor([&] { return Received().size() == 1; }));
    const std::vector<HttpCamRequest> requests = camera.Requests();
    const HttpCamRequest& last = requests.back();
    EXPECT_EQ(last.path, "/cgi-bin/cgiStream");
    // Pan right at the fastest speed for the camera at RS-485 address 5, as the raw
    // query arrived on the wire.
    EXPECT_EQ(last.query, "video=2&xml=<CMD>00080101<TEXT>0xFA:0x04:0x00:0x05:0xEF:0x00:0x72</TEXT></CMD>");
}

}   // namespace httpcgi_e2e_test
