// CLiLin2Device (MLP2) against the recording connection: the frame table, absolute
// positions, readings, the pan round trip with a pan offset, centring, and the pending
// report's life on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "server/drivers/lilin/lilin2device.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace lilin2test {

std::vector<std::string> LiLin2Sent(const RecordingConnection& c)
{
    std::vector<std::string> out;
    for (const SentRequest& r : c.Requests())
        out.push_back(r.Hex() + " /" + std::to_string(ReplacementMask(r.kindMask)) +
                      (IsStopKind(r.kindMask) ? "S" : ""));
    return out;
}

// An MLP2 answer carrying `value` for a dome at address 1.
std::vector<std::uint8_t> LiLin2Answer(int value)
{
    // The two casts split the value, high byte first: 4000 is 0x0FA0 and travels as 0F A0. The
    // builder adds the check byte, so the answer is valid unless a test damages it.
    const LiLin2Frame f = BuildLiLin2Frame(1, 0x00, 0x3B, static_cast<BYTE>(value >> 8), static_cast<BYTE>(value));
    return {f.begin(), f.end()};
}

// The value of an absolute frame (bytes 4 and 5).
int LiLin2Value(const SentRequest& r)
{
    return r.bytes.at(4) * 256 + r.bytes.at(5);
}

class LiLin2Test : public ::testing::Test {
protected:
    std::unique_ptr<CLiLin2Device> Make() { return h.Make<CLiLin2Device>(DriverHarness::Record(kCamLiLinMLP2)); }

    // A full set of readings: pan, tilt and zoom values as the dome sends them.
    void Readings(CLiLin2Device& dome, int pan, int tilt, int zoom)
    {
        DeliverReply(dome, kLiLin2PanReply, LiLin2Answer(pan));
        DeliverReply(dome, kLiLin2TiltReply, LiLin2Answer(tilt));
        DeliverReply(dome, kLiLin2ZoomReply, LiLin2Answer(zoom));
    }

    DriverHarness h;
};

// The codes 0x31, 0x32 and 0x33 ask for pan, tilt and zoom. Each query has a mask bit of its own
// (bits 23, 24 and 25), so one never replaces another in a queue.
const std::vector<std::string> kLiLin2Queries = {"e0 01 00 3b 31 00 6d /8388608", "e0 01 00 3b 32 00 6e /16777216",
                                                 "e0 01 00 3b 33 00 6f /33554432"};

}   // namespace lilin2test

using lilin2test::LiLin2Answer;
using lilin2test::LiLin2Sent;
using lilin2test::LiLin2Test;
using lilin2test::LiLin2Value;

// Byte 4 holds the tilt speed in its high half and the pan speed in its low half: 100 scales to 15
// and 50 to 7, giving 0x7F. StopPan removes the right bit and the low half only, so 45 7F becomes
// 44 70; StopTilt then leaves just the 0x40 flag.
TEST_F(LiLin2Test, MovementFramesAndStops)
{
    auto dome = Make();
    dome->PanRight(100);
    dome->TiltUp(50);
    dome->StopPan();    // keeps the tilt going
    dome->StopTilt();
    EXPECT_EQ(LiLin2Sent(h.connection),
              (std::vector<std::string>{"e0 01 00 41 0f 00 51 /1", "e0 01 00 45 7f 00 c5 /2",
                                        "e0 01 00 44 70 00 b5 /256S", "e0 01 00 40 00 00 41 /512S"}));
}

TEST_F(LiLin2Test, OperationTable)
{
    // Each row lists its full output, so an extra frame fails too. In the pattern row the go-to
    // has mask 0 in place of the usual 8: a later go-to must not replace it, or the step would
    // record another preset's position.
    const struct {
        const char* name;
        std::function<void(CLiLin2Device&)> op;
        std::vector<std::string> sent;
    } cases[] = {
        // A diagonal after a pan keeps the pan/tilt flag once: combined, not added.
        {"diagonal after a pan", [](CLiLin2Device& d) {
             d.PanRight(100);
             d.MoveDiagonal(100, 100);
         },
         {"e0 01 00 41 0f 00 51 /1", "e0 01 00 49 ff 00 49 /3"}},
        {"stop of both axes", [](CLiLin2Device& d) { d.StopPanTilt(); }, {"e0 01 00 00 00 ff 00 /1024S"}},
        {"zoom", [](CLiLin2Device& d) {
             d.ZoomIn(50);
             d.ZoomOut(100);
             d.StopZoom();
         },
         {"e0 01 00 90 00 07 98 /4", "e0 01 00 a0 00 0f b0 /4", "e0 01 00 80 00 00 81 /4S"}},
        {"focus far", [](CLiLin2Device& d) { d.FocusFar(0); },
         {"e0 01 00 12 01 00 14 /2048", "e0 01 02 00 00 00 03 /8192"}},
        {"focus near then a pan carries lens mode 1", [](CLiLin2Device& d) {
             // A focus move is two frames, a select and the move itself, under different masks so
             // that the second does not replace the waiting first. The lens mode outlasts the
             // move, so byte 2 of the pan frame is still 1.
             d.FocusNear(0);
             d.PanRight(100);
         },
         {"e0 01 00 12 01 00 14 /2048", "e0 01 01 00 00 00 02 /8192", "e0 01 01 41 0f 00 52 /1"}},
        {"iris", [](CLiLin2Device& d) {
             d.IrisOpen(0);
             d.IrisClose(0);
         },
         {"e0 01 00 13 01 00 15 /4096", "e0 01 04 00 00 00 05 /16384", "e0 01 00 13 01 00 15 /4096",
          "e0 01 08 00 00 00 09 /16384"}},
        {"focus and iris stops", [](CLiLin2Device& d) {
             // These carry the same bytes as the stop of both axes, but under masks of their own,
             // so one waiting stop does not replace another.
             d.StopFocus();
             d.StopIris();
         },
         {"e0 01 00 00 00 ff 00 /32768S", "e0 01 00 00 00 ff 00 /65536S"}},
        {"presets", [](CLiLin2Device& d) {
             // The two 05 bytes of the store frame differ in meaning: byte 3 is the preset, byte 4
             // is fixed. Mask 0 lets each store go out.
             d.GotoPreset(5);
             d.SetPreset(5);
         },
         {"e0 01 00 04 00 05 0a /8", "e0 01 80 05 05 ff 8a /0"}},
        {"pattern step goes to the preset first", [](CLiLin2Device& d) { d.SetPatternStep(7, 2, 9); },
         {"e0 01 00 04 00 07 0c /0", "e0 01 80 07 09 ff 90 /0"}},
        {"menu and reset", [](CLiLin2Device& d) {
             d.MenuOn();
             d.MenuOff();
             d.ResetCamera();
         },
         {"e0 01 00 1a 00 00 1b /0", "e0 01 00 1b 00 00 1c /0", "e0 01 00 0f 00 00 10 /524288"}},
        {"scans", [](CLiLin2Device& d) {
             d.StartScan(0);
             d.StopScan();
         },
         {"e0 01 c3 01 06 00 cb /131072", "e0 01 00 06 00 00 07 /262144", "e0 01 00 07 00 00 08 /262144"}},
        {"nothing for auto-pan", [](CLiLin2Device& d) {
             d.StartAutoPan(50);
             d.StopAutoPan();
         },
         {}},
        {"numbers outside a byte send nothing", [](CLiLin2Device& d) {
             // The last call has a valid preset and only its time, 300, is too large; the go-to
             // must be held back as well, or the dome would move for a step that is never
             // recorded.
             d.GotoPreset(256);
             d.SetPreset(-1);
             d.SetPatternStep(1, 0, 300);
         },
         {}},
    };
    for (const auto& c : cases) {
        h.connection.Clear();
        auto dome = Make();
        c.op(*dome);
        EXPECT_EQ(LiLin2Sent(h.connection), c.sent) << c.name;
    }
}

TEST_F(LiLin2Test, AbsolutePositionTable)
{
    // Pan runs backwards over 15999 units: client 0 gives 0x3E7F (15999) and 360 gives 0. Tilt is
    // held to 0..90 degrees, 3264 to 7424 units, so 45 becomes 3264 + 2080 = 5344 and 95 is sent
    // as 90. Zoom 0.5 and 100 are held to the curve's ends, 64 and 3153 units. A NaN zoom drops
    // just the zoom frame, while a NaN or infinite angle sends nothing.
    const struct {
        float pan, tilt, zoom;
        std::vector<std::string> frames;
    } cases[] = {
        {0, 45, 0, {"e0 01 00 31 3e 7f ef", "e0 01 00 32 14 e0 27"}},   // no zoom frame
        {0, -10, 2, {"e0 01 00 31 3e 7f ef", "e0 01 00 32 0c c0 ff", "e0 01 00 33 04 91 c9"}},
        {360, 95, 100, {"e0 01 00 31 00 00 32", "e0 01 00 32 1d 00 50", "e0 01 00 33 0c 51 91"}},
        {0, 0, 0.5f, {"e0 01 00 31 3e 7f ef", "e0 01 00 32 0c c0 ff", "e0 01 00 33 00 40 74"}},
        {0, 0, NAN, {"e0 01 00 31 3e 7f ef", "e0 01 00 32 0c c0 ff"}},
        {NAN, 0, 2, {}},
        {0, INFINITY, 2, {}},
    };
    for (const auto& c : cases) {
        h.connection.Clear();
        auto dome = Make();
        dome->SetAbsolutePosition(c.pan, c.tilt, c.zoom);
        EXPECT_TRUE(FramesAre(h.connection.Frames(), c.frames)) << c.pan << " " << c.tilt << " " << c.zoom;
    }
}

TEST_F(LiLin2Test, PanSentIsThePanReportedWithAnyOffset)
{
    for (const int offset : {0, 30, -45, 350}) {
        h.SetTweak("Cam", "PanOffset", std::to_string(offset));
        auto dome = Make();
        // Sending and reading back cancel the offset, so the round trip alone would also pass with
        // the tweak unread; this line makes sure it was read.
        ASSERT_EQ(dome->GetPanOffset(), offset);
        for (const int pan : {0, 10, 90, 200, 359}) {
            h.connection.Clear();
            dome->SetAbsolutePosition(static_cast<float>(pan), 30.0f, 0.0f);
            const auto sent = h.connection.Requests();
            ASSERT_EQ(sent.size(), 2u);
            // With offset 30 and pan 10 the dome goes to 360 - 10 - 30 = 320 degrees, 14221 units;
            // the reading gives 320 again, and the report 360 - 320 - 30 = 10.
            const int panValue = LiLin2Value(sent[0]);
            const int tiltValue = LiLin2Value(sent[1]);

            dome->RequestPosition({"T", "127.0.0.1", 9});
            Readings(*dome, panValue, tiltValue, 64);
            const auto reports = h.reports.Reports();
            ASSERT_FALSE(reports.empty());
            const auto& r = reports.back();
            // A full turn may come back as 360 where 0 was sent, so fmod folds it. Exact equality
            // can hold because readings are rounded to whole degrees.
            EXPECT_EQ(std::fmod(r.pan, 360.0f), static_cast<float>(pan)) << "offset " << offset << " pan " << pan;
            EXPECT_EQ(r.tilt, 30.0f);
        }
    }
}

TEST_F(LiLin2Test, ReadingsAndTheReport)
{
    auto dome = Make();
    dome->RequestPosition({"T1", "127.0.0.1", 9});
    const auto queries = h.connection.Requests();
    ASSERT_EQ(LiLin2Sent(h.connection), lilin2test::kLiLin2Queries);
    for (int i = 0; i < 3; ++i) {
        // The three reply kinds must stay consecutive and in query order, pan, tilt, zoom, for
        // this sum to name the right one.
        EXPECT_EQ(queries[i].replyKind, kLiLin2PanReply + i);
        EXPECT_EQ(queries[i].replyLength, 7);
        EXPECT_EQ(queries[i].deviceName, "Cam");
    }
    // Pan 0 reads back as 360 with no offset; tilt 5344 is 45 degrees; zoom 1169 units
    // is factor 2.
    Readings(*dome, 0, 5344, 1169);
    const auto reports = h.reports.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].request.tag, "T1");
    EXPECT_EQ(reports[0].pan, 360.0f);
    EXPECT_EQ(reports[0].tilt, 45.0f);
    EXPECT_FLOAT_EQ(reports[0].zoom, 2.0f);
    EXPECT_EQ(reports[0].status, 1169);
    EXPECT_FALSE(dome->IsReportPending());
}

TEST_F(LiLin2Test, BadAnswersChangeNothing)
{
    auto dome = Make();
    dome->RequestPosition({"T1", "127.0.0.1", 9});
    std::vector<std::uint8_t> badCheck = LiLin2Answer(100);
    // One flipped bit is enough: the true check byte for 100 is 0xA0 and this sends 0xA1. The next
    // two answers are wrong only in length, 6 and 8 bytes.
    badCheck[6] ^= 1;
    std::vector<std::uint8_t> shortAnswer = LiLin2Answer(100);
    shortAnswer.pop_back();
    std::vector<std::uint8_t> longAnswer = LiLin2Answer(100);
    longAnswer.push_back(0);
    for (const auto& bad : {badCheck, shortAnswer, longAnswer, std::vector<std::uint8_t>{}}) {
        DeliverReply(*dome, kLiLin2PanReply, bad);
        DeliverReply(*dome, kLiLin2TiltReply, bad);
        DeliverReply(*dome, kLiLin2ZoomReply, bad);
    }
    dome->OnReply(kLiLin2PanReply, nullptr, 7);
    // A good answer of another kind counts for nothing either.
    DeliverReply(*dome, 11, LiLin2Answer(100));
    EXPECT_TRUE(h.reports.Reports().empty());
    EXPECT_TRUE(dome->IsReportPending());
    EXPECT_EQ(dome->GetErrorCount(), 0);
}

TEST_F(LiLin2Test, APendingReportChangesClientThenCentringCompletesIt)
{
    auto dome = Make();
    dome->RequestPosition({"T1", "127.0.0.1", 9});
    DeliverReply(*dome, kLiLin2PanReply, LiLin2Answer(4000));   // the rest never come
    h.connection.Clear();
    dome->RequestPosition({"T2", "127.0.0.1", 10});
    EXPECT_EQ(h.connection.Count(), 0u);   // only the client changed

    // Centring queries again although a report is pending; the one set of readings that follows
    // then serves both.
    dome->CenterOnPoint(50, 50);
    EXPECT_EQ(LiLin2Sent(h.connection), lilin2test::kLiLin2Queries);
    h.connection.Clear();
    Readings(*dome, 4000, 5344, 1169);
    const auto reports = h.reports.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].request.tag, "T2");
    EXPECT_EQ(reports[0].request.clientPort, 10);
    // The centre of the picture: the dome is sent where it is.
    const auto moves = h.connection.Requests();
    ASSERT_EQ(moves.size(), 2u);
    // A degree is 15999 / 360, about 44.4 units, so rounding to a whole degree shifts the value by
    // about 22 at most.
    EXPECT_NEAR(LiLin2Value(moves[0]), 4000, 22);   // within the reading's whole degree
    EXPECT_EQ(LiLin2Value(moves[1]), 5344);
}

TEST_F(LiLin2Test, AReportWhoseReadingsNeverAllComeLapses)
{
    auto dome = Make();
    dome->RequestPosition({"T1", "127.0.0.1", 9});
    DeliverReply(*dome, kLiLin2PanReply, LiLin2Answer(4000));
    // A report exactly as old as its lifetime is still pending, and T2 does not restart the time:
    // one millisecond later T3 finds it lapsed.
    h.clock.Advance(kLiLin2ReportLifetimeMs);
    h.connection.Clear();
    dome->RequestPosition({"T2", "127.0.0.1", 9});
    EXPECT_EQ(h.connection.Count(), 0u);   // still within its time

    h.clock.Advance(1);
    dome->RequestPosition({"T3", "127.0.0.1", 9});
    EXPECT_EQ(LiLin2Sent(h.connection), lilin2test::kLiLin2Queries);   // asked anew
    Readings(*dome, 4000, 5344, 1169);
    ASSERT_EQ(h.reports.Reports().size(), 1u);

    // A late set after the lapse reports nothing.
    dome->RequestPosition({"T4", "127.0.0.1", 9});
    h.clock.Advance(kLiLin2ReportLifetimeMs + 1);
    // The lapse is checked when readings arrive as well as on a new request, so T4 gets nothing
    // and its report is dropped.
    Readings(*dome, 4000, 5344, 1169);
    EXPECT_EQ(h.reports.Reports().size(), 1u);
    EXPECT_FALSE(dome->IsReportPending());
}

TEST_F(LiLin2Test, CentringMovesTowardThePointInTheClientsFrame)
{
    h.SetTweak("Cam", "PanOffset", "20");
    auto dome = Make();
    // Pan reading 7999 units = 180 degrees on the dome; 360 - 180 - 20 = 160 for the client.
    dome->CenterOnPoint(100, 50);   // right edge, middle height
    h.connection.Clear();
    Readings(*dome, 7999, 5344, 0);   // zoom units below the curve: factor 1, no NaN
    EXPECT_EQ(dome->GetLastPan(), 160.0f);
    EXPECT_EQ(dome->GetLastZoom(), 1.0f);
    const auto moves = h.connection.Requests();
    ASSERT_EQ(moves.size(), 2u);
    // Right of the centre raises the client's pan, so the dome's own angle falls.
    EXPECT_LT(LiLin2Value(moves[0]), 7999);
    // 15999 / 4 is a quarter turn, so the dome must turn the right way and by less than 90
    // degrees.
    EXPECT_GT(LiLin2Value(moves[0]), 7999 - 15999 / 4);
    // Sideways on a tilted dome the horizon comes up a little.
    EXPECT_LT(LiLin2Value(moves[1]), 5344);
    EXPECT_GT(LiLin2Value(moves[1]), kLiLin2TiltHorizon);
    EXPECT_FALSE(dome->IsCentrePending());
}

TEST_F(LiLin2Test, ZoomReadingsBeyondTheCurveAreHeldToItsEnds)
{
    // No request is pending here: a zoom reading is taken in whenever it comes. 64 and 3153 units
    // are the curve's ends; 0 lies below them, 3500 and 65535 beyond. A NaN factor would fail both
    // comparisons too.
    auto dome = Make();
    for (const int units : {0, 64, 3153, 3500, 65535}) {
        DeliverReply(*dome, kLiLin2ZoomReply, LiLin2Answer(units));
        EXPECT_GE(dome->GetLastZoom(), 1.0f) << units;
        EXPECT_LE(dome->GetLastZoom(), 25.0f) << units;
    }
}
