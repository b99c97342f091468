// End to end over a pseudo-terminal: a device list built from a camera record on a COM
// port, the real COM-port worker, and the bytes that arrive on the camera's end.
#include <gtest/gtest.h>

#include "server/devices/devicelist.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "tools/hubsim/hubsim.h"

namespace {

std::size_t FrameLength(const char* hex)
{
    return FromHex(hex).size();
}

struct SerialCase {
    const char* name;
    int camType;
    const char* panRight50;
    const char* stop;
};

void PrintTo(const SerialCase& c, std::ostream* os)
{
    *os << c.name;
}

class PelcoOverSerial : public ::testing::TestWithParam<SerialCase> {
protected:
    PelcoOverSerial() { RegisterAllDrivers(table); }

    CCamConfig Dome(int connectionType, int com) const
    {
        CCamConfig r;
        r.camType = GetParam().camType;
        r.connection = connectionType;
        r.name = "Dome";
        r.comm = com;
        r.commSpeed = 9600;
        r.addr485 = 1;
        r.offTime = 300;
        return r;
    }

    bool Connected(CDeviceList& list)
    {
        return WaitFor([&] { return list.LockAt(0)->GetStatusText() == "Connected"; });
    }

    PtySerialLine line{3};
    DriverTable table;
};

TEST_P(PelcoOverSerial, MovementAndTheSweepsAutomaticStopReachTheLine)
{
    CDeviceList list(line.Clock(), "", table);
    list.Build({Dome(kConnRS485Comm, line.ComNumber())});
    ASSERT_EQ(list.GetCount(), 1u);
    ASSERT_TRUE(Connected(list));

    line.AllowNextFrame();
    list.FindDevice("Dome")->MoveFrame(PTZ_RIGHT, 50, 0);
    EXPECT_EQ(line.ReadHex(FrameLength(GetParam().panRight50)), NormalHex(GetParam().panRight50));

    // Exactly offTime without a movement frame: the camera keeps moving.
    line.Clock().Advance(300);
    list.OnTimer();
    EXPECT_EQ(list.LockAt(0)->GetActiveBits(), PTZ_RIGHT);

    // Past offTime the sweep stops it, and the stop goes out at once (the pacing has passed).
    line.Clock().Advance(1);
    list.OnTimer();
    EXPECT_EQ(list.LockAt(0)->GetActiveBits(), 0);
    EXPECT_EQ(line.ReadHex(FrameLength(GetParam().stop)), NormalHex(GetParam().stop));
    list.Clear();
}

TEST_P(PelcoOverSerial, BehindTheHubTheFrameFollowsAWrappedHeader)
{
    HubSimulator hub;
    line.MapPort(4, hub.DevicePath());
    CDeviceList list(line.Clock(), "", table);
    list.Build({Dome(kConnQV485Comm, 4)});
    ASSERT_EQ(list.GetCount(), 1u);
    ASSERT_TRUE(Connected(list));

    line.AllowNextFrame();
    list.FindDevice("Dome")->MoveFrame(PTZ_RIGHT, 50, 0);
    const auto n = static_cast<std::uint8_t>(FrameLength(GetParam().panRight50));
    // The hub records the header's packet first and its camera bytes as they follow.
    ASSERT_TRUE(WaitFor([&] {
        const auto packets = hub.Packets();
        return packets.size() == 1 && packets[0].cameraBytes.size() >= n;
    }));
    const HubSimulator::Packet packet = hub.Packets().at(0);
    EXPECT_TRUE(BytesAre(packet.payload, "ff 0d " + ToHex(std::vector<std::uint8_t>{n}) + " 00 00 00 00 00 00 00 03"));
    EXPECT_TRUE(BytesAre(packet.cameraBytes, GetParam().panRight50));
    list.Clear();
}

INSTANTIATE_TEST_SUITE_P(Pelco, PelcoOverSerial,
                         ::testing::Values(SerialCase{"PelcoD", kCamPelcoDVeyra, "ff 01 00 02 1f 00 22",
                                                      "ff 01 00 00 00 00 01"},
                                           SerialCase{"PelcoP", kCamPelcoPVeyra, "a0 00 00 02 1f 00 af 12",
                                                      "a0 00 00 00 00 00 af 0f"},
                                           SerialCase{"PelcoDDararo", kCamPelcoDDararo, "ff 01 00 02 1f 00 22",
                                                      "ff 01 00 00 00 00 01"}),
                         [](const ::testing::TestParamInfo<SerialCase>& param) {
                             return std::string(param.param.name);
                         });

}   // namespace
