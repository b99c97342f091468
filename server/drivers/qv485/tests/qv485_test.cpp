// The hub drivers' commands: bytes, kind masks, protocol and address of every operation,
// recorded as SendHubCommand calls.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "server/devices/driverfactory.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/qv485/qv485device.h"
#include "server/drivers/qv485/qv485drivers.h"
#include "server/drivers/qv485/qv485okodevice.h"
#include "server/drivers/qv485/qv485pelcodevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// "<command bytes> /<mask>" of one recorded hub command; a stop's mask ends in "S", a
// store's mask is "store".
std::string Describe(const SentRequest& r)
{
    // A store is told apart before the mask is read as a number, so its text names the kind and
    // never shows a figure.
    std::string text = r.Hex();
    // The connection appends the protocol byte; the driver hands over the command only.
    if (IsStoreKind(r.kindMask))
        return text + " /store";
    text += " /" + std::to_string(ReplacementMask(r.kindMask)) + (IsStopKind(r.kindMask) ? "S" : "");
    return text;
}

// Keeps the order in which the requests were recorded, so comparing the result with a list checks
// bytes, masks, count and order at once.
std::vector<std::string> Described(const RecordingConnection& conn)
{
    std::vector<std::string> out;
    for (const SentRequest& r : conn.Requests())
        out.push_back(Describe(r));
    return out;
}

// Gives each test its own harness, whose recording connection keeps what the devices made from it
// send. Tests that use one device for several cases clear that connection between them, as the
// records otherwise add up.
class QV485DeviceTest : public ::testing::Test {
protected:
    // The default address 3 is the one the per-request checks below expect, so the two have to
    // change together.
    CCamConfig HubRecord(int camType, int address = 3)
    {
        CCamConfig record = DriverHarness::Record(camType, kConnQV485Comm);
        record.addr485 = address;
        return record;
    }

    DriverHarness h;
};

}   // namespace

// Calls each operation directly on the plain device class and compares everything that reaches the
// connection. An operation that sends one command too many fails just like one that sends the
// wrong bytes.
TEST_F(QV485DeviceTest, EveryOperationSendsItsCommandWithItsMask)
{
    struct Case {
        const char* name;
        std::function<void(CQV485Device&)> call;
        std::vector<std::string> sent;
    };
    // Speeds appear in hex, so PanRight(100) gives 64 twice and PanLeft(40) gives 28 twice.
    // RunPattern sends its number plus one, 5 as 06, while StopPattern sends 5 as 05. The pan and
    // tilt stops go out twice with the same bytes; the second copy has a mask of its own, 256 or
    // 512, which the pan and tilt movements here do not carry, so a following movement cannot
    // replace it in the queue.
    const Case cases[] = {
        {"PanRight", [](CQV485Device& d) { d.PanRight(100); }, {"50 01 64 64 /1"}},
        {"PanLeft", [](CQV485Device& d) { d.PanLeft(40); }, {"50 02 28 28 /1"}},
        {"TiltUp", [](CQV485Device& d) { d.TiltUp(1); }, {"50 03 01 01 /2"}},
        {"TiltDown", [](CQV485Device& d) { d.TiltDown(0); }, {"50 04 00 00 /2"}},
        {"StopPan", [](CQV485Device& d) { d.StopPan(); }, {"50 00 64 64 /1S", "50 00 64 64 /256S"}},
        {"StopTilt", [](CQV485Device& d) { d.StopTilt(); }, {"50 00 00 00 /2S", "50 00 00 00 /512S"}},
        {"StopPanTilt", [](CQV485Device& d) { d.StopPanTilt(); }, {"50 00 64 64 /3S"}},
        // Lens commands carry 0x32 whatever speed they are given.
        {"ZoomIn", [](CQV485Device& d) { d.ZoomIn(100); }, {"50 10 32 32 /4"}},
        {"ZoomOut", [](CQV485Device& d) { d.ZoomOut(7); }, {"50 11 32 32 /4"}},
        {"StopZoom", [](CQV485Device& d) { d.StopZoom(); }, {"50 00 00 00 /4S"}},
        {"FocusFar", [](CQV485Device& d) { d.FocusFar(0); }, {"50 12 32 32 /0"}},
        {"FocusNear", [](CQV485Device& d) { d.FocusNear(99); }, {"50 13 32 32 /0"}},
        {"StopFocus", [](CQV485Device& d) { d.StopFocus(); }, {"50 00 00 00 /1024S"}},
        {"IrisOpen", [](CQV485Device& d) { d.IrisOpen(10); }, {"50 14 32 32 /0"}},
        {"IrisClose", [](CQV485Device& d) { d.IrisClose(10); }, {"50 15 32 32 /0"}},
        {"StopIris", [](CQV485Device& d) { d.StopIris(); }, {"50 00 00 00 /2048S"}},
        {"MenuOn", [](CQV485Device& d) { d.MenuOn(); }, {"51 20 00 /0"}},
        {"MenuOff", [](CQV485Device& d) { d.MenuOff(); }, {"51 21 00 /0"}},
        {"StartScan", [](CQV485Device& d) { d.StartScan(77); }, {"51 23 00 /0"}},
        {"StopScan", [](CQV485Device& d) { d.StopScan(); }, {"51 24 00 /0"}},
        {"MenuEnter", [](CQV485Device& d) { d.MenuEnter(); }, {"51 25 00 /0"}},
        {"GotoPreset", [](CQV485Device& d) { d.GotoPreset(5); }, {"51 26 05 /8"}},
        {"StartAutoPan", [](CQV485Device& d) { d.StartAutoPan(60); }, {"51 27 00 /0"}},
        {"StopAutoPan", [](CQV485Device& d) { d.StopAutoPan(); }, {"51 28 00 /0"}},
        {"RunPattern", [](CQV485Device& d) { d.RunPattern(5); }, {"51 2a 06 /0"}},
        {"StopPattern", [](CQV485Device& d) { d.StopPattern(5); }, {"51 2b 05 /0"}},
        {"SetPreset", [](CQV485Device& d) { d.SetPreset(200); }, {"51 31 c8 /store"}},
        {"RandomScan", [](CQV485Device& d) { d.RandomScan(); }, {"51 4f 00 /0"}},
        {"FrameScan", [](CQV485Device& d) { d.FrameScan(); }, {"51 50 00 /0"}},
        {"HubLensAction", [](CQV485Device& d) { d.HubLensAction(); }, {"50 16 32 32 /0"}},
        {"HubMenuEnter", [](CQV485Device& d) { d.HubMenuEnter(); }, {"51 25 00 /0"}},
        {"HubIdle", [](CQV485Device& d) { d.HubIdle(); }, {}},
    };
    for (const Case& c : cases) {
        h.connection.Clear();
        // A new device for each case starts without active bits, so no operation is judged by what
        // an earlier one left running.
        auto device = h.Make<CQV485Device>(HubRecord(kCamLilin));
        c.call(*device);
        EXPECT_EQ(Described(h.connection), c.sent) << c.name;
        // The text compared above covers bytes and mask only; the remaining fields of the request
        // are checked here. HubIdle sends nothing, so for that case the loop has no pass.
        for (const SentRequest& r : h.connection.Requests()) {
            EXPECT_EQ(r.via, SentRequest::Via::HubCommand) << c.name;
            EXPECT_EQ(r.address, 3) << c.name;
            EXPECT_EQ(r.protocol, kCamLilin) << c.name;
            EXPECT_EQ(r.length, static_cast<int>(r.bytes.size())) << c.name;
            // The driver asks for no reply of its own; kind and length stay 0 for each of these
            // commands.
            EXPECT_EQ(r.replyKind, 0) << c.name;
            EXPECT_EQ(r.replyLength, 0) << c.name;
            EXPECT_EQ(r.deviceName, "") << c.name;
        }
    }
}

// Takes the path of a client's input instead of calling the operations: the frames must end in the
// same bytes and masks as the direct calls above.
TEST_F(QV485DeviceTest, CommandsReachTheDeviceThroughFramesAndCommandCodes)
{
    auto device = h.Make<CQV485Device>(HubRecord(kCamLilin));
    device->MoveFrame(PTZ_LEFT, 40, 0);
    // A command frame holds the code in its low byte and the argument above it, so 5 << 8 hands
    // the preset number 5 to GotoPreset.
    device->CommandFrame(CMD_PRESET_GOTO | (5 << 8));
    device->CommandFrame(CMD_PATTERN_RUN | (5 << 8));
    // The frame names no bits, yet the pan from the first frame is stopped: the preset and the
    // pattern in between did not end it for the driver. The tilt never ran, so no tilt stop is
    // sent.
    device->StopFrame(0);
    EXPECT_EQ(Described(h.connection),
              (std::vector<std::string>{"50 02 28 28 /1", "51 26 05 /8", "51 2a 06 /0", "50 00 64 64 /1S",
                                        "50 00 64 64 /256S"}));
}

// The protocol of a request is the camera type's own number. This holds for the derived classes
// too, which leave the sending to the base class.
TEST_F(QV485DeviceTest, EveryTypeNamesItsProtocolAndTheAddressGoesAsGiven)
{
    struct Case {
        int camType;
        std::function<std::unique_ptr<CQV485Device>(DriverHarness&, const CCamConfig&)> make;
    };
    // The class is a template argument of Make and cannot be picked by a value at run time, hence
    // one small function per type. The pairs must agree with those of RegisterQV485Drivers.
    const Case cases[] = {
        {kCamSamsung, [](DriverHarness& d, const CCamConfig& r) { return d.Make<CQV485Device>(r); }},
        {kCamYoko, [](DriverHarness& d, const CCamConfig& r) { return d.Make<CQV485Device>(r); }},
        {kCamOKO, [](DriverHarness& d, const CCamConfig& r) { return d.Make<CQV485OkoDevice>(r); }},
        {kCamKalatel, [](DriverHarness& d, const CCamConfig& r) { return d.Make<CQV485Device>(r); }},
        {kCamLilin, [](DriverHarness& d, const CCamConfig& r) { return d.Make<CQV485Device>(r); }},
        {kCamPelcoD, [](DriverHarness& d, const CCamConfig& r) { return d.Make<CQV485PelcoDevice>(r); }},
        {kCamPelcoP, [](DriverHarness& d, const CCamConfig& r) { return d.Make<CQV485PelcoDevice>(r); }},
        {kCamLG, [](DriverHarness& d, const CCamConfig& r) { return d.Make<CQV485Device>(r); }},
    };
    for (const Case& c : cases) {
        // 1 and 255 fit a byte and 300 does not. Its low byte is 44, so a driver that cut the
        // address itself would already show 44 here.
        for (int address : {1, 255, 300}) {
            h.connection.Clear();
            auto device = c.make(h, HubRecord(c.camType, address));
            device->PanLeft(40);
            // An assertion that ends the test, because the next line reads the first request and
            // would reach past the end of an empty list.
            ASSERT_EQ(h.connection.Count(), 1u) << "type " << c.camType;
            const SentRequest r = h.connection.Requests()[0];
            EXPECT_EQ(r.protocol, c.camType);
            // The connection keeps the low byte; the driver passes the record's address.
            EXPECT_EQ(r.address, address);
            EXPECT_EQ(r.Hex(), "50 02 28 28");
        }
    }
}

TEST_F(QV485DeviceTest, DiagonalActionFollowsTheSigns)
{
    // The signs only choose the action byte: 05 up and right, 06 up and left, 07 down and right,
    // 08 down and left. The speeds follow without sign, pan before tilt, so -50 and -20 give 06,
    // then 32 and 14, which are 50 and 20 in hex.
    const struct {
        int pan, tilt;
        const char* sent;
    } cases[] = {
        {0, -30, "50 05 00 1e /3"},     // zero pan counts as right
        {50, -20, "50 05 32 14 /3"},    // up and right
        {-50, -20, "50 06 32 14 /3"},   // up and left
        {50, 0, "50 07 32 00 /3"},      // zero tilt counts as down
        {10, 100, "50 07 0a 64 /3"},    // down and right
        {-100, 1, "50 08 64 01 /3"},    // down and left
        {-100, -100, "50 06 64 64 /3"},
    };
    auto device = h.Make<CQV485Device>(HubRecord(kCamSamsung));
    for (const auto& c : cases) {
        h.connection.Clear();
        device->MoveDiagonal(c.pan, c.tilt);
        EXPECT_EQ(Described(h.connection), std::vector<std::string>{c.sent}) << c.pan << ", " << c.tilt;
    }
}

TEST_F(QV485DeviceTest, DiagonalFramesReachMoveDiagonalWithTheirSpeeds)
{
    auto device = h.Make<CQV485Device>(HubRecord(kCamSamsung));
    // The two speeds differ so that a mix-up of the axes would show: 30 is 1e in the pan byte and
    // 70 is 46 in the tilt byte.
    device->MoveFrame(PTZ_UP | PTZ_LEFT, 30, 70);
    device->MoveFrame(PTZ_UP | PTZ_LEFT, 30, 70);   // already running: nothing
    device->MoveVector(20, 90);                     // right and down
    EXPECT_EQ(Described(h.connection), (std::vector<std::string>{"50 06 1e 46 /3", "50 07 14 5a /3"}));
}

// What counts is the number that goes into the byte, not the argument. Presets and StopPattern
// send the argument as it is, so 255 is their last valid one. RunPattern adds one first, which
// moves its range down: -1 goes out as 00, 254 as ff, and 255 is already too large.
TEST_F(QV485DeviceTest, NumbersThatDoNotFitTheByteAreNotSent)
{
    auto device = h.Make<CQV485Device>(HubRecord(kCamYoko));
    device->GotoPreset(0);
    device->GotoPreset(255);
    device->SetPreset(255);
    device->RunPattern(254);   // the hub's pattern 255
    device->StopPattern(255);
    device->RunPattern(-1);    // the hub's pattern 0
    EXPECT_EQ(Described(h.connection), (std::vector<std::string>{"51 26 00 /8", "51 26 ff /8", "51 31 ff /store",
                                                                 "51 2a ff /0", "51 2b ff /0", "51 2a 00 /0"}));
    // Drops the accepted commands, so the count at the end speaks for the refused numbers alone.
    h.connection.Clear();
    // Wrapped to one byte these would name other presets and patterns.
    device->GotoPreset(256);
    // 261 is 256 + 5, so its low byte would send the camera to preset 5.
    device->GotoPreset(261);
    device->SetPreset(-1);
    device->RunPattern(255);
    // Adding one to the largest int overflows, which is undefined for signed numbers, so the range
    // check must not depend on a sum made in int.
    device->RunPattern(std::numeric_limits<int>::max());
    device->StopPattern(256);
    device->StopPattern(std::numeric_limits<int>::min());
    // The largest argument a `c` frame carries.
    device->CommandFrame(0xFFFFFF00u | CMD_PRESET_SET);
    EXPECT_EQ(h.connection.Count(), 0u) << testing::PrintToString(Described(h.connection));
}

// The packet is 52, then pan, tilt, zoom and a zero byte. Each value is limited on its own, so one
// that is out of range does not stop the others from being sent.
TEST_F(QV485DeviceTest, HubPositionTruncatesAndKeepsEachValueInRange)
{
    // A NaN compares false with every number, so a limit built from plain comparisons may let it
    // through, and converting it to an integer is undefined. Here it has to end at the lower bound
    // of each field, 00 00 01.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Pan maps 0 to 360 degrees onto 0 to 255, tilt is sent in whole degrees from 0 to 90 and zoom
    // in whole steps from 1 to 32. The second case tells cutting from rounding: 127.5, 45.9 and
    // 3.7 give 7f 2d 03, where rounding up would give 80 2e 04.
    const struct {
        float pan, tilt, zoom;
        const char* sent;
    } cases[] = {
        {0.0f, 0.0f, 1.0f, "52 00 00 01 00 /0"},
        {180.0f, 45.9f, 3.7f, "52 7f 2d 03 00 /0"},     // 127.5 -> 127
        {359.0f, 89.99f, 31.9f, "52 fe 59 1f 00 /0"},   // 254.29 -> 254
        {360.0f, 90.0f, 32.0f, "52 ff 5a 20 00 /0"},
        {720.0f, 100.0f, 40.0f, "52 ff 5a 20 00 /0"},
        {-10.0f, -1.0f, 0.5f, "52 00 00 01 00 /0"},
        {nan, nan, nan, "52 00 00 01 00 /0"},
        {inf, -inf, inf, "52 ff 00 20 00 /0"},
    };
    auto device = h.Make<CQV485Device>(HubRecord(kCamKalatel));
    for (const auto& c : cases) {
        h.connection.Clear();
        device->GotoHubPosition(c.pan, c.tilt, c.zoom);
        EXPECT_EQ(Described(h.connection), std::vector<std::string>{c.sent}) << c.pan << " " << c.tilt << " " << c.zoom;
    }
    EXPECT_EQ(device->HubQuery(), 0);
}

// A stop of one axis or of one lens function makes the driver forget all the movements it took as
// running, not just its own.
TEST_F(QV485DeviceTest, EveryStopClearsAllActiveBits)
{
    const struct {
        const char* name;
        void (CQV485Device::*stop)();
    } stops[] = {
        {"StopPan", &CQV485Device::StopPan},     {"StopTilt", &CQV485Device::StopTilt},
        {"StopPanTilt", &CQV485Device::StopPanTilt}, {"StopZoom", &CQV485Device::StopZoom},
        {"StopFocus", &CQV485Device::StopFocus}, {"StopIris", &CQV485Device::StopIris},
    };
    for (const auto& s : stops) {
        auto device = h.Make<CQV485Device>(HubRecord(kCamLG));
        // Starts pan, tilt, zoom and focus together, so whichever stop follows finds bits that
        // belong to other movements. The iris bit is left out, so StopIris has only foreign bits
        // to clear.
        device->MoveFrame(PTZ_RIGHT | PTZ_UP | PTZ_ZOOM_IN | PTZ_FOCUS_FAR, 50, 50);
        // Without this check a frame that started nothing would let the test pass, since the bits
        // would be 0 before the stop as well.
        ASSERT_NE(device->GetActiveBits(), 0);
        (device.get()->*s.stop)();
        EXPECT_EQ(device->GetActiveBits(), 0) << s.name;
    }
}

TEST_F(QV485DeviceTest, ZoomStopDuringAPanLetsTheSameFrameStartThePanAgain)
{
    auto device = h.Make<CQV485Device>(HubRecord(kCamLG));
    device->MoveFrame(PTZ_RIGHT, 60, 0);
    // The pan already runs at 60, so this frame adds only the zoom command.
    device->MoveFrame(PTZ_RIGHT | PTZ_ZOOM_IN, 60, 0);
    // Only the zoom stop is sent, but the pan bit is cleared with it. The next frame therefore
    // looks like a new pan and sends 50 01 3c 3c a second time, although its speed is still 60.
    device->StopFrame(PTZ_ZOOM_IN);
    device->MoveFrame(PTZ_RIGHT, 60, 0);
    EXPECT_EQ(Described(h.connection), (std::vector<std::string>{"50 01 3c 3c /1", "50 10 32 32 /4",
                                                                 "50 00 00 00 /4S", "50 01 3c 3c /1"}));
}

// These calls end in the driver without a command and without an error. The position request gets
// no report either, so a caller must not wait for one.
TEST_F(QV485DeviceTest, PositionsAreNotSupported)
{
    auto device = h.Make<CQV485Device>(HubRecord(kCamSamsung));
    device->SetAbsolutePosition(10.0f, 20.0f, 2.0f);
    device->CenterOnPoint(10, 10);
    device->RequestPosition(CPositionRequest{"tag", "127.0.0.1", 4000});
    device->ResetCamera();
    device->AuxOn();
    EXPECT_EQ(h.connection.Count(), 0u);
    EXPECT_TRUE(h.reports.Reports().empty());
}

TEST_F(QV485DeviceTest, StatusIsTheConnectionsAndAForeignConnectionSendsNothing)
{
    // The text is set on the connection, not on the device, which shows that the device passes it
    // on.
    h.connection.SetStatus("Unable to open COM3");
    auto device = h.Make<CQV485Device>(HubRecord(kCamSamsung));
    EXPECT_EQ(device->GetStatusText(), "Unable to open COM3");

    // A hand-edited record may name a camera type of the hub on another connection type.
    auto stray = h.MakeOnHttp<CQV485PelcoDevice>(HubRecord(kCamPelcoD));
    // The driver finds no hub connection to use here, so it gives a status text of its own instead
    // of the connection's.
    EXPECT_EQ(stray->GetStatusText(), "Not connected");
    stray->MoveFrame(PTZ_RIGHT | PTZ_DOWN, 50, 50);
    stray->StopFrame(0);
    stray->StartAutoPan(10);
    // 6000 ms is past the 5000 ms period, so the tick does reach the renewal. That start, like the
    // frames before it, must not turn into a call on the HTTP connection.
    h.clock.Advance(6000);
    stray->OnTick();
    EXPECT_TRUE(h.http.Calls().empty());
    // A device without a connection has to stand a movement frame and a status request without
    // following the null pointer.
    auto noConnection = h.MakeWith<CQV485OkoDevice>(HubRecord(kCamOKO), nullptr);
    noConnection->MoveFrame(PTZ_LEFT, 50, 50);
    EXPECT_EQ(noConnection->GetStatusText(), "Not connected");
}

// Uses the makers as stored in the table, so it covers the step from a type number to an object
// that the other tests skip by naming the class.
TEST(QV485Drivers, RegistrationGivesEveryHubTypeItsClass)
{
    DriverTable table;
    RegisterQV485Drivers(table);
    DriverHarness h;
    for (int type = 0; type < kCamTypeCount; ++type) {
        const DriverTable::Entry entry = table.Find(type);
        // The loop runs over all camera types, and those above kCamLG must stay empty, so an entry
        // for a type that is not the hub's is caught too.
        if (type > kCamLG) {
            EXPECT_EQ(entry.maker, nullptr) << "type " << type;
            continue;
        }
        ASSERT_NE(entry.maker, nullptr) << "type " << type;
        EXPECT_EQ(entry.transport, DriverTransport::Connection);
        auto device = entry.maker(DriverHarness::Record(type, kConnQV485Comm), &h.connection, h.Services());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetType(), type);
        // The maker returns a base pointer, so the class is found by casts. The cast to
        // CQV485Device succeeds for the derived classes as well; only the two flags together show
        // that a type got the plain class.
        const bool oko = dynamic_cast<CQV485OkoDevice*>(device.get()) != nullptr;
        const bool pelco = dynamic_cast<CQV485PelcoDevice*>(device.get()) != nullptr;
        EXPECT_NE(dynamic_cast<CQV485Device*>(device.get()), nullptr) << "type " << type;
        EXPECT_EQ(oko, type == kCamOKO) << "type " << type;
        EXPECT_EQ(pelco, type == kCamPelcoD || type == kCamPelcoP) << "type " << type;
    }
}
