// The EverFocus driver against a recording connection: every command's frame and kind
// mask, the absolute position and centring in 7-bit groups, and the frame seam that a
// driver of another transport replaces.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "server/devices/driverfactory.h"
#include "server/drivers/everfocus/everfocusdevice.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// Each test gets a fresh fixture, so the dome and its recording connection carry nothing over from
// one test to the next. Run is the usual way in: it performs one operation on the dome and returns
// what that operation queued.
class EverFocusTest : public ::testing::Test {
protected:
    void SetUp() override { dome = h.Make<CEverFocusDevice>(DriverHarness::Record(kCamEverFocus)); }

    // The frames and masks queued by one call.
    std::vector<SentRequest> Run(const std::function<void(CEverFocusDevice&)>& op)
    {
        // Requests from earlier calls on the same dome are dropped first, so a table-driven test
        // can run case after case on one device and still count only the frames of the current
        // one.
        h.connection.Clear();
        op(*dome);
        return h.connection.Requests();
    }

    // Declared before the dome because members are destroyed in reverse order: the dome goes
    // first, while the harness and the connection it was given still exist.
    DriverHarness h;
    std::unique_ptr<CEverFocusDevice> dome;
};

// One row of the command table: the operation, the whole frame expected from it as hex, checksum
// included, and the mask queued beside it. The name is printed on a failure, since all rows share
// the same assertions.
struct CommandCase {
    const char* name;
    std::function<void(CEverFocusDevice&)> op;
    const char* frame;
    int kindMask;
};

// The mask matters as much as the bytes, because the queue uses it to decide which waiting frame a
// newer one replaces. A stop therefore carries the kind of the motion it ends plus kKindStop,
// while menu and pattern-recording commands carry kKindNone so that repeated steps all go out.
TEST_F(EverFocusTest, EveryCommandSendsItsFrameWithItsMask)
{
    // In every row the last byte is the sum of the bytes before it, cut to 7 bits. For TiltUp 100
    // that is fa + 01 + 00 + 01 + ef + 00 = 1eb hex, which leaves 6b. Speeds 0 to 100 scale to 0
    // to 239 and truncate: 100 gives ef, 50 gives 119 or 77 hex, and 1 gives 2. Iris, zoom and
    // focus ignore their speed and send 80. Preset and pattern numbers go out one higher than the
    // caller's, so preset 255 wraps to 0. Position A and B values go out unchanged.
    const CommandCase cases[] = {
        {"TiltUp 100", [](CEverFocusDevice& d) { d.TiltUp(100); }, "fa 01 00 01 ef 00 6b", kKindTilt},
        {"TiltDown 50", [](CEverFocusDevice& d) { d.TiltDown(50); }, "fa 02 00 01 77 00 74", kKindTilt},
        {"PanLeft 100", [](CEverFocusDevice& d) { d.PanLeft(100); }, "fa 03 00 01 ef 00 6d", kKindPan},
        {"PanRight 1", [](CEverFocusDevice& d) { d.PanRight(1); }, "fa 04 00 01 02 00 01", kKindPan},
        {"StopPan", [](CEverFocusDevice& d) { d.StopPan(); }, "fa 03 00 01 00 00 7e", kKindPan | kKindStop},
        {"StopScan", [](CEverFocusDevice& d) { d.StopScan(); }, "fa 03 00 01 00 00 7e", kKindPan | kKindStop},
        {"StopAutoPan", [](CEverFocusDevice& d) { d.StopAutoPan(); }, "fa 03 00 01 00 00 7e", kKindPan | kKindStop},
        {"StopTilt", [](CEverFocusDevice& d) { d.StopTilt(); }, "fa 02 00 01 00 00 7d", kKindTilt | kKindStop},
        {"IrisOpen", [](CEverFocusDevice& d) { d.IrisOpen(10); }, "fa 09 00 01 80 00 04", kKindEverFocusIris},
        {"IrisClose", [](CEverFocusDevice& d) { d.IrisClose(10); }, "fa 0a 00 01 80 00 05", kKindEverFocusIris},
        {"StopIris", [](CEverFocusDevice& d) { d.StopIris(); }, "fa 09 00 01 00 00 04", kKindEverFocusIris | kKindStop},
        {"ZoomIn", [](CEverFocusDevice& d) { d.ZoomIn(10); }, "fa 0b 00 01 80 00 06", kKindZoom},
        {"ZoomOut", [](CEverFocusDevice& d) { d.ZoomOut(10); }, "fa 0c 00 01 80 00 07", kKindZoom},
        {"StopZoom", [](CEverFocusDevice& d) { d.StopZoom(); }, "fa 0c 00 01 00 00 07", kKindZoom | kKindStop},
        {"FocusFar", [](CEverFocusDevice& d) { d.FocusFar(10); }, "fa 0d 00 01 80 00 08", kKindEverFocusFocus},
        {"FocusNear", [](CEverFocusDevice& d) { d.FocusNear(10); }, "fa 0e 00 01 80 00 09", kKindEverFocusFocus},
        {"StopFocus", [](CEverFocusDevice& d) { d.StopFocus(); }, "fa 0e 00 01 00 00 09",
         kKindEverFocusFocus | kKindStop},
        {"SetPositionA 7", [](CEverFocusDevice& d) { d.SetPositionA(7); }, "fa 0f 00 01 07 00 11",
         kKindEverFocusPositionA},
        {"SetPositionB 200", [](CEverFocusDevice& d) { d.SetPositionB(200); }, "fa 13 00 01 c8 00 56",
         kKindEverFocusPositionB},
        {"StartScan 100", [](CEverFocusDevice& d) { d.StartScan(100); }, "fa 10 00 01 ef 00 7a", kKindEverFocusScan},
        {"StartAutoPan 10", [](CEverFocusDevice& d) { d.StartAutoPan(10); }, "fa 11 00 01 17 00 23",
         kKindEverFocusAutoPan},
        {"RunPattern 2", [](CEverFocusDevice& d) { d.RunPattern(2); }, "fa 71 00 01 03 00 6f", kKindEverFocusPattern},
        {"SetPreset 0", [](CEverFocusDevice& d) { d.SetPreset(0); }, "fa 75 00 01 01 00 71", kKindStore},
        {"GotoPreset 0", [](CEverFocusDevice& d) { d.GotoPreset(0); }, "fa 76 00 01 01 00 72", kKindPreset},
        {"GotoPreset 255 wraps", [](CEverFocusDevice& d) { d.GotoPreset(255); }, "fa 76 00 01 00 00 71",
         kKindPreset},
        {"BeginPatternRecord 0", [](CEverFocusDevice& d) { d.BeginPatternRecord(0); }, "fa 77 00 01 01 00 73",
         kKindNone},
        {"AddPatternPreset 4", [](CEverFocusDevice& d) { d.AddPatternPreset(4); }, "fa 78 00 01 05 00 78", kKindNone},
        {"EndPatternRecord", [](CEverFocusDevice& d) { d.EndPatternRecord(); }, "fa 79 00 01 aa 00 1e", kKindNone},
        {"MenuOn", [](CEverFocusDevice& d) { d.MenuOn(); }, "fa 90 00 01 01 00 0c", kKindNone},
        {"MenuOff", [](CEverFocusDevice& d) { d.MenuOff(); }, "fa 90 00 01 02 00 0d", kKindNone},
        {"MenuUp", [](CEverFocusDevice& d) { d.MenuUp(); }, "fa 90 00 01 03 00 0e", kKindNone},
        {"MenuDown", [](CEverFocusDevice& d) { d.MenuDown(); }, "fa 90 00 01 04 00 0f", kKindNone},
        {"MenuLeft", [](CEverFocusDevice& d) { d.MenuLeft(); }, "fa 90 00 01 05 00 10", kKindNone},
        {"MenuRight", [](CEverFocusDevice& d) { d.MenuRight(); }, "fa 90 00 01 06 00 11", kKindNone},
        {"MenuEnter", [](CEverFocusDevice& d) { d.MenuEnter(); }, "fa 90 00 01 07 00 12", kKindNone},
        {"MoveDiagonal left, tilt 0 counts as up", [](CEverFocusDevice& d) { d.MoveDiagonal(-50, 0); },
         "fc 01 00 01 77 00 00 75", kKindPanTilt},
        {"MoveDiagonal right-down", [](CEverFocusDevice& d) { d.MoveDiagonal(100, 100); }, "fc 02 00 01 ef 00 ef 5d",
         kKindPanTilt},
        {"MoveDiagonal left-down", [](CEverFocusDevice& d) { d.MoveDiagonal(-100, 100); }, "fc 03 00 01 ef 00 ef 5e",
         kKindPanTilt},
        {"MoveDiagonal right-up", [](CEverFocusDevice& d) { d.MoveDiagonal(30, -60); }, "fc 00 00 01 47 00 8f 53",
         kKindPanTilt},
        {"MoveDiagonal beyond full speed", [](CEverFocusDevice& d) { d.MoveDiagonal(INT_MIN, INT_MAX); },
         "fc 03 00 01 ef 00 ef 5e", kKindPanTilt},
        {"ResetCamera", [](CEverFocusDevice& d) { d.ResetCamera(); }, "fc 0c 00 01 55 00 aa 08", kKindEverFocusReset},
    };
    // The diagonal rows pack the direction into the command byte: bit 0 is set for left and bit 1
    // for down, so right-up is 00 and left-down is 03. The pan speed sits in byte 4 and the tilt
    // speed in byte 6, each scaled on its own. The INT_MIN row checks that a speed whose magnitude
    // does not fit an int still ends at full speed.
    for (const CommandCase& c : cases) {
        const auto sent = Run(c.op);
        // This has to be an ASSERT: the lines below index the first request, which does not exist
        // if the command queued nothing.
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_TRUE(BytesAre(sent[0].bytes, c.frame)) << c.name;
        EXPECT_EQ(sent[0].kindMask, c.kindMask) << c.name;
        EXPECT_EQ(sent[0].length, static_cast<int>(sent[0].bytes.size())) << c.name;
        // Address 1 is also what the frames carry in bytes 2 and 3, as 00 01. The zero reply kind
        // and length on the next lines mean that no command in the table asks the line to wait for
        // an answer.
        EXPECT_EQ(sent[0].address, 1) << c.name;
        EXPECT_EQ(sent[0].replyKind, 0) << c.name;
        EXPECT_EQ(sent[0].replyLength, 0) << c.name;
        EXPECT_TRUE(sent[0].deviceName.empty()) << c.name;
    }
}

// The address is split over two bytes, the top three bits in byte 2 and the low five in byte 3.
// For 37, binary 001 00101, that gives 01 05; for 255 it gives 07 1f.
TEST_F(EverFocusTest, AddressTravelsAsItsHighThreeAndLowFiveBits)
{
    const struct {
        int addr485;
        const char* frame;
    } cases[] = {
        {37, "fa 03 01 05 ef 00 72"},
        {255, "fa 03 07 1f ef 00 12"},
        {0x125, "fa 03 01 05 ef 00 72"},   // only the low byte
    };
    // The address is taken from the record, so each case needs a device of its own instead of the
    // fixture's dome.
    for (const auto& c : cases) {
        CCamConfig record = DriverHarness::Record(kCamEverFocus);
        record.addr485 = c.addr485;
        auto d = h.Make<CEverFocusDevice>(record);
        // Cleared after construction, so that the count below covers the pan command alone.
        h.connection.Clear();
        d->PanLeft(100);
        ASSERT_EQ(h.connection.Count(), 1u);
        EXPECT_TRUE(BytesAre(h.connection.Requests()[0].bytes, c.frame)) << c.addr485;
        // The request keeps the configured number whole even where the frame uses only its low
        // byte: for 0x125 the frame says 37, but the request's address is still 293.
        EXPECT_EQ(h.connection.Requests()[0].address, c.addr485);
    }
}

// One step is spread over four frames: a0 with the preset plus one (3 gives 04), a1 with the
// scaled speed (50 gives 77), a2 with the time as it is (30 is 1e), and a3 with the fixed byte aa.
// Losing one of them would leave the step incomplete, so none may carry a mask that lets the next
// step replace it.
TEST_F(EverFocusTest, PatternStepSendsFourFramesThatAllGoOut)
{
    const auto sent = Run([](CEverFocusDevice& d) { d.SetPatternStep(3, 50, 30); });
    std::vector<std::string> frames;
    for (const auto& s : sent) {
        frames.push_back(s.Hex());
        EXPECT_EQ(s.kindMask, kKindNone);
    }
    EXPECT_TRUE(FramesAre(frames, {"fa a0 00 01 04 00 1f", "fa a1 00 01 77 00 13", "fa a2 00 01 1e 00 3b",
                                   "fa a3 00 01 aa 00 48"}));
}

// Two different rules for values that do not fit a byte: positions and times are refused, while
// speeds are limited to full speed.
TEST_F(EverFocusTest, OneByteValuesOutsideTheirRangeSendNothing)
{
    EXPECT_TRUE(Run([](CEverFocusDevice& d) { d.SetPositionA(256); }).empty());
    EXPECT_TRUE(Run([](CEverFocusDevice& d) { d.SetPositionB(-1); }).empty());
    // A time of 300 drops the whole step. The preset and speed are in range, but sending their
    // frames alone would leave the step half written.
    EXPECT_TRUE(Run([](CEverFocusDevice& d) { d.SetPatternStep(1, 50, 300); }).empty());
    // A speed beyond 100 is full speed, never a wrapped byte.
    const auto scan = Run([](CEverFocusDevice& d) { d.StartScan(1000); });
    ASSERT_EQ(scan.size(), 1u);
    EXPECT_TRUE(BytesAre(scan[0].bytes, "fa 10 00 01 ef 00 7a"));
}

TEST_F(EverFocusTest, AbsolutePositionSendsPanTiltThenZoomIn7BitGroups)
{
    // Out-of-range input is treated per axis. Pan wraps, so -10 becomes 350.0 or 3500 tenths (1b,
    // 2c); tilt is clamped to 0 to 90. A zoom of zero, below zero or NaN drops only the zoom
    // frame, whereas a pan or tilt that is not finite drops both frames.
    const struct {
        const char* name;
        float pan, tilt, zoom;
        std::vector<std::string> frames;
    } cases[] = {
        {"a whole turn is 0, tilt 90 is 900", 360.0f, 90.0f, 30.0f,
         {"fd 01 00 01 00 00 00 07 04 0a", "fd 05 00 01 00 00 0d 6a 00 7a"}},
        {"tenths truncate", 123.45f, 45.5f, 2.0f, {"fd 01 00 01 09 00 52 03 47 24", "fd 05 00 01 00 00 04 78 00 7f"}},
        {"a negative pan comes into the turn, a negative tilt is 0", -10.0f, -5.0f, 1.0f,
         {"fd 01 00 01 1b 00 2c 00 00 46", "fd 05 00 01 00 00 00 00 00 03"}},
        {"zoom beyond 30 is 30", 0.0f, 200.0f, 1000.0f,
         {"fd 01 00 01 00 00 00 07 04 0a", "fd 05 00 01 00 00 0d 6a 00 7a"}},
        {"zoom between 0 and 1 is the widest", 0.0f, 0.0f, 0.5f,
         {"fd 01 00 01 00 00 00 00 00 7f", "fd 05 00 01 00 00 00 00 00 03"}},
        {"zoom 0 keeps the zoom", 0.0f, 0.0f, 0.0f, {"fd 01 00 01 00 00 00 00 00 7f"}},
        {"a negative zoom keeps the zoom", 0.0f, 0.0f, -3.0f, {"fd 01 00 01 00 00 00 00 00 7f"}},
        {"a zoom that is no number keeps the zoom", 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
         {"fd 01 00 01 00 00 00 00 00 7f"}},
        {"a pan that is no number sends nothing", std::numeric_limits<float>::quiet_NaN(), 0.0f, 2.0f, {}},
        {"an infinite tilt sends nothing", 0.0f, std::numeric_limits<float>::infinity(), 2.0f, {}},
    };
    for (const auto& c : cases) {
        const auto sent = Run([&](CEverFocusDevice& d) { d.SetAbsolutePosition(c.pan, c.tilt, c.zoom); });
        std::vector<std::string> frames;
        for (const auto& s : sent)
            frames.push_back(s.Hex());
        EXPECT_TRUE(FramesAre(frames, c.frames)) << c.name;
        // The two masks differ so that a newer target replaces the waiting pan/tilt frame with its
        // own pan/tilt and the waiting zoom with its own zoom. With a shared mask the zoom frame
        // would push out the pan/tilt frame queued just before it.
        if (sent.size() == 2) {
            EXPECT_EQ(sent[0].kindMask, kKindEverFocusPanTilt) << c.name;
            EXPECT_EQ(sent[1].kindMask, kKindEverFocusZoomTo) << c.name;
        }
    }
}

// A click in percent of the picture becomes an offset from its centre, up to 260 across and 220
// down. The magnitude is split into 7-bit groups, and bit 40 hex of the high group gives the side:
// set for left and for below. At 0,100 that is 260 = 2 * 128 + 4, sent as 42 and 04, and 220 = 1 *
// 128 + 92, sent as 41 5c.
TEST_F(EverFocusTest, CentringCarriesOffsetsWithTheirSideBit)
{
    const struct {
        int x, y;
        const char* frame;
    } cases[] = {
        {50, 50, "fd 03 00 01 00 00 00 40 00 41"},    // the centre row counts as below
        {0, 100, "fd 03 00 01 42 00 04 41 5c 64"},    // 260 left, 220 below
        {100, 0, "fd 03 00 01 02 00 04 01 5c 64"},    // 260 right, 220 above
        {-500, 1000, "fd 03 00 01 42 00 04 41 5c 64"},  // kept inside the picture
        {INT_MAX, INT_MIN, "fd 03 00 01 02 00 04 01 5c 64"},
    };
    // On the exact centre the two axes differ: a zero horizontal offset leaves its side bit clear,
    // while a zero vertical one sets it. That is why 50,50 ends in 40 00 before the checksum and
    // not in zeros.
    for (const auto& c : cases) {
        const auto sent = Run([&](CEverFocusDevice& d) { d.CenterOnPoint(c.x, c.y); });
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(BytesAre(sent[0].bytes, c.frame)) << c.x << "," << c.y;
        EXPECT_EQ(sent[0].kindMask, kKindEverFocusCentre);
    }
}

// Every data byte of a 10-byte frame is a 7-bit group, whatever the client asks for.
TEST_F(EverFocusTest, PositionFramesNeverCarryADataByteAbove7Bits)
{
    // The values sit on and around the limits: huge magnitudes of both signs, several negative
    // turns, a tiny negative pan that wraps to just under a full turn, and both sides of 360. All
    // are finite, since NaN and infinity are covered by the absolute position test.
    const float values[] = {-1e30f, -721.3f, -0.05f, 0.0f, 0.5f, 1.0f, 29.99f, 90.0f, 359.99f, 360.0f, 1e30f};
    for (float pan : values)
        for (float tilt : values)
            for (float zoom : values) {
                // Zooms of zero and below yield one frame instead of two, so the loop takes
                // whatever was queued and does not check the count. Bytes 4 to 8 are the data; the
                // leading fd is above 7 bits by design and is left out.
                for (const auto& s : Run([&](CEverFocusDevice& d) { d.SetAbsolutePosition(pan, tilt, zoom); })) {
                    ASSERT_EQ(s.bytes.size(), 10u);
                    for (std::size_t i = 4; i < 9; ++i)
                        EXPECT_LT(s.bytes[i], 0x80) << pan << " " << tilt << " " << zoom << " byte " << i;
                }
            }
    // The range runs 10 beyond the picture on each side, so the clamping is exercised together
    // with the side bit, which shares its byte with the high group.
    for (int x = -10; x <= 110; x += 5)
        for (int y = -10; y <= 110; y += 5)
            for (const auto& s : Run([&](CEverFocusDevice& d) { d.CenterOnPoint(x, y); }))
                for (std::size_t i = 4; i < 9; ++i)
                    EXPECT_LT(s.bytes[i], 0x80) << x << "," << y;
}

// The driver has no position feedback: neither asking for a position nor delivering reply bytes
// may produce a report. Its status text is the connection's own, or a fixed text when it has no
// connection.
TEST_F(EverFocusTest, StatusIsTheConnectionsAndNoPositionIsAnswered)
{
    h.connection.SetStatus("Unable to open COM3");
    EXPECT_EQ(dome->GetStatusText(), "Unable to open COM3");
    dome->RequestPosition(CPositionRequest{"T", "127.0.0.1", 9});
    DeliverReply(*dome, 1, std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_TRUE(h.reports.Reports().empty());

    auto orphan = h.MakeWith<CEverFocusDevice>(DriverHarness::Record(kCamEverFocus), nullptr);
    EXPECT_EQ(orphan->GetStatusText(), "Not connected");
    orphan->PanLeft(50);   // nothing to send it on, and no crash
}

// Goes through the registered table instead of constructing the class directly, so it fails if the
// type is not registered or is registered to another driver.
TEST(EverFocusFactory, Type20GetsTheEverFocusDriver)
{
    DriverTable table;
    RegisterAllDrivers(table);
    DriverHarness h;
    const auto entry = table.Find(kCamEverFocus);
    ASSERT_NE(entry.maker, nullptr);
    auto device = entry.maker(DriverHarness::Record(kCamEverFocus), &h.connection, h.Services());
    EXPECT_NE(dynamic_cast<CEverFocusDevice*>(device.get()), nullptr);
    EXPECT_EQ(device->GetType(), kCamEverFocus);
}

// --- The frame seam -------------------------------------------------------------------

// A driver of another transport: it replaces the three send operations and keeps the
// builders, as a driver carrying the frames over HTTP does.
class OtherTransportDevice final : public CEverFocusDevice {
public:
    using CEverFocusDevice::CEverFocusDevice;

    // The mask is kept beside the bytes because a replacing transport receives both and must be
    // able to queue by kind as the base does.
    struct Sent {
        std::vector<BYTE> frame;
        int kindMask;
    };
    std::vector<Sent> sent;

protected:
    // Each override calls the builder for its frame length, so address and checksum still come
    // from the base class; only the delivery differs.
    void SendFrame10(BYTE c, BYTE cmd, BYTE d1, BYTE d2, BYTE d3, BYTE d4, int kindMask) override
    {
        EverFocusFrame10 f{};
        BuildFrame10(f, c, cmd, d1, d2, d3, d4);
        sent.push_back({{f.begin(), f.end()}, kindMask});
    }
    void SendFrame8(BYTE c, BYTE cmd, BYTE d1, BYTE d2, int kindMask) override
    {
        EverFocusFrame8 f{};
        BuildFrame8(f, c, cmd, d1, d2);
        sent.push_back({{f.begin(), f.end()}, kindMask});
    }
    void SendFrame7(BYTE c, BYTE cmd, BYTE d, int kindMask) override
    {
        EverFocusFrame7 f{};
        BuildFrame7(f, c, cmd, d);
        sent.push_back({{f.begin(), f.end()}, kindMask});
    }
};

// The connection is handed over on purpose although nothing should use it: a command that bypassed
// the virtual sends would show up in its count. The calls cover all three frame lengths.
TEST(EverFocusSeam, ASubclassThatReplacesTheSendsTakesEveryCommand)
{
    DriverHarness h;
    OtherTransportDevice d(DriverHarness::Record(kCamEverFocus), &h.connection, h.Services());
    d.PanLeft(100);
    d.MoveDiagonal(-50, 0);
    d.SetAbsolutePosition(360.0f, 90.0f, 30.0f);
    d.CenterOnPoint(50, 50);
    d.SetPatternStep(3, 50, 30);
    d.MenuOn();
    d.ResetCamera();
    // Nothing reached the connection: every command went through the seam.
    EXPECT_EQ(h.connection.Count(), 0u);
    std::vector<std::string> frames;
    for (const auto& s : d.sent)
        frames.push_back(ToHex(s.frame));
    EXPECT_TRUE(FramesAre(frames, {"fa 03 00 01 ef 00 6d", "fc 01 00 01 77 00 00 75",
                                   "fd 01 00 01 00 00 00 07 04 0a", "fd 05 00 01 00 00 0d 6a 00 7a",
                                   "fd 03 00 01 00 00 00 40 00 41", "fa a0 00 01 04 00 1f", "fa a1 00 01 77 00 13",
                                   "fa a2 00 01 1e 00 3b", "fa a3 00 01 aa 00 48", "fa 90 00 01 01 00 0c",
                                   "fc 0c 00 01 55 00 aa 08"}));
    // Eleven frames from seven calls: the absolute position makes two, the pattern step four and
    // the other five calls one each.
    ASSERT_EQ(d.sent.size(), 11u);
    EXPECT_EQ(d.sent[0].kindMask, kKindPan);
    EXPECT_EQ(d.sent[1].kindMask, kKindPanTilt);
    EXPECT_EQ(d.sent[2].kindMask, kKindEverFocusPanTilt);
}

// A subclass that changes a builder changes what the base's sends queue.
class MarkedFrameDevice final : public CEverFocusDevice {
public:
    using CEverFocusDevice::CEverFocusDevice;

protected:
    void BuildFrame7(EverFocusFrame7& out, BYTE c, BYTE cmd, BYTE d) override
    {
        CEverFocusDevice::BuildFrame7(out, c, cmd, d);
        // Written after the base has computed the checksum, so the last byte still belongs to the
        // unmarked frame. The test below therefore expects 5a in byte 5 but the usual 6d at the
        // end.
        out[5] = 0x5A;
    }
};

// The counterpart of the test above: here the base's sends stay and a builder is replaced, which
// proves that the base calls its builders virtually.
TEST(EverFocusSeam, TheBaseSendsBuildThroughTheBuilders)
{
    DriverHarness h;
    MarkedFrameDevice d(DriverHarness::Record(kCamEverFocus), &h.connection, h.Services());
    d.PanLeft(100);
    ASSERT_EQ(h.connection.Count(), 1u);
    EXPECT_TRUE(BytesAre(h.connection.Requests()[0].bytes, "fa 03 00 01 ef 5a 6d"));
}

}   // namespace
