// CLiLinDevice (3-byte protocol) against the recording connection: the frames and kind
// masks of every operation, the state the frames carry, and what is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/drivers/lilin/lilindevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace lilintest {

// "<frame> /<mask>[S]" of each recorded request.
std::vector<std::string> LiLinSent(const RecordingConnection& c)
{
    std::vector<std::string> out;
    for (const SentRequest& r : c.Requests())
        out.push_back(r.Hex() + " /" + std::to_string(ReplacementMask(r.kindMask)) +
                      (IsStopKind(r.kindMask) ? "S" : ""));
    return out;
}

class LiLinTest : public ::testing::Test {
protected:
    std::unique_ptr<CLiLinDevice> Make(int address = 1)
    {
        CCamConfig record = DriverHarness::Record(kCamLilinVeyra);
        // The address can be set so that a test can use one wider than a byte.
        record.addr485 = address;
        return h.Make<CLiLinDevice>(record);
    }
    DriverHarness h;
};

}   // namespace lilintest

using lilintest::LiLinSent;
using lilintest::LiLinTest;

// The data byte for right at 100 is 0x80 + 0 x 8 + 7 = 0x87; tilt 50 then scales to 3, giving 0x80
// + 24 + 7 = 0x9F. Command 0x15 is right, up and zoom in together; PanLeft swaps right for left
// and drops the zoom but keeps up, leaving 0x06.
TEST_F(LiLinTest, MovementFramesCarryTheWholeState)
{
    auto dome = Make();
    dome->PanRight(100);
    dome->TiltUp(50);   // right and up, tilt speed 3, pan speed 7
    dome->ZoomIn(0);    // zoom joins the running directions
    dome->PanLeft(100);   // a pan command drops the lens bits
    dome->StopPan();      // every stop ends every movement
    EXPECT_EQ(LiLinSent(h.connection), (std::vector<std::string>{
                                           "01 01 87 /1", "01 05 9f /2", "01 15 9f /4", "01 06 9f /1",
                                           "01 00 ff /1024S"}));
    // Cleared along with the stop, so the next movement starts without old directions or speeds.
    EXPECT_EQ(dome->GetState(), 0);
    EXPECT_EQ(dome->GetPanSpeed(), 0);
    EXPECT_EQ(dome->GetTiltSpeed(), 0);
}

TEST_F(LiLinTest, OperationTable)
{
    // A negative pan is left and a negative tilt is up. Speeds truncate: 14 gives pan 0 and 29
    // gives tilt 2, so 0x80 + 16 = 0x90, and the direction bit is set even at speed 0. Likewise 99
    // gives 6, not 7: 0x80 + 48 = 0xB0.
    const struct {
        const char* name;
        std::function<void(CLiLinDevice&)> op;
        std::vector<std::string> sent;
    } cases[] = {
        {"diagonal left-down", [](CLiLinDevice& d) { d.MoveDiagonal(-100, 50); }, {"01 0a 9f /3"}},
        {"diagonal right-up", [](CLiLinDevice& d) { d.MoveDiagonal(14, -29); }, {"01 05 90 /3"}},
        {"speed 99 truncates", [](CLiLinDevice& d) { d.TiltDown(99); }, {"01 08 b0 /2"}},
        {"zoom out", [](CLiLinDevice& d) { d.ZoomOut(0); }, {"01 20 80 /4"}},
        {"focus far then near",
         [](CLiLinDevice& d) {
             // Near replaces far instead of joining it: the command is 0x80, not 0xC0.
             d.FocusFar(0);
             d.FocusNear(0);
         },
         {"01 40 80 /256", "01 80 80 /256"}},
        {"iris", [](CLiLinDevice& d) {
             // Iris frames have command 0 and choose open or close by the data byte, so they carry
             // no movement state.
             d.IrisOpen(0);
             d.IrisClose(0);
         },
         {"01 00 00 /512", "01 00 01 /512"}},
        {"every stop", [](CLiLinDevice& d) {
             // Five different stops give one frame under one mask, so a queue needs to keep only
             // the newest.
             d.StopTilt();
             d.StopPanTilt();
             d.StopZoom();
             d.StopFocus();
             d.StopIris();
         },
         {"01 00 ff /1024S", "01 00 ff /1024S", "01 00 ff /1024S", "01 00 ff /1024S", "01 00 ff /1024S"}},
        {"menu", [](CLiLinDevice& d) {
             d.MenuOn();
             d.MenuOff();
         },
         {"01 00 06 /0", "01 00 03 /0"}},
        {"auto-pan and scan stop share a frame", [](CLiLinDevice& d) {
             d.StartAutoPan(50);
             d.StopScan();
         },
         {"01 00 0a /0", "01 00 0a /0"}},
        {"nothing for scan start and auto-pan stop", [](CLiLinDevice& d) {
             // The driver overrides neither call, so the base class versions run, and they send
             // nothing.
             d.StartScan(1);
             d.StopAutoPan();
         },
         {}},
        {"go to preset carries n", [](CLiLinDevice& d) { d.GotoPreset(5); }, {"41 05 00 /8"}},
        // The dome's store frame has no preset number: every store writes the same slot.
        {"store ignores n", [](CLiLinDevice& d) {
             d.SetPreset(5);
             d.SetPreset(9);
         },
         {"81 05 ff /0", "81 05 ff /0"}},
        {"presets outside a byte send nothing", [](CLiLinDevice& d) {
             d.GotoPreset(256);
             d.GotoPreset(-1);
             d.SetPreset(300);
         },
         {}},
    };
    for (const auto& c : cases) {
        h.connection.Clear();
        // A new dome for each row, because the state byte carries over between calls.
        auto dome = Make();
        c.op(*dome);
        EXPECT_EQ(LiLinSent(h.connection), c.sent) << c.name;
    }
}

TEST_F(LiLinTest, AddressIsTheLowByteAndNoAnswerIsAsked)
{
    // Only the low byte, 0x23, enters the frame, and the go-to adds 0x40 to make 0x63; the request
    // itself still holds the whole 0x123.
    auto dome = Make(0x123);
    dome->GotoPreset(2);
    dome->PanRight(100);
    const auto requests = h.connection.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(BytesAre(requests[0].bytes, "63 02 00"));
    EXPECT_TRUE(BytesAre(requests[1].bytes, "23 01 87"));
    for (const SentRequest& r : requests) {
        EXPECT_EQ(r.address, 0x123);
        EXPECT_EQ(r.replyKind, 0);
        EXPECT_EQ(r.replyLength, 0);
        EXPECT_TRUE(r.deviceName.empty());
    }
}

TEST_F(LiLinTest, BaseMovementReachesTheDomeAndStopAllSendsStops)
{
    auto dome = Make();
    dome->MoveFrame(0x3, 100, 100);   // up and right
    // The base class ends the move through three separate stop calls, and here each becomes the
    // full stop frame. The port queue would keep one of them, as they share a mask.
    dome->StopFrame(0);
    EXPECT_EQ(LiLinSent(h.connection),
              (std::vector<std::string>{"01 05 bf /3", "01 00 ff /1024S", "01 00 ff /1024S", "01 00 ff /1024S"}));
    EXPECT_EQ(dome->GetActiveBits(), 0);
}

TEST_F(LiLinTest, WithoutAConnectionNothingIsSent)
{
    // The driver holds null in place of the harness connection, so each send has to check for it
    // first.
    auto dome = h.MakeWith<CLiLinDevice>(DriverHarness::Record(kCamLilinVeyra), nullptr);
    dome->PanRight(50);
    dome->GotoPreset(1);
    EXPECT_EQ(dome->GetStatusText(), "");
    EXPECT_EQ(h.connection.Count(), 0u);
}
