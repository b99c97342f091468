// CSamsungDevice against a recording connection: the frames with their masks, the answers,
// and the query, drop, lapse and reset timelines on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "server/devices/ptzbits.h"
#include "server/drivers/samsung/samsungdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/zoom/zoomcurves.h"
#include "testsupport/scopedenv.h"

namespace {

using Lines = std::vector<std::string>;

// The movement frame that follows an absolute position frame. Its mask 16384 differs from the
// position's 2048, so the two count as different kinds of request.
constexpr const char* kPositionGoLine = "a0 ff 01 01 04 00 00 00 fa /16384";

// "<frame> /<mask>[S] [reply kind/length]" of every request, oldest first.
Lines Sent(const RecordingConnection& connection)
{
    // The reply part is added only when a request asks for an answer. An expected line without it
    // therefore also checks that the driver waits for no reply to that frame.
    Lines out;
    for (const SentRequest& r : connection.Requests()) {
        // Frames alone can't tell the stops apart: with nothing else moving, StopPan, StopTilt and
        // StopZoom all send a0 ff 01 01 00 00 00 00 fe. The mask and the S show which axis is
        // meant.
        std::string line = r.Hex() + " /" + std::to_string(ReplacementMask(r.kindMask)) +
                           (IsStopKind(r.kindMask) ? "S" : "");
        if (r.replyKind != 0 || r.replyLength != 0)
            line += " r" + std::to_string(r.replyKind) + "/" + std::to_string(r.replyLength);
        out.push_back(line);
    }
    return out;
}

// The position query as Sent shows it.
std::string Q()
{
    return "a0 ff 01 50 ff ff ff ff b3 /1024 r6/9";
}

// Builds a camera answer with the driver's own packer and checksum, in raw units: five to the
// degree for pan and tilt, curve units for zoom. Answer(450, 225, 1850) stands for 90 and 45
// degrees at factor 2 and packs to 38 4e 17 3a. The packer only masks each field to its width, so
// values out of range, such as pan 1810 or tilt 451, still reach the reader unchanged.
std::string Answer(int panUnits, int tiltUnits, int zoomUnits)
{
    const auto word = SamsungPositionBytes(panUnits, tiltUnits, zoomUnits);
    const SamsungFrame f = BuildSamsungFrame(1, kSamsungClassQuery, word[0], word[1], word[2], word[3]);
    return ToHex(std::vector<std::uint8_t>(f.begin(), f.end()));
}

// One dome on a recording connection and a manual clock. Operations go straight to the dome, Tick
// moves time and Reply plays the camera, so a test decides exactly when each query, answer and
// timeout happens.
class SamsungTest : public ::testing::Test {
protected:
    std::unique_ptr<CSamsungDevice> Make(const CCamConfig& record)
    {
        return h.Make<CSamsungDevice>(record);
    }
    // Moves the clock first and then runs a single OnTick under the device lock. However long the
    // step, the driver gets one pass: Tick(30000) is one look at the timers, not ten three-second
    // repeats.
    void Tick(std::int64_t ms)
    {
        h.clock.Advance(ms);
        ScopedLock lock(dome->DeviceLock());
        dome->OnTick();
    }
    void Reply(const std::string& hex) { DeliverReply(*dome, kSamsungReplyKind, FromHex(hex)); }

    // Must stay above dome: members are built in this order and destroyed in reverse, and dome is
    // made from the harness.
    DriverHarness h;
    std::unique_ptr<CSamsungDevice> dome = Make(DriverHarness::Record(kCamSamsungVeyra));
};


// Every operation's frame and mask, under a decimal-comma locale (the absolute position
// is computed from floats).
TEST_F(SamsungTest, FrameTable)
{
    ScopedLocale german("de_DE.UTF-8");
    // Stops the test when the locale can't be set, since the table would otherwise pass without
    // having met a decimal comma.
    ASSERT_TRUE(german.Active());
    // Movement frames are bit fields. The first data byte holds focus far 01, near 02, iris open
    // 08, close 10, zoom in 20 and out 40; the second holds left 01, right 02, up 04 and down 08;
    // the last two are the pan and tilt speeds. Speed 50 becomes 50 * 64 / 100 = 32, hex 20, while
    // speed 1 truncates to 0 but keeps its direction bit. The arguments of zoom, focus, iris, auto
    // pan and scan leave no trace in the frame.
    const struct {
        const char* name;
        std::function<void(CSamsungDevice&)> op;
        // An empty list means the call must send nothing. RunPattern sends its number plus one in
        // a single byte, so 2 goes out as 03 and 255 as 00, whereas StopPattern sends the number
        // as it is.
        Lines sent;
    } cases[] = {
        {"PanLeft 100", [](CSamsungDevice& d) { d.PanLeft(100); }, {"a0 ff 01 01 00 01 40 00 bd /1"}},
        {"PanRight 50", [](CSamsungDevice& d) { d.PanRight(50); }, {"a0 ff 01 01 00 02 20 00 dc /1"}},
        {"TiltUp 1", [](CSamsungDevice& d) { d.TiltUp(1); }, {"a0 ff 01 01 00 04 00 00 fa /2"}},
        {"TiltDown 100", [](CSamsungDevice& d) { d.TiltDown(100); }, {"a0 ff 01 01 00 08 00 40 b6 /2"}},
        {"StopPan", [](CSamsungDevice& d) { d.StopPan(); }, {"a0 ff 01 01 00 00 00 00 fe /1S"}},
        {"StopTilt", [](CSamsungDevice& d) { d.StopTilt(); }, {"a0 ff 01 01 00 00 00 00 fe /2S"}},
        {"ZoomIn", [](CSamsungDevice& d) { d.ZoomIn(7); }, {"a0 ff 01 01 20 00 00 00 de /4"}},
        {"ZoomOut", [](CSamsungDevice& d) { d.ZoomOut(7); }, {"a0 ff 01 01 40 00 00 00 be /4"}},
        {"StopZoom", [](CSamsungDevice& d) { d.StopZoom(); }, {"a0 ff 01 01 00 00 00 00 fe /4S"}},
        {"FocusFar", [](CSamsungDevice& d) { d.FocusFar(7); }, {"a0 ff 01 01 01 00 00 00 fd /256"}},
        {"FocusNear", [](CSamsungDevice& d) { d.FocusNear(7); }, {"a0 ff 01 01 02 00 00 00 fc /256"}},
        {"StopFocus", [](CSamsungDevice& d) { d.StopFocus(); }, {"a0 ff 01 01 00 00 00 00 fe /512S"}},
        {"IrisOpen", [](CSamsungDevice& d) { d.IrisOpen(7); }, {"a0 ff 01 01 08 00 00 00 f6 /4096"}},
        {"IrisClose", [](CSamsungDevice& d) { d.IrisClose(7); }, {"a0 ff 01 01 10 00 00 00 ee /4096"}},
        {"StopIris", [](CSamsungDevice& d) { d.StopIris(); }, {"a0 ff 01 01 00 00 00 00 fe /8192S"}},
        {"SetPreset 5", [](CSamsungDevice& d) { d.SetPreset(5); }, {"a0 ff 01 03 50 05 ff ff a9 /0"}},
        {"GotoPreset 3", [](CSamsungDevice& d) { d.GotoPreset(3); }, {"a0 ff 01 03 19 03 ff ff e2 /8"}},
        {"GotoPreset 255", [](CSamsungDevice& d) { d.GotoPreset(255); }, {"a0 ff 01 03 19 ff ff ff e6 /8"}},
        {"GotoPreset 256 is not sent", [](CSamsungDevice& d) { d.GotoPreset(256); }, {}},
        {"SetPreset -1 is not sent", [](CSamsungDevice& d) { d.SetPreset(-1); }, {}},
        {"MenuOn", [](CSamsungDevice& d) { d.MenuOn(); }, {"a0 ff 01 03 17 01 ff ff e6 /0"}},
        {"MenuOff", [](CSamsungDevice& d) { d.MenuOff(); }, {"a0 ff 01 03 17 00 ff ff e7 /0"}},
        {"MenuEnter", [](CSamsungDevice& d) { d.MenuEnter(); }, {"a0 ff 01 03 18 ff ff ff e7 /0"}},
        {"StartAutoPan", [](CSamsungDevice& d) { d.StartAutoPan(80); }, {"a0 ff 01 03 1a 01 00 ff e2 /0"}},
        {"StopAutoPan", [](CSamsungDevice& d) { d.StopAutoPan(); }, {"a0 ff 01 03 1a 00 00 ff e3 /0"}},
        {"StartScan", [](CSamsungDevice& d) { d.StartScan(9); }, {"a0 ff 01 03 13 01 00 ff e9 /0"}},
        {"StopScan", [](CSamsungDevice& d) { d.StopScan(); }, {"a0 ff 01 03 13 00 00 ff ea /0"}},
        {"RunPattern 2", [](CSamsungDevice& d) { d.RunPattern(2); }, {"a0 ff 01 03 1b 01 03 ff de /0"}},
        {"RunPattern 255 wraps", [](CSamsungDevice& d) { d.RunPattern(255); }, {"a0 ff 01 03 1b 01 00 ff e1 /0"}},
        {"StopPattern 2", [](CSamsungDevice& d) { d.StopPattern(2); }, {"a0 ff 01 03 1b 00 02 ff e0 /0"}},
        {"ResetCamera", [](CSamsungDevice& d) { d.ResetCamera(); }, {"a0 ff 01 03 1e ff ff ff e1 /32768"}},
        {"RequestPosition", [](CSamsungDevice& d) { d.RequestPosition({"T", "127.0.0.1", 9}); }, {Q()}},
        {"CenterOnPoint", [](CSamsungDevice& d) { d.CenterOnPoint(10, 90); }, {Q()}},
        {"SetAbsolutePosition 90 45 1",
         [](CSamsungDevice& d) { d.SetAbsolutePosition(90.0f, 45.0f, 1.0f); },
         {"a0 ff 01 10 38 4e 10 08 51 /2048", kPositionGoLine}},
        {"SetAbsolutePosition 0 0 15 saturates",
         [](CSamsungDevice& d) { d.SetAbsolutePosition(0.0f, 0.0f, 15.0f); },
         {"a0 ff 01 10 00 00 0f ff e1 /2048", kPositionGoLine}},
        {"SetAbsolutePosition NaN sends nothing",
         [](CSamsungDevice& d) { d.SetAbsolutePosition(std::nanf(""), 0.0f, 1.0f); },
         {}},
        {"MoveDiagonal: pan, then tilt",
         [](CSamsungDevice& d) { d.MoveDiagonal(-100, 50); },
         {"a0 ff 01 01 00 01 40 00 bd /1", "a0 ff 01 01 00 09 40 20 95 /2"}},
    };
    for (const auto& c : cases) {
        // Each case needs a new device, because movement frames carry the state left by earlier
        // calls. On a shared dome, TiltUp after PanLeft would still contain the pan bit and speed.
        DriverHarness fresh;
        auto d = fresh.Make<CSamsungDevice>(DriverHarness::Record(kCamSamsungVeyra));
        c.op(*d);
        EXPECT_EQ(Sent(fresh.connection), c.sent) << c.name;
        for (const SentRequest& r : fresh.connection.Requests()) {
            EXPECT_EQ(r.address, 1) << c.name;
            EXPECT_EQ(r.deviceName, "Cam") << c.name;
        }
    }
}

TEST_F(SamsungTest, EveryMovementFrameCarriesTheWholeState)
{
    // The second data byte goes 04, 05, 05, 04, 04 and the pan speed 00, 40, 40, 00, 00: stopping
    // the pan clears only its own bit and speed, and the tilt keeps running at 20. If a frame held
    // just the axis in hand, starting or stopping one movement would end the others.
    dome->TiltUp(50);
    dome->PanLeft(100);
    dome->ZoomIn(0);
    dome->StopPan();
    dome->StopZoom();
    EXPECT_EQ(Sent(h.connection), (Lines{"a0 ff 01 01 00 04 00 20 da /2", "a0 ff 01 01 00 05 40 20 99 /1",
                                         "a0 ff 01 01 20 05 40 20 79 /4", "a0 ff 01 01 20 04 00 20 ba /1S",
                                         "a0 ff 01 01 00 04 00 20 da /4S"}));
    // Far after near clears near in the same frame.
    h.connection.Clear();
    // The tilt from above is still running, so the last frame holds 04 and speed 20 beside the
    // focus bit. Near's 02 must be gone: both bits together would give 03 in the first data byte.
    dome->FocusNear(0);
    dome->FocusFar(0);
    EXPECT_EQ(Sent(h.connection).back(), "a0 ff 01 01 01 04 00 20 d9 /256");
}

TEST_F(SamsungTest, AnswerReportsToEveryWaitingClientOnce)
{
    DriverHarness offset;
    // The offset is set before the device is made, and the dome of the fixture is replaced by one
    // that belongs to this harness.
    offset.SetTweak("Cam", "PanOffset", "30");
    dome = offset.Make<CSamsungDevice>(DriverHarness::Record(kCamSamsungVeyra));
    dome->RequestPosition({"A", "127.0.0.1", 9});
    dome->RequestPosition({"A", "127.0.0.1", 9});   // the same request: no second entry
    dome->RequestPosition({"B", "127.0.0.1", 10});
    // Tag, address and port together make a request the same. The second A merges into the first,
    // and B adds another entry.
    EXPECT_EQ(dome->GetWaitingRequests(), 2u);

    // 1800 units are 360 degrees, and 360 - 30 leaves the 330 expected below.
    DeliverReply(*dome, kSamsungReplyKind, FromHex("a0 ff 01 50 e1 00 00 00 ce"));   // pan 1800, tilt 0, zoom 0
    const auto reports = offset.reports.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].request.tag, "A");
    EXPECT_EQ(reports[1].request.tag, "B");
    for (const auto& r : reports) {
        EXPECT_FLOAT_EQ(r.pan, 330.0f);   // 360 less the offset
        EXPECT_FLOAT_EQ(r.tilt, 0.0f);
        EXPECT_FLOAT_EQ(r.zoom, 1.0f);    // below the first node: the widest factor
        EXPECT_EQ(r.status, 0);
    }
    // The answer uses up the list, so the same answer delivered again finds nobody waiting and the
    // report count stays at two.
    EXPECT_EQ(dome->GetWaitingRequests(), 0u);
    DeliverReply(*dome, kSamsungReplyKind, FromHex("a0 ff 01 50 e1 00 00 00 ce"));
    EXPECT_EQ(offset.reports.Reports().size(), 2u);
}

TEST_F(SamsungTest, AnswersShortLongMalformedAndOutOfRange)
{
    // A bad length or checksum counts as an error. A well-formed answer whose pan or tilt is out
    // of range is dropped without one. The shortened rows cut the hex text: n bytes take 3n - 1
    // characters, so 23 keeps eight bytes and 20 keeps seven. The right checksum of the
    // wrong-checksum row would be d8.
    const struct {
        const char* name;
        std::string bytes;
        int errors;      // counted by this answer
        bool reported;
        float pan;
    } cases[] = {
        {"nine bytes", Answer(450, 225, 1850), 0, true, 90.0f},
        {"eight bytes", Answer(450, 225, 1850).substr(0, 23), 0, true, 90.0f},
        {"seven bytes", Answer(450, 225, 1850).substr(0, 20), 1, false, 0},
        {"ten bytes", Answer(450, 225, 1850) + " 00", 1, false, 0},
        {"wrong checksum", "a0 ff 01 50 38 4e 17 3a d9", 1, false, 0},
        {"pan 1805 counts as a full turn", Answer(1805, 0, 0), 0, true, 360.0f},
        {"pan 1810 is ignored", Answer(1810, 0, 0), 0, false, 0},
        {"tilt 451 is ignored", Answer(0, 451, 0), 0, false, 0},
    };
    for (const auto& c : cases) {
        DriverHarness fresh;
        auto d = fresh.Make<CSamsungDevice>(DriverHarness::Record(kCamSamsungVeyra));
        d->RequestPosition({"T", "127.0.0.1", 9});
        DeliverReply(*d, kSamsungReplyKind, FromHex(c.bytes));
        EXPECT_EQ(d->GetErrorCount(), c.errors) << c.name;
        const auto reports = fresh.reports.Reports();
        // An assertion that ends the test, because the pan check below reads reports[0].
        ASSERT_EQ(reports.size(), c.reported ? 1u : 0u) << c.name;
        if (c.reported) {
            EXPECT_FLOAT_EQ(reports[0].pan, c.pan) << c.name;
        }
        // Any answer, good or bad, ends the count of unanswered queries.
        EXPECT_EQ(d->GetPendingQueries(), 0) << c.name;
    }
    // The fields of a good answer: tilt 225 units is 45 degrees, 1850 units factor 2.
    DriverHarness fresh;
    auto d = fresh.Make<CSamsungDevice>(DriverHarness::Record(kCamSamsungVeyra));
    d->RequestPosition({"T", "127.0.0.1", 9});
    DeliverReply(*d, kSamsungReplyKind, FromHex(Answer(450, 225, 1850)));
    ASSERT_EQ(fresh.reports.Reports().size(), 1u);
    EXPECT_FLOAT_EQ(fresh.reports.Reports()[0].tilt, 45.0f);
    EXPECT_NEAR(fresh.reports.Reports()[0].zoom, 2.0f, 1e-5);
    // The status field of a report carries the raw zoom units of the answer, not an error code.
    EXPECT_EQ(fresh.reports.Reports()[0].status, 1850);
}

// A request queries at once and every 3 s after; the fifth query goes unanswered and the
// request is dropped in the same step, 12 s after it came.
TEST_F(SamsungTest, QueryRepeatAndDropTimeline)
{
    dome->RequestPosition({"T", "127.0.0.1", 9});
    EXPECT_EQ(Sent(h.connection), (Lines{Q()}));
    EXPECT_EQ(dome->GetPendingQueries(), 1);
    // Query n falls due at (n - 1) * 3 s. Stopping 50 ms short and then stepping onto the mark
    // pins the repeat to exactly 3000 ms: a shorter interval fails the first count, a longer one
    // the second. At n = 5 the clock stands at 12 s and the waiting list is already empty.
    for (int n = 2; n <= 5; ++n) {
        Tick(2950);
        EXPECT_EQ(h.connection.Count(), static_cast<std::size_t>(n - 1)) << "before query " << n;
        Tick(50);
        EXPECT_EQ(h.connection.Count(), static_cast<std::size_t>(n)) << "query " << n;
        EXPECT_EQ(dome->GetWaitingRequests(), n < 5 ? 1u : 0u) << "query " << n;
    }
    EXPECT_EQ(dome->GetPendingQueries(), 0);
    // Nobody waits any longer: no further queries, and a late answer reports nothing.
    Tick(30000);
    EXPECT_EQ(h.connection.Count(), 5u);
    Reply(Answer(0, 0, 8));
    EXPECT_TRUE(h.reports.Reports().empty());
}

TEST_F(SamsungTest, AnswerStopsTheRepeatsAndANewRequestStartsTheCountAgain)
{
    // Queries at 0, 3 and 6 s bring the count to three. The request from U sends a query of its
    // own and sets the count back to one, so T gets the longer wait too, and one answer then
    // serves both.
    dome->RequestPosition({"T", "127.0.0.1", 9});
    Tick(3000);
    Tick(3000);
    EXPECT_EQ(dome->GetPendingQueries(), 3);
    dome->RequestPosition({"U", "127.0.0.1", 9});
    EXPECT_EQ(dome->GetPendingQueries(), 1);
    Reply(Answer(0, 0, 8));
    EXPECT_EQ(h.reports.Reports().size(), 2u);
    // Taken after the answer, so that any repeat during the next nine seconds would show as a
    // higher count.
    const std::size_t sent = h.connection.Count();
    Tick(9000);
    EXPECT_EQ(h.connection.Count(), sent);
}

TEST_F(SamsungTest, AbsoluteMoveWithZoomZeroWaitsForTheAnswer)
{
    // Zooming makes the units unknown, so a move with zoom 0 has no value to put in its frame and
    // must ask the camera first.
    dome->ZoomIn(0);
    h.connection.Clear();
    dome->SetAbsolutePosition(90.0f, 45.0f, 0.0f);
    EXPECT_EQ(Sent(h.connection), (Lines{Q()}));
    EXPECT_TRUE(dome->IsAbsolutePending());
    // The uncounted query starts no repeat timeline.
    EXPECT_EQ(dome->GetPendingQueries(), 0);

    h.connection.Clear();
    // The answer supplies only the zoom. The frame that follows has the requested 450 and 225
    // units, not the 100 and 10 of the answer, together with its 1850 (hex 73a).
    Reply(Answer(100, 10, 1850));
    EXPECT_EQ(Sent(h.connection),
              (Lines{"a0 ff 01 10 38 4e 17 3a 18 /2048", kPositionGoLine}));
    EXPECT_EQ(dome->GetZoomUnits(), 1850);
    EXPECT_FALSE(dome->IsAbsolutePending());

    // With the units known, zoom 0 keeps them and moves at once.
    h.connection.Clear();
    dome->SetAbsolutePosition(90.0f, 45.0f, 0.0f);
    EXPECT_EQ(Sent(h.connection).front(), "a0 ff 01 10 38 4e 17 3a 18 /2048");
}

TEST_F(SamsungTest, NegativeZoomKeepsTheZoomInsteadOfSendingMaximumTele)
{
    // A negative factor is handled like zoom 0: with the units unknown the driver asks for them,
    // and the move goes out with the 1850 of the answer.
    dome->SetAbsolutePosition(90.0f, 45.0f, -3.0f);
    EXPECT_EQ(Sent(h.connection), (Lines{Q()}));
    h.connection.Clear();
    Reply(Answer(0, 0, 1850));
    EXPECT_EQ(Sent(h.connection).front(), "a0 ff 01 10 38 4e 17 3a 18 /2048");
    h.connection.Clear();
    // By now the units are known, so a NaN zoom keeps them and the move goes out at once. A NaN
    // pan differs: it cancels the whole move, as the frame table shows.
    dome->SetAbsolutePosition(90.0f, 45.0f, std::nanf(""));
    EXPECT_EQ(Sent(h.connection).front(), "a0 ff 01 10 38 4e 17 3a 18 /2048");
}

TEST_F(SamsungTest, ZoomFactorsGoThroughTheCurveAndNeverWrap)
{
    // Zoom 30 is expected to give the units of factor 22 or 4095, whichever is less. The zoom
    // field has twelve bits, so 4096 would come out as 0, the wide end instead of the tele end.
    const double at22 = std::trunc(FactorToUnits(ZoomCurve::Samsung, 22.0));
    const struct {
        float zoom;
        int units;
    } cases[] = {
        {0.5f, 8}, {1.0f, 8}, {2.0f, 1850}, {8.0f, 3880}, {10.0f, 4095}, {15.0f, 4095}, {20.0f, 4095},
        {30.0f, static_cast<int>(std::min(at22, 4095.0))},
    };
    for (const auto& c : cases) {
        dome->SetAbsolutePosition(0.0f, 0.0f, c.zoom);
        EXPECT_EQ(dome->GetZoomUnits(), c.units) << "zoom " << c.zoom;
    }
}

// Units of -1 mean unknown. After a zoom, a preset, a scan or a pattern the camera may stand at
// another zoom, and a later move with zoom 0 would send a stale value if the old units were kept.
// Stops count as well, since the zoom halts at a point the driver has not read.
TEST_F(SamsungTest, OperationsThatMoveTheZoomForgetItsUnits)
{
    const std::function<void(CSamsungDevice&)> ops[] = {
        [](CSamsungDevice& d) { d.ZoomIn(0); },       [](CSamsungDevice& d) { d.ZoomOut(0); },
        [](CSamsungDevice& d) { d.StopZoom(); },      [](CSamsungDevice& d) { d.GotoPreset(1); },
        [](CSamsungDevice& d) { d.StartScan(0); },    [](CSamsungDevice& d) { d.StopScan(); },
        [](CSamsungDevice& d) { d.RunPattern(1); },   [](CSamsungDevice& d) { d.StopPattern(1); },
    };
    for (const auto& op : ops) {
        // Sets known units again for each operation; otherwise the -1 of the one before would
        // satisfy the check.
        dome->SetAbsolutePosition(0.0f, 0.0f, 2.0f);
        ASSERT_EQ(dome->GetZoomUnits(), 1850);
        op(*dome);
        EXPECT_EQ(dome->GetZoomUnits(), -1);
    }
    // Pan and focus leave the zoom alone, so the units must survive them.
    dome->SetAbsolutePosition(0.0f, 0.0f, 2.0f);
    dome->PanLeft(10);
    dome->FocusFar(0);
    EXPECT_EQ(dome->GetZoomUnits(), 1850);
}

TEST_F(SamsungTest, WaitingAbsoluteMoveAndCentringLapseAfterFiveSeconds)
{
    dome->SetAbsolutePosition(90.0f, 45.0f, 0.0f);
    dome->CenterOnPoint(100, 50);
    // Only the clock moves and OnTick is not called, so the age of both waits has to be judged
    // when the answer arrives. Here they are 1 ms too old; below, at exactly 5000 ms, they still
    // count.
    h.clock.Advance(5001);
    h.connection.Clear();
    Reply(Answer(0, 0, 8));
    EXPECT_TRUE(Sent(h.connection).empty());
    EXPECT_FALSE(dome->IsAbsolutePending());
    EXPECT_FALSE(dome->IsCentrePending());

    // Within 5 s both still complete.
    dome->SetAbsolutePosition(90.0f, 45.0f, 0.0f);
    dome->CenterOnPoint(50, 50);
    h.clock.Advance(5000);
    h.connection.Clear();
    Reply(Answer(0, 225, 8));
    // Two frames for the absolute move, the position and the go frame, and one position frame for
    // the centring.
    EXPECT_EQ(Sent(h.connection).size(), 3u);
}

TEST_F(SamsungTest, ADirectMoveCancelsTheOneWaitingForAnAnswer)
{
    dome->SetAbsolutePosition(90.0f, 45.0f, 0.0f);
    // Zoom 2 needs no answer, so this move goes out at once and must end the wait of the first.
    // Otherwise the late answer would send the camera back to 90 and 45 degrees.
    dome->SetAbsolutePosition(180.0f, 10.0f, 2.0f);
    EXPECT_FALSE(dome->IsAbsolutePending());
    h.connection.Clear();
    Reply(Answer(0, 0, 8));
    EXPECT_TRUE(Sent(h.connection).empty());
}

TEST_F(SamsungTest, CentringMovesTowardThePoint)
{
    // The centre of the picture: the camera stays where it is, at the answer's zoom.
    dome->CenterOnPoint(50, 50);
    h.connection.Clear();
    Reply(Answer(450, 225, 1850));
    // Centring sends the position frame alone, without the go frame that follows an absolute move.
    EXPECT_EQ(Sent(h.connection), (Lines{"a0 ff 01 10 38 4e 17 3a 18 /2048"}));
    EXPECT_EQ(dome->GetZoomUnits(), 1850);

    // Right edge and bottom: more pan and more tilt; the zoom factor narrows the step.
    const auto panTilt = [&](int x, int y, int zoomUnits) {
        dome->CenterOnPoint(x, y);
        h.connection.Clear();
        Reply(Answer(450, 100, zoomUnits));
        const std::vector<std::uint8_t> f = FromHex(h.connection.Frames().at(0));
        const std::uint32_t word = (std::uint32_t{f[4]} << 24) | (std::uint32_t{f[5]} << 16) |
                                   (std::uint32_t{f[6]} << 8) | f[7];
        return std::pair<int, int>(static_cast<int>(word >> 21), static_cast<int>((word >> 12) & 0x1FF));
    };
    const auto wide = panTilt(100, 100, 8);
    EXPECT_GT(wide.first, 450);
    EXPECT_GT(wide.second, 100);
    // 3880 units are factor 8 against factor 1 at 8 units, so the same corner must move the camera
    // by a smaller angle.
    const auto narrow = panTilt(100, 100, 3880);
    EXPECT_GT(narrow.first, 450);
    EXPECT_LT(narrow.first, wide.first);
    const auto left = panTilt(0, 50, 8);
    EXPECT_LT(left.first, 450);
}

TEST_F(SamsungTest, PeriodicResetTimeline)
{
    const struct {
        int resetTimeout;
        // The timeout counts in minutes, and zero or a negative value becomes one minute. Without
        // that lower bound such a record would make a reset due on nearly every tick.
        std::int64_t periodMs;
    } cases[] = {{2, 120000}, {0, 60000}, {-7, 60000}};
    for (const auto& c : cases) {
        DriverHarness fresh;
        CCamConfig record = DriverHarness::Record(kCamSamsungVeyra);
        record.reset = 1;
        record.resetTimeout = c.resetTimeout;
        auto d = fresh.Make<CSamsungDevice>(record);
        // Leaves a move waiting for its zoom. Its uncounted query has no repeats, so after Clear
        // only resets can raise the count.
        d->SetAbsolutePosition(1.0f, 1.0f, 0.0f);
        fresh.connection.Clear();
        const auto tick = [&](std::int64_t ms) {
            fresh.clock.Advance(ms);
            ScopedLock lock(d->DeviceLock());
            d->OnTick();
        };
        // The reset comes when more than the period has passed, not on the mark itself. The second
        // round shows that the next period starts at the reset: again nothing at the full period,
        // then one frame 1 ms later.
        tick(c.periodMs);
        EXPECT_EQ(fresh.connection.Count(), 0u) << c.resetTimeout;
        tick(1);
        EXPECT_EQ(Sent(fresh.connection), (Lines{"a0 ff 01 03 1e ff ff ff e1 /32768"})) << c.resetTimeout;
        EXPECT_FALSE(d->IsAbsolutePending());
        tick(c.periodMs);
        EXPECT_EQ(fresh.connection.Count(), 1u) << c.resetTimeout;
        tick(1);
        EXPECT_EQ(fresh.connection.Count(), 2u) << c.resetTimeout;
    }
    // Without the flag nothing is reset.
    Tick(10 * 60000);
    // The default record leaves the reset flag off, and ten minutes is well past the shortest
    // period used above.
    EXPECT_EQ(h.connection.Count(), 0u);
}

TEST_F(SamsungTest, WaitingListIsBounded)
{
    // Each tag differs, so none merge and the list must push out old entries. The bound is 64: of
    // T0 to T199 the first 136 go, leaving T136 to T199.
    for (int n = 0; n < 200; ++n)
        dome->RequestPosition({"T" + std::to_string(n), "127.0.0.1", 9});
    EXPECT_EQ(dome->GetWaitingRequests(), kSamsungMaxRequests);
    Reply(Answer(0, 0, 8));
    const auto reports = h.reports.Reports();
    ASSERT_EQ(reports.size(), kSamsungMaxRequests);
    EXPECT_EQ(reports.front().request.tag, "T136");   // the oldest went first
    EXPECT_EQ(reports.back().request.tag, "T199");
}

TEST_F(SamsungTest, WithoutAConnectionNothingIsSentAndNothingBreaks)
{
    // The null connection goes in place of the recording one. The calls cover a movement, a query
    // and a move that has to wait for its zoom; the recorder's zero count shows that nothing took
    // another way out.
    auto bare = h.MakeWith<CSamsungDevice>(DriverHarness::Record(kCamSamsungVeyra), nullptr);
    bare->PanLeft(10);
    bare->RequestPosition({"T", "127.0.0.1", 9});
    bare->SetAbsolutePosition(1.0f, 2.0f, 0.0f);
    EXPECT_EQ(bare->GetStatusText(), "");
    EXPECT_EQ(h.connection.Count(), 0u);
}

}   // namespace
