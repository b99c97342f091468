// The Bosch driver inside the real server: qvn2 frames over loopback TCP reach the SDK
// simulator through the driver's own worker.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/drivers/tests/kit/servertestbed.h"
#include "testsupport/waitfor.h"
#include "tools/boschsim/boschsim.h"

namespace {

TEST(BoschServer, MovementAndPresetFramesBecomeControllerCalls)
{
    BoschSimulator sim;
    ASSERT_EQ(sim.Register(), S_OK);
    ServerTestBed server;
    CCamConfig record;
    record.camType = kCamBosch;
    record.connection = kConnBosch;
    record.name = "Yard";
    record.addrINet = "127.0.0.1:8080";
    record.model = 2;
    ASSERT_TRUE(server.Start({record}));
    ASSERT_TRUE(WaitFor([&] { return server.devices.LockAt(0)->GetStatusText() == "Connected"; }));

    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nYard\n2\n30\n0\r"));   // right at 30
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("move").size() == 1; }));
    ASSERT_TRUE(client.Send("qvn2\nf2\nYard\n0\r"));
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("move").size() == 2; }));
    EXPECT_EQ(sim.CallsOf("move"), (std::vector<std::string>{"move 30 0 0 1", "move 0 0 0 1"}));
    EXPECT_EQ(sim.CallsOf("bind"), std::vector<std::string>{"bind VG4||0"});
}

}   // namespace
