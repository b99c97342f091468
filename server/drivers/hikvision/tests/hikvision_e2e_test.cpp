// The Hikvision driver inside the real server: a qvn2 client on loopback TCP, the
// listener and its client workers, the device list with the factory's placeholder
// connection dropped, and the driver's own worker calling the SDK simulator.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/drivers/tests/kit/servertestbed.h"
#include "testsupport/waitfor.h"
#include "tools/hikvisionsim/hikvisionsim.h"

namespace {

class HikvisionServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // pan 123.4, tilt 45.0, zoom 2.5
        HikvisionSimulator::Knobs knobs = sim.GetKnobs();
        knobs.position = {0, 0, 0x34, 0x12, 0x50, 0x04, 0x25, 0x00};
        sim.SetKnobs(knobs);
        sim.Install();

        CCamConfig record;
        record.camType = kCamHikvision;
        record.connection = kConnHikvision;
        record.name = "Dome";
        record.comm = 1;
        record.addrINet = "127.0.0.1:8001";
        record.iNetUser = "admin";
        record.iNetPass = "12345";
        ASSERT_TRUE(server.Start({record}));
        ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("login").size() == 1; }));
    }

    HikvisionSimulator sim;
    ServerTestBed server;
};

TEST_F(HikvisionServer, MovementFramesBecomeSdkCalls)
{
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n30\n0\r"));   // right at 30
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("ptz").size() == 1; }));
    ASSERT_TRUE(client.Send("qvn2\nf2\nDome\n0\r"));
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("ptz").size() == 2; }));
    EXPECT_EQ(sim.CallsOf("ptz"), (std::vector<std::string>{"ptz 0 1 24 0 2", "ptz 0 1 23 1 0"}));
    EXPECT_TRUE(WaitFor([&] { return server.devices.LockAt(0)->GetStatusText() == "Connected"; }));
}

TEST_F(HikvisionServer, PositionRequestComesBackAsOneReport)
{
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nDome\nT7\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n123.400\n45.000\n2.500\n1\r");
    ASSERT_TRUE(client.Send("qvn2\nd\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");
    EXPECT_EQ(sim.CallsOf("get"), std::vector<std::string>{"get 0 293 1"});
}

}   // namespace
