// The Acumen driver inside the real server: qvn2 frames over loopback TCP, the HTTP worker
// answering the loopback camera's Digest challenge, and the reply thread carrying the
// position answer back as one report.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/drivers/tests/kit/servertestbed.h"
#include "testsupport/waitfor.h"
#include "tools/httpcam/httpcam.h"

namespace {

TEST(AcumenServer, MovesAndAPositionReportThroughTheServer)
{
    HttpCamResponder camera;
    camera.SetAuth(HttpCamAuth::Digest, "op", "pw:1");
    camera.SetDefaultReply(HttpCamReply::Text(""));
    camera.Answer("/control?camid=2&cmd=getallposdegree", HttpCamReply::Text("pan=-12.5\ntilt=3.25\nzoom=4\n"));

    ServerTestBed server;
    CCamConfig record;
    record.camType = kCamAcumen;
    record.connection = kConnIPCamera;
    record.name = "Gate";
    record.comm = 2;
    record.addrINet = camera.HostPort();
    record.iNetUser = "op";
    record.iNetPass = "pw:1";
    ASSERT_TRUE(server.Start({record}));

    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nGate\nT7\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n-12.500\n3.250\n4.000\n0\r");

    ASSERT_TRUE(client.Send("qvn2\nn1\nGate\n2\n100\n0\r"));   // right at 100
    auto authorized = [&] {
        std::vector<std::string> out;
        for (const HttpCamRequest& r : camera.Requests())
            if (r.authorized)
                out.push_back(r.target);
        return out;
    };
    ASSERT_TRUE(WaitFor([&] { return authorized().size() == 2; }));
    EXPECT_EQ(authorized(), (std::vector<std::string>{"/control?camid=2&cmd=getallposdegree",
                                                      "/control?camid=2&rpan=7"}));
    for (const HttpCamRequest& r : camera.Requests())
        EXPECT_EQ(r.target.find("pw"), std::string::npos);
}

}   // namespace
