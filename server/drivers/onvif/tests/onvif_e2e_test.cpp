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

#include "platform/base/clock.h"
#include "platform/net/socket.h"
#include "server/connections/replyhandover.h"
#include "server/connections/replythread.h"
#include "server/devices/devicelist.h"
#include "server/devices/devicereplytarget.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/onvif/onvifdevice.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "server/protocol/socketthread.h"
#include "testsupport/waitfor.h"
#include "tools/soapcam/soapcam.h"

namespace {

constexpr const char* kOnvifE2eUser = "ad&m<in";
constexpr const char* kOnvifE2ePassword = "s3cret-Pa55";

// The qvn2 client of the driver test kit (servertestbed.h).
using OnvifClient = Qvn2TestClient;

const DriverTable& OnvifRealDrivers()
{
    static const DriverTable table = [] {
        DriverTable t;
        RegisterAllDrivers(t);
        return t;
    }();
    return table;
}

}   // namespace

class OnvifServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera.SetHttpAuth(HttpCamAuth::Digest);
        CCamConfig record;
        record.camType = kCamOnvif;
        record.connection = kConnIPCamera;
        record.name = "Dome";
        record.addrINet = camera.HostPort();
        record.iNetUser = kOnvifE2eUser;
        record.iNetPass = kOnvifE2ePassword;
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
        camera.Http().Stop();
    }

    // The driver is ready once discovery's replies went through the reply thread.
    bool Ready()
    {
        auto device = devices.LockAt(0);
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
    ManualClock clock;
    CDeviceList devices{clock, "", OnvifRealDrivers()};
    DeviceReplyTarget target{devices};
    CReplyThread replies{target};
    std::unique_ptr<CSocketThread> listener;
};


TEST_F(OnvifServer, DiscoveryThenMovementAndStopReachTheCamera)
{
    OnvifClient client(listener->ListeningPorts().at(0));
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
    EXPECT_EQ(devices.LockAt(0)->GetStatusText(), "Connected");
}

TEST_F(OnvifServer, PositionRequestComesBackAsOneReport)
{
    camera.SetPosition(0, 0, 0.2);
    OnvifClient client(listener->ListeningPorts().at(0));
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
    OnvifClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    Discover(client);
    devices.LockAt(0)->GotoPreset(5);
    ASSERT_TRUE(WaitFor([&] { return camera.GotoTokens().size() == 1; }, 10000));
    devices.LockAt(0)->GotoPreset(1);   // no such name: the first preset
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
    OnvifClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n30\n0\r"));
    ASSERT_TRUE(camera.WaitForCalls(2));
    ASSERT_TRUE(WaitFor([&] { return replies.Delivered() >= 1; }, 10000));
    EXPECT_FALSE(Ready());
    for (const SoapCamCall& call : camera.Calls())
        EXPECT_EQ(call.path, "/onvif/device_service");
}
