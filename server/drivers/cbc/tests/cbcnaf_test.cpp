// The CBC ZC-NAF27 zoom lens: the frame of every operation against a recording
// connection, and a zoom through the device list to a pseudo-terminal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/devices/devicelist.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/cbc/cbcnafdevice.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// Each row runs one operation and compares the whole request, bytes and queue data alike. The
// sixth byte is the low byte of the sum of the first five: for ZoomIn, c5 + 5f + 01 + 00 + 01 =
// 0x126, which gives 26.
TEST(CbcNafFrames, EveryOperationSendsItsFrame)
{
    const struct {
        const char* name;
        std::function<void(CCBCNafDevice&)> op;
        const char* frame;   // nullptr: nothing
        // StopZoom and StopFocus put identical bytes on the wire, so this mask is the only thing
        // that tells the two requests apart. Rows without a frame never reach the comparison.
        int mask;
    } cases[] = {
        {"ZoomIn", [](CCBCNafDevice& d) { d.ZoomIn(50); }, "c5 5f 01 00 01 26", kKindZoom},
        {"ZoomOut", [](CCBCNafDevice& d) { d.ZoomOut(50); }, "c5 5f 03 00 01 28", kKindZoom},
        {"StopZoom", [](CCBCNafDevice& d) { d.StopZoom(); }, "c5 5f 0c 00 01 31", kKindZoom | kKindStop},
        {"StopFocus", [](CCBCNafDevice& d) { d.StopFocus(); }, "c5 5f 0c 00 01 31", kKindCbcNafFocusStop | kKindStop},
        {"FocusFar", [](CCBCNafDevice& d) { d.FocusFar(50); }, "c5 5f 38 00 01 5d", 0},
        {"FocusNear", [](CCBCNafDevice& d) { d.FocusNear(50); }, "c5 5f 39 00 01 5e", 0},
        {"MenuOn", [](CCBCNafDevice& d) { d.MenuOn(); }, "c5 aa 63 01 01 d4", 0},
        {"MenuOff", [](CCBCNafDevice& d) { d.MenuOff(); }, "c5 aa 63 00 01 d3", 0},
        {"MenuUp", [](CCBCNafDevice& d) { d.MenuUp(); }, "c5 5f 4f 00 01 74", 0},
        {"MenuDown", [](CCBCNafDevice& d) { d.MenuDown(); }, "c5 5f 50 00 01 75", 0},
        {"MenuLeft", [](CCBCNafDevice& d) { d.MenuLeft(); }, "c5 5f 28 00 01 4d", 0},
        {"MenuRight", [](CCBCNafDevice& d) { d.MenuRight(); }, "c5 5f 27 00 01 4c", 0},
        // A lens alone: no pan or tilt.
        {"PanRight", [](CCBCNafDevice& d) { d.PanRight(50); }, nullptr, 0},
        {"StopPan", [](CCBCNafDevice& d) { d.StopPan(); }, nullptr, 0},
    };
    for (const auto& c : cases) {
        // A new harness per row keeps the counts below to this row's requests, and a frame sent
        // while the device is built would fail them too.
        DriverHarness h;
        auto d = h.Make<CCBCNafDevice>(DriverHarness::Record(kCamCBCNaf));
        c.op(*d);
        if (c.frame == nullptr) {
            EXPECT_EQ(h.connection.Count(), 0u) << c.name;
            continue;
        }
        // This has to be an ASSERT, because at(0) below throws on an empty list; a failure here
        // also ends the test before the remaining rows.
        ASSERT_EQ(h.connection.Count(), 1u) << c.name;
        EXPECT_TRUE(FramesAre(h.connection.Frames(), {c.frame})) << c.name;
        const SentRequest r = h.connection.Requests().at(0);
        EXPECT_EQ(r.kindMask, c.mask) << c.name;
        EXPECT_EQ(r.deviceName, "") << c.name;
        EXPECT_EQ(r.replyKind, 0) << c.name;
    }
}

TEST(CbcNafFrames, AddressAndChecksumUseTheLowByte)
{
    DriverHarness h;
    CCamConfig record = DriverHarness::Record(kCamCBCNaf);
    // Nine bits, so the cut shows: the fifth byte keeps only ff.
    record.addr485 = 0x1FF;
    auto d = h.Make<CCBCNafDevice>(record);
    d->ZoomOut(1);
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {"c5 5f 03 00 ff 26"}));   // 0x226 wraps
}

TEST(CbcNafSerial, ZoomAndTheAutomaticStopReachTheLine)
{
    // Declared before the list, so it is destroyed after it: the list holds a reference to this
    // line's clock.
    PtySerialLine line{3};
    DriverTable table;
    RegisterAllDrivers(table);
    CCamConfig record = DriverHarness::Record(kCamCBCNaf);
    record.comm = line.ComNumber();
    CDeviceList list(line.Clock(), "", table);
    list.Build({record});
    ASSERT_EQ(list.GetCount(), 1u);
    // The port is opened in the background, so the zoom waits until the device reports its
    // connection.
    ASSERT_TRUE(WaitFor([&] { return list.LockAt(0)->GetStatusText() == "Connected"; }));

    line.AllowNextFrame();
    list.FindDevice("Cam")->MoveFrame(PTZ_ZOOM_IN, 50, 0);
    EXPECT_EQ(line.ReadHex(6), "c5 5f 01 00 01 26");
    // No stop is requested here; the list's timer has to send it by itself once 301 ms have passed
    // on the manual clock.
    line.Clock().Advance(301);
    list.OnTimer();
    EXPECT_EQ(line.ReadHex(6), "c5 5f 0c 00 01 31");
    list.Clear();
}

}   // namespace
