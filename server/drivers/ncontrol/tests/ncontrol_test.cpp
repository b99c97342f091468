// The NControl driver: the frame of every operation against a recording connection, the
// focus-mode switching, and a movement through the device list to a pseudo-terminal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/devices/devicelist.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/ncontrol/ncontroldevice.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// Whole frames for address 1, with the checksum as last byte. For kNcAuto the first nine bytes add
// up to 0x266, which leaves 0x66.
const std::string kNcRest = "4e 00 01 00 01 00 80 80 80 d0";
const std::string kNcAuto = "4e 00 01 00 90 07 80 80 80 66";
const std::string kNcManual = "4e 00 01 00 91 07 80 80 80 67";

// Lists the masks in sending order, so they can be compared side by side with the frames.
std::vector<int> NcMasks(const RecordingConnection& connection)
{
    std::vector<int> out;
    for (const SentRequest& r : connection.Requests())
        out.push_back(r.kindMask);
    return out;
}


TEST(NControlFrames, EveryOperationSendsItsFrames)
{
    // Each case names an operation, the frames it must send and the mask of each frame. An empty
    // list means that nothing may be sent, as for preset numbers 255 and -1, whose n + 1 falls
    // outside 1..255. GotoPreset 0 also shows the checksum wrapping: its bytes add up to 0x200, so
    // the last byte is 00.
    const struct {
        const char* name;
        std::function<void(CNControlDevice&)> op;
        std::vector<std::string> frames;
        std::vector<int> masks;
    } cases[] = {
        {"PanLeft 100", [](CNControlDevice& d) { d.PanLeft(100); }, {"4e 00 01 00 01 00 00 80 80 50"}, {kKindPan}},
        {"PanLeft 0", [](CNControlDevice& d) { d.PanLeft(0); }, {"4e 00 01 00 01 00 40 80 80 90"}, {kKindPan}},
        {"PanRight 100", [](CNControlDevice& d) { d.PanRight(100); }, {"4e 00 01 00 01 00 ff 80 80 4f"}, {kKindPan}},
        {"PanRight 1", [](CNControlDevice& d) { d.PanRight(1); }, {"4e 00 01 00 01 00 c0 80 80 10"}, {kKindPan}},
        // Speeds beyond 100 are full speed: the byte stays in its half.
        {"PanRight 250", [](CNControlDevice& d) { d.PanRight(250); }, {"4e 00 01 00 01 00 ff 80 80 4f"}, {kKindPan}},
        {"PanLeft 250", [](CNControlDevice& d) { d.PanLeft(250); }, {"4e 00 01 00 01 00 00 80 80 50"}, {kKindPan}},
        {"TiltUp 50", [](CNControlDevice& d) { d.TiltUp(50); }, {"4e 00 01 00 01 00 80 df 80 2f"}, {kKindTilt}},
        {"TiltDown 50", [](CNControlDevice& d) { d.TiltDown(50); }, {"4e 00 01 00 01 00 80 20 80 70"}, {kKindTilt}},
        {"left down", [](CNControlDevice& d) { d.MoveDiagonal(-50, 30); }, {"4e 00 01 00 01 00 20 2d 80 1d"},
         {kKindPanTilt}},
        {"right up", [](CNControlDevice& d) { d.MoveDiagonal(70, -20); }, {"4e 00 01 00 01 00 ec cc 80 88"},
         {kKindPanTilt}},
        {"ZoomIn", [](CNControlDevice& d) { d.ZoomIn(10); }, {"4e 00 01 00 01 00 80 80 20 70"}, {kKindZoom}},
        {"ZoomOut", [](CNControlDevice& d) { d.ZoomOut(10); }, {"4e 00 01 00 01 00 80 80 df 2f"}, {kKindZoom}},
        {"StopPan", [](CNControlDevice& d) { d.StopPan(); }, {kNcRest}, {kKindPan | kKindStop}},
        {"StopTilt", [](CNControlDevice& d) { d.StopTilt(); }, {kNcRest}, {kKindTilt | kKindStop}},
        {"StopPanTilt", [](CNControlDevice& d) { d.StopPanTilt(); }, {kNcRest}, {kKindPanTilt | kKindStop}},
        {"StopZoom", [](CNControlDevice& d) { d.StopZoom(); }, {kNcRest}, {kKindZoom | kKindStop}},
        {"StopFocus", [](CNControlDevice& d) { d.StopFocus(); }, {kNcRest}, {kKindNControlFocusStop | kKindStop}},
        {"StopIris", [](CNControlDevice& d) { d.StopIris(); }, {kNcRest}, {kKindNControlIrisStop | kKindStop}},
        {"StopScan", [](CNControlDevice& d) { d.StopScan(); }, {kNcRest}, {kKindNControlProgramStop}},
        {"StopAutoPan", [](CNControlDevice& d) { d.StopAutoPan(); }, {kNcRest}, {kKindNControlProgramStop}},
        {"StopPattern", [](CNControlDevice& d) { d.StopPattern(1); }, {kNcRest}, {kKindNControlProgramStop}},
        {"IrisOpen", [](CNControlDevice& d) { d.IrisOpen(1); },
         {"4e 00 01 00 91 08 80 80 80 68", "4e 00 01 00 10 00 80 80 80 df"}, {0, 0}},
        {"IrisClose", [](CNControlDevice& d) { d.IrisClose(1); },
         {"4e 00 01 00 91 08 80 80 80 68", "4e 00 01 00 11 00 80 80 80 e0"}, {0, 0}},
        {"GotoPreset 0", [](CNControlDevice& d) { d.GotoPreset(0); }, {"4e 00 01 00 30 01 80 80 80 00"}, {0}},
        {"GotoPreset 254", [](CNControlDevice& d) { d.GotoPreset(254); }, {"4e 00 01 00 30 ff 80 80 80 fe"}, {0}},
        {"GotoPreset 255", [](CNControlDevice& d) { d.GotoPreset(255); }, {}, {}},
        {"GotoPreset -1", [](CNControlDevice& d) { d.GotoPreset(-1); }, {}, {}},
        {"SetPreset 9", [](CNControlDevice& d) { d.SetPreset(9); }, {"4e 00 01 00 31 0a 80 80 80 0a"}, {kKindStore}},
        {"RunPattern 2", [](CNControlDevice& d) { d.RunPattern(2); }, {"4e 00 01 00 36 03 80 80 80 08"}, {0}},
        {"StartScan", [](CNControlDevice& d) { d.StartScan(77); }, {"4e 00 01 00 3b 01 80 80 80 0b"}, {0}},
        {"MenuOn", [](CNControlDevice& d) { d.MenuOn(); }, {"4e 00 01 00 50 00 80 80 80 1f"}, {0}},
        {"MenuOff", [](CNControlDevice& d) { d.MenuOff(); }, {"4e 00 01 00 51 00 80 80 80 20"}, {0}},
        {"MenuEnter", [](CNControlDevice& d) { d.MenuEnter(); }, {"4e 00 01 00 13 00 80 80 80 e2"}, {0}},
    };
    for (const auto& c : cases) {
        // A new harness and device for each case, so neither recorded frames nor the focus mode
        // carry over from the case before.
        DriverHarness h;
        auto d = h.Make<CNControlDevice>(DriverHarness::Record(kCamNControl));
        c.op(*d);
        // Frames and masks are checked apart: the three axis stops and the focus stop send the
        // same bytes and differ in their masks alone.
        EXPECT_TRUE(FramesAre(h.connection.Frames(), c.frames)) << c.name;
        EXPECT_EQ(NcMasks(h.connection), c.masks) << c.name;
        // The name comes from the harness record and must travel with each request; reply kind 0
        // goes with a driver that reads nothing back.
        for (const SentRequest& r : h.connection.Requests()) {
            EXPECT_EQ(r.deviceName, "Cam") << c.name;
            EXPECT_EQ(r.replyKind, 0) << c.name;
        }
    }
}

// Traces the focus mode through seven frames. The first FocusFar sends the manual switch and its
// move, the second just its move, and StopFocus a rest frame. StopZoom then sends rest followed by
// the switch back to automatic, so StopPan has nothing left to restore and sends rest alone.
TEST(NControlFrames, ManualFocusSwitchesBackAtTheNextAxisStopOnly)
{
    DriverHarness h;
    auto d = h.Make<CNControlDevice>(DriverHarness::Record(kCamNControl));
    d->FocusFar(50);
    d->FocusFar(50);
    d->StopFocus();   // leaves the focus manual
    EXPECT_EQ(d->GetAutoFocus(), 0);
    d->StopZoom();
    d->StopPan();
    EXPECT_TRUE(FramesAre(h.connection.Frames(),
                          {kNcManual, "4e 00 01 00 12 00 80 80 80 e1", "4e 00 01 00 12 00 80 80 80 e1", kNcRest,
                           kNcRest, kNcAuto, kNcRest}));
    // The manual switch and both moves carry mask 0, so none of them replaces another; the switch
    // back has a mask of its own.
    EXPECT_EQ(NcMasks(h.connection), (std::vector<int>{0, 0, 0, kKindNControlFocusStop | kKindStop,
                                                       kKindZoom | kKindStop, kKindNControlAutoFocus,
                                                       kKindPan | kKindStop}));
    EXPECT_EQ(d->GetAutoFocus(), 1);
}

TEST(NControlFrames, AddressUsesItsLowByte)
{
    DriverHarness h;
    CCamConfig record = DriverHarness::Record(kCamNControl);
    // 0x102 does not fit the address byte: the frame must carry 02, and the checksum rises by one
    // against address 1, from d0 to d1.
    record.addr485 = 0x102;
    auto d = h.Make<CNControlDevice>(record);
    d->StopPan();
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {"4e 00 02 00 01 00 80 80 80 d1"}));
}

// Runs the driver as the program does, from the registered driver table through the device list
// and a serial connection, and reads the bytes at the far end of the line.
TEST(NControlSerial, MovementAndTheAutomaticStopReachTheLine)
{
    // Declared first, so that the line and its clock outlive the device list that uses them.
    PtySerialLine line{3};
    DriverTable table;
    RegisterAllDrivers(table);
    CCamConfig record = DriverHarness::Record(kCamNControl);
    record.comm = line.ComNumber();
    // The list runs on the line's clock, so the test can move time forward itself instead of
    // sleeping.
    CDeviceList list(line.Clock(), "", table);
    list.Build({record});
    ASSERT_EQ(list.GetCount(), 1u);
    // The connection comes up in its own time; the movement is sent once the device reports it as
    // connected.
    ASSERT_TRUE(WaitFor([&] { return list.LockAt(0)->GetStatusText() == "Connected"; }));

    line.AllowNextFrame();
    // Full speed to the left: the pan byte is 0x00, while tilt and zoom stay at 0x80.
    list.FindDevice("Cam")->MoveFrame(PTZ_LEFT, 100, 0);
    EXPECT_EQ(line.ReadHex(10), NormalHex("4e 00 01 00 01 00 00 80 80 50"));
    // No stop is called here. Once the clock has moved on by 301, the timer sweep itself has the
    // rest frame sent, which ends a movement that nobody renewed.
    line.Clock().Advance(301);
    list.OnTimer();
    EXPECT_EQ(line.ReadHex(10), NormalHex(kNcRest));
    list.Clear();
}

}   // namespace
