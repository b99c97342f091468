// The RVI driver inside the real server: a qvn2 client on loopback TCP, the listener,
// the device list with the real connection registry, the HTTP worker talking to the
// loopback camera, and the reply thread carrying the status answer back to the driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"

namespace rvie2e {


// The qvn2 client of the driver test kit (servertestbed.h).
using Client = Qvn2TestClient;

class RviServer : public HttpServerTest {
protected:
    void SetUp() override
    {
        camera.SetDefaultReply(HttpCamReply::Text(""));
        // The second spelling of the key for the pan, the first for the others.
        camera.Answer("/cgi-bin/ptz.cgi?action=getStatus",
                      HttpCamReply::Text("status.Postion[0]=12.5\r\nstatus.Position[1]=30\r\n"
                                         "status.Position[2]=1\r\n"));
        ASSERT_TRUE(Start({HttpCameraRecord(kCamRVI, "Rv", camera.HostPort(), "", "")}));
    }
};

}   // namespace rvie2e

using namespace rvie2e;

TEST_F(RviServer, PositionRequestComesBackAsOneReport)
{
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nRv\nT7\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n12.500\n30.000\n1.000\n1\r");
    const std::vector<HttpCamRequest> requests = camera.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, "/cgi-bin/ptz.cgi");
    EXPECT_EQ(requests[0].query, "action=getStatus");
}

TEST_F(RviServer, PanRightReachesTheCamera)
{
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nRv\n2\n100\n0\r"));   // right at 100
    ASSERT_TRUE(camera.WaitForRequests(1));
    const std::vector<HttpCamRequest> requests = camera.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, "action=start&channel=0&code=Right&arg1=0&arg2=8&arg3=0");
}
