// The Samsung drivers inside the real server: a qvn2 client on loopback TCP, the listener
// and its client workers, the device list with the real COM-port worker on a
// pseudo-terminal, the dome's answer read by that worker and carried by the reply thread
// back to the driver, and the report to the client. The test plays the dome on the
// terminal's other end.

#include <gtest/gtest.h>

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
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "server/protocol/socketthread.h"
#include "testsupport/scopedenv.h"

namespace {

// The qvn2 client of the driver test kit (servertestbed.h).
using SamsungClient = Qvn2TestClient;

const DriverTable& SamsungRealDrivers()
{
    static const DriverTable table = [] {
        DriverTable t;
        RegisterAllDrivers(t);
        return t;
    }();
    return table;
}

// The next `count` bytes the worker writes; the clock moves on in pacing steps until they
// are out.
std::string NextDomeFrame(PtySerialLine& line, std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        line.AllowNextFrame();
        const std::vector<std::uint8_t> more = line.Peer().ReadExactly(count - bytes.size(), 50);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return ToHex(bytes);
}

class SamsungServer : public ::testing::Test {
protected:
    void Start(int camType)
    {
        CCamConfig record;
        record.camType = camType;
        record.connection = kConnRS485Comm;
        record.name = "Dome";
        record.comm = line.ComNumber();
        record.commSpeed = 9600;
        record.addr485 = 1;
        devices.Build({record});
        ASSERT_EQ(devices.GetCount(), 1u);
        ASSERT_TRUE(WaitFor([&] { return devices.LockAt(0)->GetStatusText() == "Connected"; }));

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
    }

    PtySerialLine line{5};
    CDeviceList devices{line.Clock(), "", SamsungRealDrivers()};
    DeviceReplyTarget target{devices};
    CReplyThread replies{target};
    std::unique_ptr<CSocketThread> listener;
};


TEST_F(SamsungServer, PositionRequestIsAnsweredFromTheDomesReply)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    Start(kCamSamsungVeyra);
    SamsungClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nDome\nT7\r"));
    EXPECT_EQ(NextDomeFrame(line, 9), "a0 ff 01 50 ff ff ff ff b3");
    // Pan 90, tilt 45, zoom units 1850 (factor 2).
    ASSERT_TRUE(line.WriteHex("a0 ff 01 50 38 4e 17 3a d8"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n90.000\n45.000\n2.000\n1850\r");
}

TEST_F(SamsungServer, SamsungTMovesAndReportsInTwoSteps)
{
    Start(kCamSamsungT);
    SamsungClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n50\n0\r"));   // right at 50
    EXPECT_EQ(NextDomeFrame(line, 11), "a0 01 00 00 02 1f 00 00 00 af dd");

    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nDome\nT8\r"));
    EXPECT_EQ(NextDomeFrame(line, 11), "a0 01 00 e0 01 00 00 00 00 af 1d");
    ASSERT_TRUE(line.WriteHex("a0 01 00 e0 01 57 80 15 e0 af 51"));
    EXPECT_EQ(NextDomeFrame(line, 11), "a0 01 00 e0 02 00 00 00 00 af 1c");
    ASSERT_TRUE(line.WriteHex("a0 01 00 e0 02 02 40 00 00 af da"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT8\n180.004\n40.001\n2.000\n576\r");
}

}   // namespace
