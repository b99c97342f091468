// The LiLin drivers inside the real server: a qvn2 client on loopback TCP, the listener
// and its client workers, the device list with the real COM-port worker on a
// pseudo-terminal, the dome's answers read by that worker and carried by the reply thread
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

namespace lilinend {

// The qvn2 client of the driver test kit (servertestbed.h).
using LiLinClient = Qvn2TestClient;

const DriverTable& LiLinRealDrivers()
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
std::string NextLiLinFrame(PtySerialLine& line, std::size_t count)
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

class LiLinServer : public ::testing::Test {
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

    PtySerialLine line{6};
    CDeviceList devices{line.Clock(), "", LiLinRealDrivers()};
    DeviceReplyTarget target{devices};
    CReplyThread replies{target};
    std::unique_ptr<CSocketThread> listener;
};

}   // namespace lilinend

using lilinend::LiLinClient;
using lilinend::LiLinServer;
using lilinend::NextLiLinFrame;

TEST_F(LiLinServer, MovementAndStopReachTheDome)
{
    Start(kCamLilinVeyra);
    LiLinClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nDome\n2\n100\n0\r"));   // right at 100
    EXPECT_EQ(NextLiLinFrame(line, 3), "01 01 87");
    ASSERT_TRUE(client.Send("qvn2\nf2\nDome\n0\r"));
    EXPECT_EQ(NextLiLinFrame(line, 3), "01 00 ff");
}

TEST_F(LiLinServer, LiLin2PositionRequestIsAnsweredFromTheReadings)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    Start(kCamLiLinMLP2);
    LiLinClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nDome\nT7\r"));
    // Each query waits for its answer before the next goes out.
    EXPECT_EQ(NextLiLinFrame(line, 7), "e0 01 00 3b 31 00 6d");
    ASSERT_TRUE(line.WriteHex("e0 01 00 3b 1f 3f 9a"));   // 7999 units: the dome at 180
    EXPECT_EQ(NextLiLinFrame(line, 7), "e0 01 00 3b 32 00 6e");
    ASSERT_TRUE(line.WriteHex("e0 01 00 3b 14 e0 30"));   // 45 degrees down
    EXPECT_EQ(NextLiLinFrame(line, 7), "e0 01 00 3b 33 00 6f");
    ASSERT_TRUE(line.WriteHex("e0 01 00 3b 04 91 d1"));   // zoom factor 2
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n180.000\n45.000\n2.000\n1169\r");
}
