// The Pelco IP driver inside the real server: a qvn2 frame over loopback TCP becomes a
// SOAP POST at the loopback camera, with its action header and Basic credentials.

#include <gtest/gtest.h>

#include <string>

#include "server/drivers/tests/kit/servertestbed.h"
#include "testsupport/waitfor.h"
#include "tools/httpcam/httpcam.h"

namespace {

TEST(PelcoIPServer, AMoveFrameBecomesASoapPost)
{
    HttpCamResponder camera;
    camera.SetAuth(HttpCamAuth::Basic, "admin", "pa ss");
    camera.SetDefaultReply(HttpCamReply::Text("<ok/>", 200, "text/xml"));

    ServerTestBed server;
    CCamConfig record;
    record.camType = kCamPelcoIP;
    record.connection = kConnIPCamera;
    record.name = "Lobby";
    record.addrINet = camera.HostPort();
    record.iNetUser = "admin";
    record.iNetPass = "pa ss";
    ASSERT_TRUE(server.Start({record}));

    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nLobby\n2\n50\n0\r"));   // right at 50
    ASSERT_TRUE(camera.WaitForRequests(1));
    const HttpCamRequest request = camera.Requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/control/PositioningControl-1");
    EXPECT_TRUE(request.authorized);
    EXPECT_EQ(request.authScheme, "basic");
    EXPECT_EQ(request.Header("soapaction"), "\"urn:schemas-pelco-com:service:PositioningControl:1#SetVelocity\"");
    EXPECT_NE(request.body.find("<velocity><rotation><x>9600</x></rotation></velocity>"), std::string::npos);
}

}   // namespace
