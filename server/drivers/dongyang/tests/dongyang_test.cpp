// The Dongyang driver: the frame of every operation against a recording connection, and a
// movement through the device list to a pseudo-terminal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/devices/devicelist.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/dongyang/dongyangdevice.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// The stops for pan, tilt, pan with tilt, zoom and focus all expect this one frame. Its first ten
// bytes add up to 0x100, so the closing 20 alone gives the low byte that the test checks for; iris
// and auto pan have stop frames of their own.
const char* const kDyStop = "55 00 01 00 00 00 00 00 00 aa 20";


// Table-driven: a row pairs one operation with the exact bytes and the kind mask it must queue. To
// cover a new operation, add a row; the loop needs no change.
TEST(DongyangFrames, EveryOperationSendsItsFrame)
{
    // The rows pin the edge cases as well as the plain ones. Direction bits combine in the
    // diagonal: 14 is left (04) with down (10), and 0a is right (02) with up (08). "slow left" has
    // a tilt of 0 and still expects 14, so a level move counts as down. Presets 33 and 31 expect
    // 81 and 9f, the low five bits of the number with 0x80 added, while the negative numbers must
    // queue nothing.
    const struct {
        const char* name;
        std::function<void(CDongyangDevice&)> op;
        const char* frame;   // nullptr: nothing
        int mask;
    } cases[] = {
        {"PanRight 100", [](CDongyangDevice& d) { d.PanRight(100); }, "55 00 01 00 02 40 00 00 00 aa de", kKindPan},
        {"PanLeft 100", [](CDongyangDevice& d) { d.PanLeft(100); }, "55 00 01 00 04 40 00 00 00 aa dc", kKindPan},
        {"PanLeft 50", [](CDongyangDevice& d) { d.PanLeft(50); }, "55 00 01 00 04 20 00 00 00 aa fc", kKindPan},
        {"TiltUp 30", [](CDongyangDevice& d) { d.TiltUp(30); }, "55 00 01 00 08 00 13 00 00 aa 05", kKindTilt},
        {"TiltDown 30", [](CDongyangDevice& d) { d.TiltDown(30); }, "55 00 01 00 10 00 13 00 00 aa fd", kKindTilt},
        {"left down", [](CDongyangDevice& d) { d.MoveDiagonal(-100, 100); }, "55 00 01 00 14 41 c1 00 00 aa 0a",
         kKindPanTilt},
        {"right up", [](CDongyangDevice& d) { d.MoveDiagonal(50, -30); }, "55 00 01 00 0a a1 6e 00 00 aa 07",
         kKindPanTilt},
        {"slow left", [](CDongyangDevice& d) { d.MoveDiagonal(-1, 0); }, "55 00 01 00 14 81 81 00 00 aa 0a",
         kKindPanTilt},
        {"StopPan", [](CDongyangDevice& d) { d.StopPan(); }, kDyStop, kKindPan | kKindStop},
        {"StopTilt", [](CDongyangDevice& d) { d.StopTilt(); }, kDyStop, kKindTilt | kKindStop},
        {"StopPanTilt", [](CDongyangDevice& d) { d.StopPanTilt(); }, kDyStop, kKindPanTilt | kKindStop},
        {"StopZoom", [](CDongyangDevice& d) { d.StopZoom(); }, kDyStop, kKindZoom | kKindStop},
        {"StopFocus", [](CDongyangDevice& d) { d.StopFocus(); }, kDyStop, kKindDongyangFocusStop | kKindStop},
        {"ZoomIn", [](CDongyangDevice& d) { d.ZoomIn(1); }, "55 00 01 00 20 00 00 0a 00 aa f6", kKindZoom},
        {"ZoomOut", [](CDongyangDevice& d) { d.ZoomOut(1); }, "55 00 01 00 40 00 00 0a 00 aa d6", kKindZoom},
        {"FocusFar", [](CDongyangDevice& d) { d.FocusFar(1); }, "55 00 01 01 00 00 00 0a 00 aa 15", 0},
        {"FocusNear", [](CDongyangDevice& d) { d.FocusNear(1); }, "55 00 01 02 00 00 00 0a 00 aa 14", 0},
        {"IrisOpen", [](CDongyangDevice& d) { d.IrisOpen(1); }, "55 00 01 00 55 00 00 81 82 aa c8", 0},
        {"IrisClose", [](CDongyangDevice& d) { d.IrisClose(1); }, "55 00 01 00 55 00 00 81 83 aa c7", 0},
        {"StopIris", [](CDongyangDevice& d) { d.StopIris(); }, "55 00 01 00 55 00 00 81 00 aa 4a",
         kKindDongyangIrisStop | kKindStop},
        {"StartAutoPan", [](CDongyangDevice& d) { d.StartAutoPan(70); }, "55 00 01 00 1b 00 00 80 00 aa 85", 0},
        {"StopAutoPan", [](CDongyangDevice& d) { d.StopAutoPan(); }, "55 00 01 00 1f 00 00 00 00 aa 01", 0},
        {"SetPreset 5", [](CDongyangDevice& d) { d.SetPreset(5); }, "55 00 01 00 03 00 00 85 00 aa 98", kKindStore},
        {"GotoPreset 33", [](CDongyangDevice& d) { d.GotoPreset(33); }, "55 00 01 00 07 00 00 81 00 aa 98", 0},
        {"GotoPreset 31", [](CDongyangDevice& d) { d.GotoPreset(31); }, "55 00 01 00 07 00 00 9f 00 aa 7a", 0},
        {"GotoPreset -1", [](CDongyangDevice& d) { d.GotoPreset(-1); }, nullptr, 0},
        {"SetPreset -33", [](CDongyangDevice& d) { d.SetPreset(-33); }, nullptr, 0},
    };
    for (const auto& c : cases) {
        // A fresh harness for each row keeps the recorded count at 0 or 1; a shared one would
        // carry requests over from earlier rows.
        DriverHarness h;
        auto d = h.Make<CDongyangDevice>(DriverHarness::Record(kCamDongyang));
        c.op(*d);
        if (c.frame == nullptr) {
            EXPECT_EQ(h.connection.Count(), 0u) << c.name;
            // With nothing queued there is no request to inspect, so the checks below must not
            // run.
            continue;
        }
        // Fatal on purpose: the code below reads request 0, which is there only if the count is
        // right. A failure here also ends the remaining rows.
        ASSERT_EQ(h.connection.Count(), 1u) << c.name;
        EXPECT_TRUE(FramesAre(h.connection.Frames(), {c.frame})) << c.name;
        const SentRequest r = h.connection.Requests().at(0);
        EXPECT_EQ(r.kindMask, c.mask) << c.name;
        EXPECT_EQ(r.deviceName, "") << c.name;
        // Checks the checksum rule apart from the literal bytes. For PanRight 100 the first ten
        // bytes add up to 0x142 and the last is de, which makes 0x220, so the low byte is 20.
        unsigned sum = 0;
        for (const auto b : r.bytes)
            sum += b;
        EXPECT_EQ(sum & 0xFF, 0x20u) << c.name;
    }
}

// Runs the same left movement through the real driver table and device list, so registration,
// opening the port and the timer are covered along with the frame itself.
TEST(DongyangSerial, MovementAndTheAutomaticStopReachTheLine)
{
    PtySerialLine line{3};
    DriverTable table;
    RegisterAllDrivers(table);
    CCamConfig record = DriverHarness::Record(kCamDongyang);
    record.comm = line.ComNumber();
    // Declared after the line and the table it is given, so it is destroyed before them.
    CDeviceList list(line.Clock(), "", table);
    list.Build({record});
    ASSERT_EQ(list.GetCount(), 1u);
    ASSERT_TRUE(WaitFor([&] { return list.LockAt(0)->GetStatusText() == "Connected"; }));

    // Comes before the movement, so the line is ready when the frame is queued.
    line.AllowNextFrame();
    list.FindDevice("Cam")->MoveFrame(PTZ_LEFT, 100, 0);
    EXPECT_EQ(line.ReadHex(11), NormalHex("55 00 01 00 04 40 00 00 00 aa dc"));
    // The test never asks for a stop. Moving the line's clock on by 301 and running the timer once
    // has to bring the stop frame out by itself, with no real waiting for the time to pass.
    line.Clock().Advance(301);
    list.OnTimer();
    EXPECT_EQ(line.ReadHex(11), NormalHex(kDyStop));
    list.Clear();
}

}   // namespace
