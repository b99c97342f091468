// The LG IP driver inside the real server: a qvn2 client on loopback TCP, the listener,
// the device list with the real connection registry, and the HTTP worker carrying the
// driver's requests with their authorization header to the loopback camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/base64.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "server/drivers/tests/kit/presetburst.h"
#include "testsupport/waitfor.h"

namespace lgipe2e {

constexpr const char* kLgUser = "admin";
constexpr const char* kLgPassword = "pa:ss";

// The qvn2 client of the driver test kit (servertestbed.h).
using Client = Qvn2TestClient;

class LgServer : public HttpServerTest {
protected:
    void SetUp() override
    {
        camera.SetDefaultReply(HttpCamReply::Text(""));
        CCamConfig record = HttpCameraRecord(kCamLGIP, "Lg", camera.HostPort(), kLgUser, kLgPassword);
        record.comm = 2;
        ASSERT_TRUE(Start({record}));
    }
};

}   // namespace lgipe2e

using namespace lgipe2e;

TEST_F(LgServer, PanAndStopReachTheCameraWithTheBasicHeader)
{
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nLg\n8\n50\n0\r"));   // left at 50
    ASSERT_TRUE(camera.WaitForRequests(1));
    ASSERT_TRUE(client.Send("qvn2\nf2\nLg\n0\r"));
    ASSERT_TRUE(camera.WaitForRequests(2));
    const std::vector<HttpCamRequest> requests = camera.Requests();
    ASSERT_GE(requests.size(), 2u);
    const char* const expected[] = {
        "ControlPTZ&channel=2&Parameter_T=panspeed:50/pan:left",
        "ControlPTZ&channel=2&Parameter_T=move:stop",
    };
    const std::string basic = "Basic " + EncodeBase64(std::string(kLgUser) + ":" + kLgPassword, Base64Padding::Pad);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].method, "GET") << i;
        EXPECT_EQ(requests[i].path, "/httpapi") << i;
        EXPECT_EQ(requests[i].query, expected[i]) << i;
        EXPECT_EQ(requests[i].Header("Authorization"), basic) << i;
    }
}

// "Go to 4, store 5, go to 6" in one client write while the camera is slow with the first:
// the store reaches the camera, and the go-to 6 after it.
TEST_F(LgServer, APresetStoredInABurstReachesTheCameraBeforeTheNextGoTo)
{
    HttpCamResponder::Knobs knobs = camera.GetKnobs();
    knobs.replyDelayMs = 300;   // the worker is busy with the first request
    camera.SetKnobs(knobs);
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(PresetBurstFrames("Lg")));
    ASSERT_TRUE(camera.WaitForRequests(3));
    std::vector<std::string> queries;
    for (const HttpCamRequest& r : camera.Requests())
        queries.push_back(r.query);
    EXPECT_EQ(queries, (std::vector<std::string>{
                           "GotoPreset&channel=2&alias=4",
                           "AddPreset&channel=2&alias=5&sequence=5&presetSpeed=7&parkTime=0",
                           "GotoPreset&channel=2&alias=6",
                       }));
}
