// CSamsungTDevice against a recording connection: frames and masks, the two-step position
// answer, centring, and the lapse of unanswered requests on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "server/drivers/samsung/samsungdevice.h"
#include "server/drivers/samsung/samsungtdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"

namespace {

using TLines = std::vector<std::string>;

// A frame is eleven bytes: a0, eight payload bytes, af and a sum, which is ff less the low byte of
// the payload's total. Here 01 + e0 + 01 gives e2, and ff - e2 is 1d. The tail is what SentT
// appends: mask 1024, reply kind 6 and a reply length of 11, one whole frame.
constexpr const char* kPanTiltQuery = "a0 01 00 e0 01 00 00 00 00 af 1d /1024 r6/11";
constexpr const char* kZoomQuery = "a0 01 00 e0 02 00 00 00 00 af 1c /1024 r6/11";
constexpr const char* kPanTiltAnswer = "a0 01 00 e0 01 57 80 15 e0 af 51";   // 180.004 degrees, tilt 40.001
// 0x0240 is 576 in the camera's zoom units; a report carries that number as its status, beside the
// factor read off the curve.
constexpr const char* kZoomAnswer576 = "a0 01 00 e0 02 02 40 00 00 af da";  // factor 2

// Writes each queued request as one line, so that a test compares whole lists and a missing, extra
// or reordered request fails as surely as a wrong byte.
TLines SentT(const RecordingConnection& connection)
{
    TLines out;
    for (const SentRequest& r : connection.Requests()) {
        std::string line = r.Hex() + " /" + std::to_string(ReplacementMask(r.kindMask)) +
                           (IsStopKind(r.kindMask) ? "S" : "");
        // A plain command has zeros in both and gets no r part, which is how an expected line
        // tells it from a query.
        if (r.replyKind != 0 || r.replyLength != 0)
            line += " r" + std::to_string(r.replyKind) + "/" + std::to_string(r.replyLength);
        out.push_back(line);
    }
    return out;
}

class SamsungTTest : public ::testing::Test {
protected:
    void Reply(const char* hex) { DeliverReply(*dome, kSamsungReplyKind, FromHex(hex)); }
    void Tick(std::int64_t ms)
    {
        // The clock moves before the sweep, so OnTick already sees the new time; the device lock
        // is held around the call.
        h.clock.Advance(ms);
        ScopedLock lock(dome->DeviceLock());
        dome->OnTick();
    }

    // Must stay above dome: members are initialised in declaration order, and dome's initialiser
    // calls h.Make.
    DriverHarness h;
    std::unique_ptr<CSamsungTDevice> dome = h.Make<CSamsungTDevice>(DriverHarness::Record(kCamSamsungT));
};


TEST_F(SamsungTTest, FrameTable)
{
    // German writes a decimal comma. The whole table runs under it, so a frame that depended on
    // the locale would show; the assertion keeps the test from passing where the locale could not
    // be set.
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    // The fifth byte holds direction bits: 02 right, 04 left, 08 up, 10 down. A diagonal joins two
    // (14 is left and down) and a stop sets both bits of its axis (06, 18, or 1e for both axes).
    // Pan and tilt speeds scale to 0..63 and are truncated: 50 gives 31.5, sent as 1f; 20 gives
    // 12.6, sent as 0c; 1 gives 0. An empty list means that nothing may be sent.
    const struct {
        const char* name;
        std::function<void(CSamsungTDevice&)> op;
        TLines sent;
    } cases[] = {
        {"PanLeft 100", [](CSamsungTDevice& d) { d.PanLeft(100); }, {"a0 01 00 00 04 3f 00 00 00 af bb /1"}},
        {"PanRight 50", [](CSamsungTDevice& d) { d.PanRight(50); }, {"a0 01 00 00 02 1f 00 00 00 af dd /1"}},
        {"StopPan", [](CSamsungTDevice& d) { d.StopPan(); }, {"a0 01 00 00 06 00 00 00 00 af f8 /256S"}},
        {"TiltUp 100", [](CSamsungTDevice& d) { d.TiltUp(100); }, {"a0 01 00 00 08 00 3f 00 00 af b7 /2"}},
        {"TiltDown 1", [](CSamsungTDevice& d) { d.TiltDown(1); }, {"a0 01 00 00 10 00 00 00 00 af ee /2"}},
        {"StopTilt", [](CSamsungTDevice& d) { d.StopTilt(); }, {"a0 01 00 00 18 00 00 00 00 af e6 /512S"}},
        {"MoveDiagonal left down", [](CSamsungTDevice& d) { d.MoveDiagonal(-100, 50); },
         {"a0 01 00 00 14 3f 1f 00 00 af 8c /3"}},
        {"MoveDiagonal right up", [](CSamsungTDevice& d) { d.MoveDiagonal(20, -30); },
         {"a0 01 00 00 0a 0c 12 00 00 af d6 /3"}},
        {"StopPanTilt", [](CSamsungTDevice& d) { d.StopPanTilt(); }, {"a0 01 00 00 1e 00 00 00 00 af e0 /524288S"}},
        {"ZoomIn", [](CSamsungTDevice& d) { d.ZoomIn(3); }, {"a0 01 00 00 20 00 00 04 00 af da /4"}},
        {"ZoomOut", [](CSamsungTDevice& d) { d.ZoomOut(3); }, {"a0 01 00 00 40 00 00 04 00 af ba /4"}},
        {"StopZoom", [](CSamsungTDevice& d) { d.StopZoom(); }, {"a0 01 00 00 60 00 00 00 00 af 9e /16384S"}},
        {"FocusFar", [](CSamsungTDevice& d) { d.FocusFar(3); }, {"a0 01 00 01 00 00 00 12 00 af eb /32768"}},
        {"FocusNear", [](CSamsungTDevice& d) { d.FocusNear(3); }, {"a0 01 00 02 00 00 00 12 00 af ea /32768"}},
        {"StopFocus", [](CSamsungTDevice& d) { d.StopFocus(); }, {"a0 01 00 03 00 00 00 00 00 af fb /65536S"}},
        {"IrisOpen", [](CSamsungTDevice& d) { d.IrisOpen(3); }, {"a0 01 00 10 00 00 00 12 00 af dc /131072"}},
        {"IrisClose", [](CSamsungTDevice& d) { d.IrisClose(3); }, {"a0 01 00 08 00 00 00 12 00 af e4 /131072"}},
        {"StopIris", [](CSamsungTDevice& d) { d.StopIris(); }, {"a0 01 00 18 00 00 00 00 00 af e6 /262144S"}},
        {"SetPreset 5", [](CSamsungTDevice& d) { d.SetPreset(5); }, {"a0 01 00 00 03 05 00 00 00 af f6 /0"}},
        {"GotoPreset 7", [](CSamsungTDevice& d) { d.GotoPreset(7); }, {"a0 01 00 00 07 07 00 00 00 af f0 /8"}},
        {"GotoPreset 300 is not sent", [](CSamsungTDevice& d) { d.GotoPreset(300); }, {}},
        {"MenuOn", [](CSamsungTDevice& d) { d.MenuOn(); }, {"a0 01 00 00 b1 00 00 00 00 af 4d /0"}},
        {"MenuOff", [](CSamsungTDevice& d) { d.MenuOff(); }, {"a0 01 00 00 b1 01 00 00 00 af 4c /0"}},
        {"MenuLeft", [](CSamsungTDevice& d) { d.MenuLeft(); }, {"a0 01 00 02 00 07 00 00 00 af f5 /0"}},
        {"MenuEnter", [](CSamsungTDevice& d) { d.MenuEnter(); }, {"a0 01 00 01 00 06 00 00 00 af f7 /0"}},
        {"StartAutoPan", [](CSamsungTDevice& d) { d.StartAutoPan(70); }, {"a0 01 00 00 13 00 10 03 00 af d8 /0"}},
        {"ResetCamera sends nothing", [](CSamsungTDevice& d) { d.ResetCamera(); }, {}},
        {"RequestPosition", [](CSamsungTDevice& d) { d.RequestPosition({"T", "127.0.0.1", 9}); },
         {kPanTiltQuery}},
        {"CenterOnPoint", [](CSamsungTDevice& d) { d.CenterOnPoint(0, 100); }, {kPanTiltQuery}},
        {"SetAbsolutePosition 90 40 2",
         [](CSamsungTDevice& d) { d.SetAbsolutePosition(90.0f, 40.0f, 2.0f); },
         {"a0 01 00 e0 04 2b bf 15 df af 3c /2048", "a0 01 00 e0 07 02 40 00 00 af d5 /4096",
          "a0 01 00 e0 15 00 00 00 00 af 09 /8192"}},
        {"SetAbsolutePosition zoom 0.1 sends no zoom",
         [](CSamsungTDevice& d) { d.SetAbsolutePosition(0.0f, 0.0f, 0.1f); },
         {"a0 01 00 e0 04 00 00 02 6e af aa /2048", "a0 01 00 e0 15 00 00 00 00 af 09 /8192"}},
        {"SetAbsolutePosition zoom 40 stays on the curve",
         [](CSamsungTDevice& d) { d.SetAbsolutePosition(0.0f, 0.0f, 40.0f); },
         {"a0 01 00 e0 04 00 00 02 6e af aa /2048", "a0 01 00 e0 07 05 be 00 00 af 54 /4096",
          "a0 01 00 e0 15 00 00 00 00 af 09 /8192"}},
        {"SetAbsolutePosition infinite sends nothing",
         [](CSamsungTDevice& d) { d.SetAbsolutePosition(0.0f, INFINITY, 2.0f); },
         {}},
    };
    for (const auto& c : cases) {
        // A new harness and driver for each row, so no menu mode, waiting centring or recorded
        // frame of one row reaches the next.
        DriverHarness fresh;
        auto d = fresh.Make<CSamsungTDevice>(DriverHarness::Record(kCamSamsungT));
        c.op(*d);
        EXPECT_EQ(SentT(fresh.connection), c.sent) << c.name;
    }
}

// FrameTable covers the two menu frames, which differ only in a data byte and the sum; this covers
// the mode the driver keeps for itself.
TEST_F(SamsungTTest, MenuOnAndOffSwitchTheMenuMode)
{
    dome->MenuOn();
    EXPECT_TRUE(dome->GetMenuMode());
    dome->MenuOff();
    EXPECT_FALSE(dome->GetMenuMode());
}

TEST_F(SamsungTTest, PanTiltAnswerAsksForTheZoomAndTheZoomAnswerReports)
{
    DriverHarness offset;
    // Subtracting a negative offset raises the reported pan: 180.004 - (-20) = 200.004.
    offset.SetTweak("Cam", "PanOffset", "-20");
    dome = offset.Make<CSamsungTDevice>(DriverHarness::Record(kCamSamsungT));
    dome->RequestPosition({"A", "127.0.0.1", 9});
    // The same requester again takes no second place among the waiting requests; two different
    // ones, as in the lapse test, count as two.
    dome->RequestPosition({"A", "127.0.0.1", 9});
    EXPECT_EQ(dome->GetWaitingRequests(), 1u);
    offset.connection.Clear();

    DeliverReply(*dome, kSamsungReplyKind, FromHex(kPanTiltAnswer));
    EXPECT_EQ(SentT(offset.connection), (TLines{kZoomQuery}));   // exactly one zoom query
    // Pan and tilt alone are not reported: the driver keeps them until the zoom answer completes
    // the position.
    EXPECT_TRUE(offset.reports.Reports().empty());

    DeliverReply(*dome, kSamsungReplyKind, FromHex(kZoomAnswer576));
    const auto reports = offset.reports.Reports();
    ASSERT_EQ(reports.size(), 1u);
    // One unit is about 0.008 degrees, so this tolerance still catches a value that is a single
    // unit off.
    EXPECT_NEAR(reports[0].pan, 200.004, 1e-3);   // the offset is taken off
    EXPECT_NEAR(reports[0].tilt, 40.001, 1e-3);
    EXPECT_NEAR(reports[0].zoom, 2.0, 1e-5);
    EXPECT_EQ(reports[0].status, 576);
    EXPECT_EQ(dome->GetWaitingRequests(), 0u);
}

TEST_F(SamsungTTest, ZoomAnswerWithoutAPanTiltAnswerReportsTheKeptValues)
{
    dome->RequestPosition({"A", "127.0.0.1", 9});
    Reply("a0 01 00 e0 02 00 00 00 00 af 1c");   // zoom units 0: the widest factor, 1
    const auto reports = h.reports.Reports();
    ASSERT_EQ(reports.size(), 1u);
    // No pan and tilt answer has arrived yet, so the kept values are still their initial zeros.
    EXPECT_FLOAT_EQ(reports[0].pan, 0.0f);
    EXPECT_FLOAT_EQ(reports[0].tilt, 0.0f);
    EXPECT_FLOAT_EQ(reports[0].zoom, 1.0f);
}

TEST_F(SamsungTTest, BadAnswersCountAnErrorOthersAreIgnored)
{
    dome->RequestPosition({"A", "127.0.0.1", 9});
    h.connection.Clear();
    Reply("a0 01 00 e0 02 02 40 00 00 af db");      // wrong sum
    Reply("a0 01 00 e0 02 02 40 00 00 af");         // short
    Reply("a0 01 00 e0 02 02 40 00 00 af da 00");   // long
    EXPECT_EQ(dome->GetErrorCount(), 3);
    // This and the next frame have the right length and a correct sum, so they are passed over
    // without counting as errors.
    Reply("a0 01 00 00 04 3f 00 00 00 af bb");      // no position answer
    Reply("a0 01 00 e0 05 00 00 00 00 af 19");      // a position command it never asked for
    EXPECT_EQ(dome->GetErrorCount(), 3);
    EXPECT_TRUE(h.reports.Reports().empty());
    EXPECT_EQ(h.connection.Count(), 0u);
    // Neither a damaged nor an unrelated answer uses up the request; a good one could still serve
    // it.
    EXPECT_EQ(dome->GetWaitingRequests(), 1u);
}

TEST_F(SamsungTTest, UnansweredRequestsLapseTwelveSecondsAfterTheLastQuery)
{
    dome->RequestPosition({"A", "127.0.0.1", 9});
    Tick(11950);
    EXPECT_EQ(dome->GetWaitingRequests(), 1u);
    // The driver repeats no query.
    EXPECT_EQ(h.connection.Count(), 1u);
    // Reaches exactly 12000 ms, which already counts as lapsed; 50 ms earlier the request was
    // still waiting.
    Tick(50);
    EXPECT_EQ(dome->GetWaitingRequests(), 0u);
    Reply(kPanTiltAnswer);
    Reply(kZoomAnswer576);
    EXPECT_TRUE(h.reports.Reports().empty());

    // A newer request's query gives all of them another 12 s.
    dome->RequestPosition({"A", "127.0.0.1", 9});
    Tick(8000);
    dome->RequestPosition({"B", "127.0.0.1", 9});
    // A's own query is now 16 s old but B's only 8 s, and the newer one counts for both.
    Tick(8000);
    EXPECT_EQ(dome->GetWaitingRequests(), 2u);
}

TEST_F(SamsungTTest, CentringMovesThroughAnAbsolutePositionWithoutZoom)
{
    dome->CenterOnPoint(50, 50);
    Reply(kPanTiltAnswer);
    // Drops the position queries from the record, so that only what the zoom answer sets off is
    // compared.
    h.connection.Clear();
    Reply(kZoomAnswer576);
    // The centre of the picture: the current position again (the way back through degrees
    // truncates, so pan 0x5780 returns as 0x577f), and no zoom frame.
    EXPECT_EQ(SentT(h.connection), (TLines{"a0 01 00 e0 04 57 7f 15 e0 af 4f /2048",
                                          "a0 01 00 e0 15 00 00 00 00 af 09 /8192"}));
    EXPECT_FALSE(dome->IsCentrePending());

    // Right of the centre: more pan.
    dome->CenterOnPoint(100, 50);
    Reply(kPanTiltAnswer);
    h.connection.Clear();
    Reply(kZoomAnswer576);
    // Without a frame, at(0) throws and the test fails here instead of reading past the end. Bytes
    // 5 and 6, counted from 0, are the pan, high byte first.
    const std::vector<std::uint8_t> f = FromHex(h.connection.Frames().at(0));
    EXPECT_GT((f[5] << 8) | f[6], 0x5780);
}

TEST_F(SamsungTTest, CentringLapsesAndResetForgetsIt)
{
    dome->CenterOnPoint(100, 50);
    // One millisecond past five seconds. The zoom answer that comes afterwards must not move the
    // camera, hence the count of 0 below.
    Tick(5001);
    EXPECT_FALSE(dome->IsCentrePending());
    Reply(kPanTiltAnswer);
    h.connection.Clear();
    Reply(kZoomAnswer576);
    EXPECT_EQ(h.connection.Count(), 0u);

    dome->CenterOnPoint(100, 50);
    // Sends no frame, as FrameTable shows, but still drops the waiting centring.
    dome->ResetCamera();
    EXPECT_FALSE(dome->IsCentrePending());
}

}   // namespace
