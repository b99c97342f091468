// The ONVIF driver inside the real server: a qvn2 client on loopback TCP, the listener and
// its client workers, the device list with the real connection registry, the HTTP worker
// (with its 401 retry) and the reply thread, against the loopback SOAP camera that checks
// every password digest.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/drivers/onvif/onvifdevice.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"
#include "tools/soapcam/soapcam.h"

namespace {

constexpr const char* kOnvifE2eUser = "ad&m<in";
constexpr const char* kOnvifE2ePassword = "s3cret-Pa55";

// The qvn2 client of the driver test kit (servertestbed.h).
using OnvifClient = Qvn2TestClient;

}   // namespace

class OnvifServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera.SetHttpAuth(HttpCamAuth::Digest);
        ASSERT_TRUE(server.Start(
            {HttpCameraRecord(kCamOnvif, "Dome", camera.HostPort(), kOnvifE2eUser, kOnvifE2ePassword)}));
    }

    // The driver is ready once discovery's replies went through the reply thread.
    bool Ready()
    {
        auto device = server.devices.LockAt(0);
        auto* onvif = dynamic_cast<COnvifDevice*>(&*device);
        return onvif != nullptr && !onvif->GetProfileToken().empty() && !onvif->GetPtzPath().empty() &&
               !onvif->GetMediaPath().empty();
    }

    // Discovery through a first frame, which the busy driver drops.
    void Discover(OnvifClient& client)
    {
        ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n30\n0\r"));
        ASSERT_TRUE(WaitFor([&] { return Ready(); }, 10000));
    }

    SoapCamResponder camera{kOnvifE2eUser, kOnvifE2ePassword};
    ServerTestBed server;
};


TEST_F(OnvifServer, DiscoveryThenMovementAndStopReachTheCamera)
{
    OnvifClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    Discover(client);
    // The first frame only started discovery; the camera answered from its recorded
    // replies, whose service addresses name its own host with other prefixes.
    ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n30\n0\r"));   // right at 30
    const auto last = [&] {
        const std::vector<std::string> operations = camera.Operations();
        return operations.empty() ? std::string() : operations.back();
    };
    ASSERT_TRUE(WaitFor([&] { return last() == "ContinuousMove"; }, 10000)) << testing::PrintToString(camera.Operations());
    ASSERT_TRUE(client.Send("qvn2\nf2\nDome\n0\r"));
    ASSERT_TRUE(WaitFor([&] { return last() == "Stop"; }, 10000)) << testing::PrintToString(camera.Operations());
    const std::vector<SoapCamCall> calls = camera.Calls();
    std::vector<std::string> seen;
    for (const SoapCamCall& call : calls) {
        seen.push_back(call.path + " " + call.operation);
        // Every digest matched, and the user name arrived as configured, & and < included.
        EXPECT_TRUE(call.digestValid) << call.operation;
        EXPECT_EQ(call.username, kOnvifE2eUser);
        EXPECT_EQ(call.action.substr(call.action.rfind('/') + 1), call.operation);
    }
    // Capabilities and services each ask for the profiles; the second GetProfiles replaces
    // the first while it still waits.
    ASSERT_GE(seen.size(), 5u);
    ASSERT_LE(seen.size(), 6u);
    EXPECT_EQ(seen[0], "/onvif/device_service GetCapabilities");
    EXPECT_EQ(seen[1], "/onvif/device_service GetServices");
    EXPECT_EQ(seen[2], "/onvif/media_service GetProfiles");
    EXPECT_EQ(seen[seen.size() - 2], "/onvif/ptz_service ContinuousMove");
    EXPECT_EQ(seen.back(), "/onvif/ptz_service Stop");
    EXPECT_NE(calls[calls.size() - 2].body.find("<PanTilt x=\"0.300\" y=\"0.000\""), std::string::npos);
    // The HTTP worker answered the camera's challenge: the password never travels in clear.
    const std::vector<HttpCamRequest> http = camera.Http().Requests();
    EXPECT_TRUE(std::any_of(http.begin(), http.end(), [](const HttpCamRequest& r) { return !r.authorized; }));
    for (const HttpCamRequest& r : http) {
        EXPECT_EQ(r.body.find(kOnvifE2ePassword), std::string::npos);
        if (r.authorized) {
            EXPECT_EQ(r.authScheme, "digest");
        }
    }
    EXPECT_EQ(server.devices.LockAt(0)->GetStatusText(), "Connected");
}

TEST_F(OnvifServer, PositionRequestComesBackAsOneReport)
{
    camera.SetPosition(0, 0, 0.2);
    OnvifClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    Discover(client);
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nDome\nT7\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n180.000\n45.000\n4.000\n1200\r");
    ASSERT_TRUE(client.Send("qvn2\nd\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");
}

TEST_F(OnvifServer, PresetIsFoundByItsNameInTheCamera)
{
    camera.SetPresets({{"Home", "tok-home"}, {"veyra_5", "tok-five"}});
    OnvifClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    Discover(client);
    server.devices.LockAt(0)->GotoPreset(5);
    ASSERT_TRUE(WaitFor([&] { return camera.GotoTokens().size() == 1; }, 10000));
    server.devices.LockAt(0)->GotoPreset(1);   // no such name: the first preset
    ASSERT_TRUE(WaitFor([&] { return camera.GotoTokens().size() == 2; }, 10000));
    EXPECT_EQ(camera.GotoTokens(), (std::vector<std::string>{"tok-five", "tok-home"}));
}

TEST_F(OnvifServer, AWrongPasswordIsRefusedByTheCamera)
{
    std::string username, operation;
    // A digest made with another password does not pass the camera's check.
    const std::string body =
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header><Security "
        "xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
        "<UsernameToken><Username>operator</Username><Password Type=\"x#PasswordDigest\">"
        "aH6Jbhs8vGxALZeM8SRC0V6Nkak=</Password><Nonce>AQIDBAUGBwgJCgsMDQ4PEBESExQVFg==</Nonce>"
        "<Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
        "2024-03-01T12:34:56.000Z</Created></UsernameToken></Security></s:Header><s:Body><Stop/></s:Body>"
        "</s:Envelope>";
    EXPECT_TRUE(SoapCamResponder::CheckDigest(body, "operator", "s3cret", username, operation));
    EXPECT_EQ(operation, "Stop");
    EXPECT_FALSE(SoapCamResponder::CheckDigest(body, "operator", "s3cret!", username, operation));
    EXPECT_FALSE(SoapCamResponder::CheckDigest(body, "operator2", "s3cret", username, operation));
}

TEST_F(OnvifServer, FaultsAndHostileAddressesLeaveTheDriverUndiscovered)
{
    // The camera faults on capabilities and names another host with no path in its
    // services: nothing is learned and nothing goes anywhere else.
    camera.SetFault("GetCapabilities");
    camera.SetServiceHost("evil.example");
    camera.SetReply("GetServices", 200,
                    "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
                    "xmlns:t=\"http://www.onvif.org/ver10/device/wsdl\"><e:Body><t:GetServicesResponse>"
                    "<t:Service><t:Namespace>http://www.onvif.org/ver20/ptz/wsdl</t:Namespace>"
                    "<t:XAddr>evil.example/onvif</t:XAddr></t:Service>"
                    "<t:Service><t:Namespace>http://www.onvif.org/ver10/media/wsdl</t:Namespace>"
                    "<t:XAddr>evil.example/media</t:XAddr></t:Service>"
                    "</t:GetServicesResponse></e:Body></e:Envelope>");
    OnvifClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n30\n0\r"));
    ASSERT_TRUE(camera.WaitForCalls(2));
    ASSERT_TRUE(WaitFor([&] { return server.RepliesDelivered() >= 1; }, 10000));
    EXPECT_FALSE(Ready());
    for (const SoapCamCall& call : camera.Calls())
        EXPECT_EQ(call.path, "/onvif/device_service");
}
