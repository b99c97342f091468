// The VC driver: its frames against a recording connection, the movement keep-alive on
// the manual clock, and a held movement through the device list to a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/devices/devicelist.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/vc/vcdevice.h"

namespace {

CCamConfig VcRecord()
{
    return DriverHarness::Record(kCamVC);
}


TEST(VcFrames, EveryOperationSendsItsFrame)
{
    // Opposite directions differ in the frame, but speeds do not show: the keep-alive tests get
    // the same pan and zoom bytes at other speeds. The mask is the kind the driver gives the
    // request, 0 for one-off commands.
    const struct {
        const char* name;
        std::function<void(CVCDevice&)> op;
        const char* frame;   // nullptr: nothing
        int mask;
    } cases[] = {
        {"PanLeft", [](CVCDevice& d) { d.PanLeft(10); }, "01 02 0f", kKindPan},
        {"PanRight", [](CVCDevice& d) { d.PanRight(90); }, "01 02 17", kKindPan},
        {"TiltUp", [](CVCDevice& d) { d.TiltUp(10); }, "01 02 1b", kKindTilt},
        {"TiltDown", [](CVCDevice& d) { d.TiltDown(10); }, "01 02 1d", kKindTilt},
        {"MenuOn", [](CVCDevice& d) { d.MenuOn(); }, "01 02 1e", 0},
        {"ZoomIn", [](CVCDevice& d) { d.ZoomIn(10); }, "01 01 00 86 00 00", kKindZoom},
        {"ZoomOut", [](CVCDevice& d) { d.ZoomOut(10); }, "01 01 00 06 00 00", kKindZoom},
        {"StopZoom", [](CVCDevice& d) { d.StopZoom(); }, "01 01 00 00 00 00", kKindZoom | kKindStop},
        {"AuxOff", [](CVCDevice& d) { d.AuxOff(); }, "01 01 00 00 00 00", 0},
        {"FocusFar", [](CVCDevice& d) { d.FocusFar(10); }, "01 01 00 00 06 00", kKindVcFocus},
        {"FocusNear", [](CVCDevice& d) { d.FocusNear(10); }, "01 01 00 00 86 00", kKindVcFocus},
        {"IrisOpen", [](CVCDevice& d) { d.IrisOpen(10); }, "01 01 81 00 00 00", kKindVcIris},
        {"IrisClose", [](CVCDevice& d) { d.IrisClose(10); }, "01 01 01 00 00 00", kKindVcIris},
        {"AuxOn", [](CVCDevice& d) { d.AuxOn(); }, "01 01 00 00 00 02", 0},
        {"ResetCamera", [](CVCDevice& d) { d.ResetCamera(); }, "01 01 00 00 00 70", 0},
        {"ExtraCommand", [](CVCDevice& d) { d.ExtraCommand(); }, "01 07", 0},
        {"diagonal", [](CVCDevice& d) { d.MoveDiagonal(50, -50); }, nullptr, 0},
        {"StopPan", [](CVCDevice& d) { d.StopPan(); }, nullptr, 0},
        {"StopFocus", [](CVCDevice& d) { d.StopFocus(); }, nullptr, 0},
        {"StopIris", [](CVCDevice& d) { d.StopIris(); }, nullptr, 0},
    };
    for (const auto& c : cases) {
        // A fresh harness for each row keeps the count at zero before the operation and lets no
        // movement carry over from the row before.
        DriverHarness h;
        auto d = h.Make<CVCDevice>(VcRecord());
        c.op(*d);
        // These rows pass only if the driver queues nothing at all, not even an empty frame.
        if (c.frame == nullptr) {
            EXPECT_EQ(h.connection.Count(), 0u) << c.name;
            continue;
        }
        // The expected list has one entry, so an extra frame fails the row as much as a wrong one.
        EXPECT_TRUE(FramesAre(h.connection.Frames(), {c.frame})) << c.name;
        EXPECT_EQ(h.connection.Requests().at(0).kindMask, c.mask) << c.name;
        EXPECT_EQ(h.connection.Requests().at(0).deviceName, "Cam") << c.name;
    }
}

// The client repeats its frame every 250 ms; the camera hears the movement again every
// half second, until the stop.
TEST(VcKeepAlive, AHeldMovementIsResentEveryHalfSecond)
{
    DriverHarness h;
    auto d = h.Make<CVCDevice>(VcRecord());
    std::vector<std::int64_t> times;
    const std::int64_t start = h.clock.NowMs();
    // Notes only the pan-right frame, as milliseconds since the start, so the times can be
    // compared as plain numbers.
    h.connection.SetSendHook([&](const SentRequest& r) {
        if (r.Hex() == "01 02 17")
            times.push_back(h.clock.NowMs() - start);
    });
    // The tick comes before the clock moves on, so a frame sent in the round for t is stamped t.
    // The last round is t = 2000, which is why 2000 is among the expected times.
    for (std::int64_t t = 0; t <= 2000; t += 50) {
        // The client's repeats fall at 0, 250, 500 and so on. Those at 250 and 750 must put
        // nothing on the line, or the list below would have extra entries.
        if (t % 250 == 0)
            d->MoveFrame(PTZ_RIGHT, 40, 0);
        d->OnTick();
        h.clock.Advance(50);
    }
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 500, 1000, 1500, 2000}));

    d->StopFrame(PTZ_RIGHT);
    // Counted after the stop, so whatever the stop itself does is left out. The 40 ticks of 50 ms
    // cover 2000 ms, four keep-alive periods in which a movement still held would have been sent
    // again.
    const std::size_t sent = h.connection.Count();
    for (int i = 0; i < 40; ++i) {
        h.clock.Advance(50);
        d->OnTick();
    }
    EXPECT_EQ(h.connection.Count(), sent);
}

TEST(VcKeepAlive, ADiagonalSendsNothingAndZoomKeepsItsSpeedlessFrame)
{
    DriverHarness h;
    auto d = h.Make<CVCDevice>(VcRecord());
    d->MoveFrame(PTZ_RIGHT | PTZ_UP, 50, 50);
    // 20 ticks of 50 ms make a full second, two keep-alive periods, so this also shows that a
    // diagonal is not resent later.
    for (int i = 0; i < 20; ++i) {
        h.clock.Advance(50);
        d->OnTick();
    }
    EXPECT_EQ(h.connection.Count(), 0u);

    d->MoveFrame(PTZ_ZOOM_IN, 50, 0);
    // One jump of 500 ms and a single tick are enough for the resend, giving exactly two equal
    // frames: the first from MoveFrame, the second from OnTick.
    h.clock.Advance(500);
    d->OnTick();
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {"01 01 00 86 00 00", "01 01 00 86 00 00"}));
    d->StopFrame(PTZ_ZOOM_IN);
    // Unlike a pan, a zoom has a stop frame of its own, and it must be the last thing sent.
    EXPECT_EQ(h.connection.Frames().back(), "01 01 00 00 00 00");
}

TEST(VcSerial, HeldMovementReachesTheLineAgain)
{
    PtySerialLine line{3};
    DriverTable table;
    RegisterAllDrivers(table);
    CCamConfig record = VcRecord();
    record.comm = line.ComNumber();
    // Well above the keep-alive time, so the automatic stop cannot end the movement before the
    // resend is seen.
    record.offTime = 5000;
    // Declared after the line and the table it is built from, so it is destroyed before them.
    CDeviceList list(line.Clock(), "", table);
    list.Build({record});
    ASSERT_EQ(list.GetCount(), 1u);
    // The port is opened in the background, so the test waits for the status before it steers.
    ASSERT_TRUE(WaitFor([&] { return list.LockAt(0)->GetStatusText() == "Connected"; }));

    line.AllowNextFrame();
    list.FindDevice("Cam")->MoveFrame(PTZ_LEFT, 100, 0);
    EXPECT_EQ(line.ReadHex(3), "01 02 0f");
    // This one step makes the resend due. The client sends no second MoveFrame, so the next frame
    // on the line can only come from OnTimer.
    line.Clock().Advance(kVcKeepAliveMs);
    list.OnTimer();
    EXPECT_EQ(line.ReadHex(3), "01 02 0f");
    // Drops the devices while the pseudo-terminal still exists.
    list.Clear();
}

}   // namespace
