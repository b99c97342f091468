// The Dallmeier driver against a recording connection: every command's frame and mask,
// absolute positions, position requests with their limit and timeline, answers short,
// long and correct, and centring.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "server/connections/adapterconnections.h"
#include "server/devices/driverfactory.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/dallmeier/dallmeierdevice.h"
#include "server/drivers/dallmeier/dallmeierptz.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"

namespace {

// A position answer as the camera sends it: 13 bytes, the values in bytes 6..11.
std::vector<std::uint8_t> Answer(std::uint16_t pan, std::uint16_t tilt, std::uint16_t zoom)
{
    // The six leading bytes are fixed filler for the parser, which starts reading at byte 6. The
    // values go in high byte first, so a pan of 6471 becomes 19 47.
    std::vector<std::uint8_t> a{0xE5, 0x10, 0x01, 0x00, 0x07, 0x02,
                                static_cast<std::uint8_t>(pan >> 8), static_cast<std::uint8_t>(pan & 0xFF),
                                static_cast<std::uint8_t>(tilt >> 8), static_cast<std::uint8_t>(tilt & 0xFF),
                                static_cast<std::uint8_t>(zoom >> 8), static_cast<std::uint8_t>(zoom & 0xFF)};
    a.push_back(DallmeierPtzChecksum(a.data(), a.size()));
    return a;
}

// The address is the same for every request made here; the tag and the port are what Reports()
// prints to tell them apart.
CPositionRequest Client(const char* tag, int port = 4000)
{
    return CPositionRequest{tag, "127.0.0.1", port};
}

// Holds one dome on a harness with a recording connection, a manual clock and a list of reports. A
// test calls the dome, moves the clock, delivers answers, and then reads what was sent or
// reported. Time stands still unless a test advances it, and sweeps happen when a test calls
// OnTick.
class DallmeierTest : public ::testing::Test {
protected:
    // Replaces the dome by a new one with no known zoom and nothing waiting. The harness stays, so
    // its clock, recorded requests and reports carry over. A tweak has to be set before this call
    // for the new dome to be built with it.
    void Make() { dome = h.Make<CDallmeierDevice>(DriverHarness::Record(kCamDallmeier, kConnDallmeier)); }
    void SetUp() override { Make(); }

    std::vector<SentRequest> Run(const std::function<void(CDallmeierDevice&)>& op)
    {
        // Clearing first means the result holds just what `op` sent, not what earlier steps of the
        // test left behind.
        h.connection.Clear();
        op(*dome);
        return h.connection.Requests();
    }

    std::vector<std::string> Frames() const { return h.connection.Frames(); }

    // "tag pan tilt zoom status" of every report so far.
    std::vector<std::string> Reports() const
    {
        std::vector<std::string> out;
        for (const auto& r : h.reports.Reports()) {
            char text[160];
            // The tag is followed by the client's port, and the last number is the status, which
            // for a position report is the answer's raw zoom units (6700 for factor 2). %.3f takes
            // its decimal sign from the C locale, so texts with a point hold only while no comma
            // locale is set; the German locale test compares numbers instead.
            std::snprintf(text, sizeof text, "%s@%d %.3f %.3f %.3f %d", r.request.tag.c_str(), r.request.clientPort,
                          static_cast<double>(r.pan), static_cast<double>(r.tilt), static_cast<double>(r.zoom),
                          r.status);
            out.emplace_back(text);
        }
        return out;
    }

    // Declared before the dome, so it is destroyed after it: the dome works on the harness's
    // connection and services until its own end.
    DriverHarness h;
    std::unique_ptr<CDallmeierDevice> dome;
};

// One row of the short command table: the call to make, the seven bytes it must send as hex, and
// the mask that tells the connection's queue what kind of command it is.
struct DallmeierCase {
    const char* name;
    std::function<void(CDallmeierDevice&)> op;
    const char* frame;
    int kindMask;
};

TEST_F(DallmeierTest, EveryShortCommandSendsItsFrameWithItsMask)
{
    // Pan and tilt share the command byte 40, with the pan speed in the next byte and the tilt
    // speed after it. Right at 50 is 50 x 63 / 100 = 31, or 1F; left at 100 is 63 with the
    // direction bit, 3F + 80 = BF. Down at 1 scales to speed 0, so the direction bit 80 is what
    // remains. INT_MIN has no positive counterpart in an int, and its row must still give the same
    // frame as -100.
    const DallmeierCase cases[] = {
        {"PanLeft 100", [](CDallmeierDevice& d) { d.PanLeft(100); }, "e5 10 01 40 bf 00 50", kKindPan},
        {"PanRight 50", [](CDallmeierDevice& d) { d.PanRight(50); }, "e5 10 01 40 1f 00 f0", kKindPan},
        {"TiltUp 100", [](CDallmeierDevice& d) { d.TiltUp(100); }, "e5 10 01 40 00 3f d0", kKindTilt},
        {"TiltDown 1", [](CDallmeierDevice& d) { d.TiltDown(1); }, "e5 10 01 40 00 80 13", kKindTilt},
        {"MoveDiagonal, tilt 0 counts as down", [](CDallmeierDevice& d) { d.MoveDiagonal(50, 0); },
         "e5 10 01 40 1f 80 70", kKindPanTilt},
        {"MoveDiagonal left-up", [](CDallmeierDevice& d) { d.MoveDiagonal(-100, -100); }, "e5 10 01 40 bf 3f 91",
         kKindPanTilt},
        {"MoveDiagonal left-down", [](CDallmeierDevice& d) { d.MoveDiagonal(-50, 50); }, "e5 10 01 40 9f 9f d1",
         kKindPanTilt},
        {"MoveDiagonal beyond full speed", [](CDallmeierDevice& d) { d.MoveDiagonal(INT_MIN, INT_MIN); },
         "e5 10 01 40 bf 3f 91", kKindPanTilt},
        {"StopPan", [](CDallmeierDevice& d) { d.StopPan(); }, "e5 10 01 00 00 00 53", kKindPan | kKindStop},
        {"StopTilt", [](CDallmeierDevice& d) { d.StopTilt(); }, "e5 10 01 00 00 00 53", kKindTilt | kKindStop},
        {"StopPanTilt", [](CDallmeierDevice& d) { d.StopPanTilt(); }, "e5 10 01 00 00 00 53",
         kKindPanTilt | kKindStop},
        {"StopZoom", [](CDallmeierDevice& d) { d.StopZoom(); }, "e5 10 01 00 00 00 53", kKindZoom | kKindStop},
        {"StopFocus", [](CDallmeierDevice& d) { d.StopFocus(); }, "e5 10 01 00 00 00 53",
         kKindDallmeierFocus | kKindStop},
        {"StopIris", [](CDallmeierDevice& d) { d.StopIris(); }, "e5 10 01 00 00 00 53",
         kKindDallmeierIris | kKindStop},
        {"ZoomIn", [](CDallmeierDevice& d) { d.ZoomIn(10); }, "e5 10 01 52 00 00 ed", kKindZoom},
        {"ZoomOut", [](CDallmeierDevice& d) { d.ZoomOut(10); }, "e5 10 01 5a 00 00 f5", kKindZoom},
        {"FocusFar", [](CDallmeierDevice& d) { d.FocusFar(10); }, "e5 10 01 44 00 00 9f", kKindDallmeierFocus},
        {"FocusNear", [](CDallmeierDevice& d) { d.FocusNear(10); }, "e5 10 01 48 00 00 9b", kKindDallmeierFocus},
        {"IrisOpen", [](CDallmeierDevice& d) { d.IrisOpen(10); }, "e5 10 01 41 00 00 92", kKindDallmeierIris},
        {"IrisClose", [](CDallmeierDevice& d) { d.IrisClose(10); }, "e5 10 01 42 00 00 9d", kKindDallmeierIris},
        {"GotoPreset 0", [](CDallmeierDevice& d) { d.GotoPreset(0); }, "e5 10 01 81 01 00 dd", kKindPreset},
        {"GotoPreset 254", [](CDallmeierDevice& d) { d.GotoPreset(254); }, "e5 10 01 81 ff 00 d3", kKindPreset},
        {"GotoPreset 300 is the last", [](CDallmeierDevice& d) { d.GotoPreset(300); }, "e5 10 01 81 ff 00 d3",
         kKindPreset},
        {"GotoPreset INT_MAX is the last", [](CDallmeierDevice& d) { d.GotoPreset(INT_MAX); },
         "e5 10 01 81 ff 00 d3", kKindPreset},
        {"SetPreset 9", [](CDallmeierDevice& d) { d.SetPreset(9); }, "e5 10 01 84 0a 00 21", kKindStore},
    };
    // The stops share one frame, so the mask is what tells a pan stop from a zoom or focus stop.
    // The size is asserted before sent[0] is read. Reply kind and length of 0 mean that no answer
    // is expected, and the device name stays empty, unlike for a query or an absolute position.
    for (const DallmeierCase& c : cases) {
        const auto sent = Run(c.op);
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_TRUE(BytesAre(sent[0].bytes, c.frame)) << c.name;
        EXPECT_EQ(sent[0].kindMask, c.kindMask) << c.name;
        EXPECT_EQ(sent[0].length, 7) << c.name;
        EXPECT_EQ(sent[0].replyKind, 0) << c.name;
        EXPECT_EQ(sent[0].replyLength, 0) << c.name;
        EXPECT_TRUE(sent[0].deviceName.empty()) << c.name;
    }
    // DallmeierPresetNumber has no result for a negative number, and both the go-to and the store
    // must then send nothing rather than a wrapped preset.
    EXPECT_TRUE(Run([](CDallmeierDevice& d) { d.GotoPreset(-1); }).empty());
    EXPECT_TRUE(Run([](CDallmeierDevice& d) { d.SetPreset(INT_MIN); }).empty());
}

TEST_F(DallmeierTest, AbsolutePositionIsOneLongCommandInCameraUnits)
{
    // 90 degrees is 90 x 51200 / 360 = 12800 units, 32 00; 45 degrees of tilt is 45 x 25600 / 180
    // = 6400, 19 00. A pan of -270 gains one turn and becomes 90. A tilt of -1 is cut to -142
    // units, FF 72. Factor 2 is 6700 on the zoom curve, 1A 2C, and factor 16 is 18400, 47 E0.
    const struct {
        const char* name;
        float pan, tilt, zoom;
        const char* frame;   // empty: nothing is sent
    } cases[] = {
        {"quarter turn, 45 down, widest", 90.0f, 45.0f, 1.0f, "e5 10 01 ff 07 01 32 00 19 00 00 00 ed"},
        {"a whole turn is 0; zoom 16 is the curve's end", 360.0f, 0.0f, 16.0f,
         "e5 10 01 ff 07 01 00 00 00 00 47 e0 81"},
        {"zoom beyond 16 stays at its end", 720.0f, 0.0f, 22.0f, "e5 10 01 ff 07 01 00 00 00 00 47 e0 81"},
        {"zoom below 1 is the widest", 90.0f, 45.0f, 0.5f, "e5 10 01 ff 07 01 32 00 19 00 00 00 ed"},
        {"a negative tilt goes out as the camera's 16 bits", 180.0f, -1.0f, 2.0f,
         "e5 10 01 ff 07 01 64 00 ff 72 1a 2c bd"},
        {"a negative pan comes into the turn", -270.0f, 45.0f, 1.0f, "e5 10 01 ff 07 01 32 00 19 00 00 00 ed"},
        {"a pan that is no number sends nothing", std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, ""},
        {"an infinite tilt sends nothing", 0.0f, -std::numeric_limits<float>::infinity(), 1.0f, ""},
    };
    for (const auto& c : cases) {
        const auto sent = Run([&](CDallmeierDevice& d) { d.SetAbsolutePosition(c.pan, c.tilt, c.zoom); });
        // The unit conversions turn a pan or tilt that is not finite into 0, so the driver has to
        // refuse it before converting. Otherwise a broken number would swing the dome to its zero
        // position.
        if (*c.frame == '\0') {
            EXPECT_TRUE(sent.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_TRUE(BytesAre(sent[0].bytes, c.frame)) << c.name;
        EXPECT_EQ(sent[0].kindMask, kKindDallmeierPosition) << c.name;
        EXPECT_EQ(sent[0].replyKind, 0) << c.name;
        EXPECT_EQ(sent[0].deviceName, "Cam") << c.name;
    }
}

// Zoom 0 keeps the camera's zoom: the move waits for the position and takes its zoom
// bytes; without an answer it takes the last zoom known, and without one sends nothing,
// never the widest zoom.
TEST_F(DallmeierTest, AbsoluteMoveWithZoomZeroKeepsTheCameraZoom)
{
    // The data bytes are the go-to code 01, pan 12800, tilt 6400 and zoom 6700. The second frame
    // has the same target with zoom units 0, the widest view.
    const std::string at90by45zoom2 = ToHex(*BuildDallmeierLongCommand(1, {0x01, 0x32, 0x00, 0x19, 0x00, 0x1a, 0x2c}));
    const std::string at90by45zoom1 = "e5 10 01 ff 07 01 32 00 19 00 00 00 ed";

    // The answer's zoom bytes (1a 2c) go out with the target.
    auto sent = Run([](CDallmeierDevice& d) { d.SetAbsolutePosition(90.0f, 45.0f, 0.0f); });
    // The request sent here is the position query; the move itself is still held back, as
    // IsKeepZoomPending shows.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].replyKind, kDallmeierPositionReply);
    EXPECT_TRUE(dome->IsKeepZoomPending());
    h.connection.Clear();
    // Pan 100 and tilt 200 are far from the target, so the frame shows that the answer gives its
    // zoom and nothing else.
    DeliverReply(*dome, kDallmeierPositionReply, Answer(100, 200, 0x1a2c));
    ASSERT_EQ(h.connection.Count(), 1u);
    EXPECT_TRUE(BytesAre(h.connection.Requests()[0].bytes, at90by45zoom2));
    EXPECT_FALSE(dome->IsKeepZoomPending());

    // No answer, and no zoom known: nothing moves.
    Make();
    // The new dome has had no answer and sent no move, so it knows no zoom to fall back on when
    // the wait runs out.
    Run([](CDallmeierDevice& d) { d.SetAbsolutePosition(90.0f, 45.0f, 0.0f); });
    h.connection.Clear();
    h.clock.Advance(kDallmeierKeepZoomWaitMs + 1);
    dome->OnTick();
    EXPECT_EQ(h.connection.Count(), 0u);
    EXPECT_FALSE(dome->IsKeepZoomPending());

    // No answer, but a zoom sent before: that zoom, not the widest.
    Run([](CDallmeierDevice& d) { d.SetAbsolutePosition(180.0f, -1.0f, 2.0f); });
    // A zoom known from a sent move does not spare the query: this move still waits, and uses that
    // zoom only once the wait is over.
    Run([](CDallmeierDevice& d) { d.SetAbsolutePosition(90.0f, 45.0f, 0.0f); });
    h.connection.Clear();
    // The wait ends after the limit, not on it: at exactly kDallmeierKeepZoomWaitMs the sweep
    // sends nothing, and one millisecond later the move goes out.
    h.clock.Advance(kDallmeierKeepZoomWaitMs);
    dome->OnTick();
    EXPECT_EQ(h.connection.Count(), 0u);   // still waiting
    h.clock.Advance(1);
    dome->OnTick();
    ASSERT_EQ(h.connection.Count(), 1u);
    EXPECT_TRUE(BytesAre(h.connection.Requests()[0].bytes, at90by45zoom2));
    EXPECT_NE(NormalHex(h.connection.Frames()[0]), NormalHex(at90by45zoom1));
}

// What each request queued since the last Clear was, in order: "query", "move" (an
// absolute position), "goto", "store" or "other".
std::vector<std::string> Kinds(const std::vector<SentRequest>& sent)
{
    std::vector<std::string> out;
    for (const SentRequest& r : sent) {
        // Stops are sorted out first because their masks carry the stop bit on top of another kind
        // and so match none of the plain comparisons below. A zoom stop gets its own name, while
        // the stops for pan, tilt, focus and iris share "stop". Plain pan, tilt and zoom moves end
        // up as "other".
        if (IsStopKind(r.kindMask))
            out.push_back(ReplacementMask(r.kindMask) == kKindZoom ? "zoom stop" : "stop");
        else if (r.kindMask == kKindDallmeierQuery)
            out.push_back("query");
        else if (r.kindMask == kKindDallmeierPosition)
            out.push_back("move");
        else if (r.kindMask == kKindPreset)
            out.push_back("goto");
        else if (r.kindMask == kKindStore)
            out.push_back("store");
        else
            out.push_back("other");
    }
    return out;
}

// A zoom-keeping move never overrides a later command: a go-to 0.3 s after it is the last
// thing the camera gets, whether the camera never answers again, answers after 0.8 s, or
// answered before with no zoom command since (the move then goes out at once).
TEST_F(DallmeierTest, AZoomKeepingMoveNeverOverridesALaterCommand)
{
    using Lines = std::vector<std::string>;
    // `answerAtMs` counts from the zoom-keeping move. The loop below starts at 300 and steps by
    // 50, so a value has to lie on that grid to be delivered; -1 matches no step.
    const struct {
        const char* what;
        bool zoomSinceAnswer;      // a zoom command after the camera's one answer
        std::int64_t answerAtMs;   // -1: the camera withholds its answer
        Lines sent;
    } cases[] = {
        {"withheld answer", true, -1, {"query", "goto"}},
        {"answer after 0.8 s", true, 800, {"query", "goto"}},
        {"no zoom since the answer", false, -1, {"move", "goto"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        // This first answer tells the dome its zoom. If no zoom command follows, the move can use
        // it at once without a query, which is the third case.
        DeliverReply(*dome, kDallmeierPositionReply, Answer(100, 200, 0x1a2c));
        if (c.zoomSinceAnswer) {
            // A zoom command makes the answered zoom out of date, so the next zoom-keeping move
            // has to ask the camera again.
            dome->ZoomIn(50);
            dome->StopZoom();
        }
        h.connection.Clear();
        dome->SetAbsolutePosition(200.0f, 10.0f, 0.0f);
        h.clock.Advance(300);
        dome->GotoPreset(3);
        // `t` is the time since the move, starting at the 300 ms already advanced. The late answer
        // is delivered before the sweep of the same step, and the sweeps go on long after it to
        // catch a move or a repeated query that comes out late.
        for (std::int64_t t = 300; t <= 4000; t += 50) {
            if (t == c.answerAtMs)
                DeliverReply(*dome, kDallmeierPositionReply, Answer(100, 200, 0x1a2c));
            dome->OnTick();
            h.clock.Advance(50);
        }
        // The whole list is compared, so a second query fails the case just as a move after the
        // go-to would.
        EXPECT_EQ(Kinds(h.connection.Requests()), c.sent);
        EXPECT_FALSE(dome->IsKeepZoomPending());
    }
}

// A preset stored while the move waits is stored where the move puts the dome: it follows
// the move, after the answer or after the wait. Only a command of the operator that moves
// pan or tilt ends the wait, and the store then follows that command; a lens stop or the
// server's own automatic stop leaves the move waiting for its answer.
TEST_F(DallmeierTest, OnlyThePanAndTiltCommandsOfTheOperatorCancelTheWaitingMove)
{
    using Lines = std::vector<std::string>;
    // The position in this answer does not matter to the cases; its arrival is what releases the
    // waiting move.
    const auto answer = [](CDallmeierDevice& d) { DeliverReply(d, kDallmeierPositionReply, Answer(1, 2, 3)); };
    // `after` is what happens once the move and two stores are waiting. `sent` covers the time
    // from that move on, so it begins with the move's own query. In the absolute position case the
    // single "move" is the new target, which has a zoom of its own and needs no answer; a second
    // one would mean that the waiting move had survived.
    const struct {
        const char* what;
        std::function<void(CDallmeierDevice&, ManualClock&)> after;
        Lines sent;
    } cases[] = {
        {"answer", [&](CDallmeierDevice& d, ManualClock&) { answer(d); }, {"query", "move", "store", "store"}},
        {"no answer: the zoom of the last move",
         [](CDallmeierDevice& d, ManualClock& clock) {
             // With no answer, the move falls back on zoom 2 from the first absolute position, and
             // the stores follow it out.
             clock.Advance(kDallmeierKeepZoomWaitMs + 1);
             d.OnTick();
         },
         {"query", "move", "store", "store"}},
        {"a go-to ends the wait", [](CDallmeierDevice& d, ManualClock&) { d.GotoPreset(3); },
         {"query", "goto", "store", "store"}},
        {"a pan move ends it", [](CDallmeierDevice& d, ManualClock&) { d.PanLeft(50); },
         {"query", "other", "store", "store"}},
        {"a tilt stop ends it", [](CDallmeierDevice& d, ManualClock&) { d.StopTilt(); },
         {"query", "stop", "store", "store"}},
        {"an absolute position ends it", [](CDallmeierDevice& d, ManualClock&) { d.SetAbsolutePosition(5.0f, 5.0f, 1.0f); },
         {"query", "move", "store", "store"}},
        {"lens stops leave it",
         [&](CDallmeierDevice& d, ManualClock&) {
             // These three stops go out at once, ahead of the move, and leave both the move and
             // the stores waiting for the answer.
             d.StopZoom();
             d.StopFocus();
             d.StopIris();
             answer(d);
         },
         {"query", "zoom stop", "stop", "stop", "move", "store", "store"}},
        {"a zoom leaves it",
         [&](CDallmeierDevice& d, ManualClock&) {
             // The zoom goes out at once as "other", and the answer still releases the move and
             // then the stores.
             d.ZoomIn(50);
             answer(d);
         },
         {"query", "other", "move", "store", "store"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        // Without this move the dome would know no zoom, and the case with no answer would send no
        // move at all.
        dome->SetAbsolutePosition(10.0f, 10.0f, 2.0f);   // a zoom known from a move
        h.connection.Clear();
        dome->SetAbsolutePosition(200.0f, 10.0f, 0.0f);
        dome->SetPreset(5);
        dome->SetPreset(6);
        // Both stores are held back by the driver. Sent now, they would save the position the dome
        // is about to leave.
        EXPECT_EQ(Kinds(h.connection.Requests()), (Lines{"query"}));
        c.after(*dome, h.clock);
        EXPECT_EQ(Kinds(h.connection.Requests()), c.sent);
    }
}

// The server's automatic stop of a movement begun just before the click is no command of
// the operator: the zoom-keeping move still goes out with the answer, here at 0.9 s.
TEST_F(DallmeierTest, TheAutomaticStopLeavesTheWaitingMove)
{
    // One movement of the lens, one of pan alone and one diagonal. The last two matter because a
    // pan or tilt stop from the operator would cancel the waiting move, while the same stop made
    // by the server must not.
    for (const int bits : {PTZ_ZOOM_IN, PTZ_RIGHT, PTZ_UP | PTZ_LEFT}) {
        SCOPED_TRACE(bits);
        Make();
        // The movement has to start before the click, so that its automatic stop falls due while
        // the zoom-keeping move waits.
        dome->MoveFrame(bits, 50, 50);
        h.connection.Clear();
        dome->SetAbsolutePosition(200.0f, 10.0f, 0.0f);
        dome->SetPreset(5);
        h.clock.Advance(400);
        // The true result shows that a stop really was due at 400 ms; without it the check on the
        // next line would prove nothing.
        EXPECT_TRUE(dome->AutoStop(h.clock.NowMs()));
        EXPECT_TRUE(dome->IsKeepZoomPending());
        h.clock.Advance(500);
        DeliverReply(*dome, kDallmeierPositionReply, Answer(1, 2, 3));
        const auto kinds = Kinds(h.connection.Requests());
        // The stop lies between the query and the move, and its form depends on the movement, so
        // the checks look at the two ends of the list. The size is asserted first because size() -
        // 2 would wrap around on a shorter list.
        ASSERT_GE(kinds.size(), 3u);
        EXPECT_EQ(kinds.front(), "query");
        EXPECT_EQ(kinds[kinds.size() - 2], "move");
        EXPECT_EQ(kinds.back(), "store");
    }
}

TEST_F(DallmeierTest, PanOffsetIsAddedToTargetsAndTakenFromReports)
{
    // SetUp has already built a dome without the offset, so the tweak is followed by a second
    // Make.
    h.SetTweak("Cam", "PanOffset", "100");
    Make();
    // 300 + 100 = 400, one turn past 40: 40 x 51200 / 360 = 5688.
    const auto sent = Run([](CDallmeierDevice& d) { d.SetAbsolutePosition(300.0f, 0.0f, 1.0f); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(BytesAre(sent[0].bytes, ToHex(*BuildDallmeierLongCommand(1, {0x01, 0x16, 0x38, 0, 0, 0, 0}))));

    // The way back subtracts the offset. 40 degrees is 5688.9 units and was cut to 5688, or 39.994
    // degrees, so the 300 asked for above is reported as 299.994.
    dome->RequestPosition(Client("T"));
    DeliverReply(*dome, kDallmeierPositionReply, Answer(5688, 0, 0));
    // 39.994 - 100, brought into the turn.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"T@4000 299.994 0.000 1.000 0"}));
}

TEST_F(DallmeierTest, PositionQueryAsksForTheThirteenByteAnswer)
{
    const auto sent = Run([](CDallmeierDevice& d) { d.RequestPosition(Client("T")); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(BytesAre(sent[0].bytes, "e5 10 01 ff 01 02 5d"));
    EXPECT_EQ(sent[0].kindMask, kKindDallmeierQuery);
    // The numbers are written out here, so a change to kDallmeierPositionReply or its length shows
    // up as a failure of this test.
    EXPECT_EQ(sent[0].replyKind, 18);
    EXPECT_EQ(sent[0].replyLength, 13);
    EXPECT_EQ(sent[0].deviceName, "Cam");
}

TEST_F(DallmeierTest, AtMostThreeRequestsWaitAndOneAnswerReportsToAll)
{
    // A, B and C each send a query of their own. The recording connection keeps them side by side;
    // in a real queue a newer query takes the place of the waiting one.
    dome->RequestPosition(Client("A", 1));
    dome->RequestPosition(Client("B", 2));
    dome->RequestPosition(Client("A", 1));   // already waiting: not asked again
    dome->RequestPosition(Client("C", 3));
    dome->RequestPosition(Client("D", 4));   // a fourth: dropped without a query
    EXPECT_EQ(h.connection.Count(), 3u);
    EXPECT_EQ(dome->GetWaitingRequests().size(), 3u);

    // 12800 units is 90 degrees, 6400 is 45 degrees and 6700 is factor 2. The one answer serves
    // the three clients in the order they asked and empties the list.
    DeliverReply(*dome, kDallmeierPositionReply, Answer(12800, 6400, 6700));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"A@1 90.000 45.000 2.000 6700", "B@2 90.000 45.000 2.000 6700",
                                                   "C@3 90.000 45.000 2.000 6700"}));
    EXPECT_TRUE(dome->GetWaitingRequests().empty());

    // The list has room again; a second answer reports nothing more.
    DeliverReply(*dome, kDallmeierPositionReply, Answer(0, 0, 0));
    EXPECT_EQ(h.reports.Reports().size(), 3u);
    dome->RequestPosition(Client("D", 4));
    EXPECT_EQ(dome->GetWaitingRequests().size(), 1u);
}

TEST_F(DallmeierTest, AnswersShorterThanTheValuesAreCountedAndDropped)
{
    dome->RequestPosition(Client("T"));
    const auto full = Answer(12800, 6400, 6700);
    // The lengths are chosen around the values: 6 bytes end just before pan, and 11 lack only the
    // low byte of zoom, so an answer with two of the three values is dropped as well.
    for (std::size_t n : {0u, 1u, 6u, 11u}) {
        DeliverReply(*dome, kDallmeierPositionReply, std::vector<std::uint8_t>(full.begin(), full.begin() + n));
        EXPECT_TRUE(h.reports.Reports().empty()) << n << " bytes";
    }
    EXPECT_EQ(dome->GetErrorCount(), 4);
    // The length alone would pass here, so this checks the test for a null pointer.
    dome->OnReply(kDallmeierPositionReply, nullptr, 13);
    EXPECT_EQ(dome->GetErrorCount(), 5);
    // A bad answer is counted but does not use up the request, so the next good answer can still
    // serve it.
    EXPECT_EQ(dome->GetWaitingRequests().size(), 1u);

    // Twelve bytes hold every value (the checksum is not needed).
    DeliverReply(*dome, kDallmeierPositionReply, std::vector<std::uint8_t>(full.begin(), full.begin() + 12));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"T@4000 90.000 45.000 2.000 6700"}));
}

TEST_F(DallmeierTest, ALongAnswerIsReadFromItsValuesOnly)
{
    dome->RequestPosition(Client("T"));
    auto answer = Answer(25600, 0, 18400);
    // Nine bytes of EE follow the 13 real ones. The values sit at fixed offsets from the start, so
    // the extra bytes change nothing.
    answer.resize(22, 0xEE);
    DeliverReply(*dome, kDallmeierPositionReply, answer);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"T@4000 180.000 0.000 16.000 18400"}));
}

TEST_F(DallmeierTest, AnswersAtTheEndsOfTheirRanges)
{
    // 51200 units is 360 degrees and is reported as 0. 65535 units of pan is 460.793 degrees, one
    // turn more than 100.793. Zoom stops at factor 16, while the status still carries the raw
    // 65535.
    const struct {
        std::uint16_t pan, tilt, zoom;
        const char* report;
    } cases[] = {
        {51200, 0, 0, "T@4000 0.000 0.000 1.000 0"},                 // a whole turn is 0
        {51199, 0, 0, "T@4000 359.993 0.000 1.000 0"},
        {0xFFFF, 0xFFFF, 0xFFFF, "T@4000 100.793 460.793 16.000 65535"},   // beyond the curve: its end
    };
    for (const auto& c : cases) {
        // A new harness for each row keeps the reports apart, so exactly one is expected. It is
        // declared before the device and therefore outlives it.
        DriverHarness fresh;
        auto d = fresh.Make<CDallmeierDevice>(DriverHarness::Record(kCamDallmeier, kConnDallmeier));
        d->RequestPosition(Client("T"));
        DeliverReply(*d, kDallmeierPositionReply, Answer(c.pan, c.tilt, c.zoom));
        ASSERT_EQ(fresh.reports.Reports().size(), 1u);
        const auto r = fresh.reports.Reports()[0];
        char text[160];
        std::snprintf(text, sizeof text, "T@4000 %.3f %.3f %.3f %d", static_cast<double>(r.pan),
                      static_cast<double>(r.tilt), static_cast<double>(r.zoom), r.status);
        EXPECT_EQ(std::string(text), c.report);
    }
}

TEST_F(DallmeierTest, UnansweredQueriesRepeatEveryThreeSecondsAndGiveUpAtTheThird)
{
    dome->RequestPosition(Client("T"));
    EXPECT_EQ(h.connection.Count(), 1u);

    // The repeat falls due at exactly 3000 ms, so a sweep one millisecond earlier must stay quiet.
    h.clock.Advance(2999);
    dome->OnTick();
    EXPECT_EQ(h.connection.Count(), 1u);

    h.clock.Advance(1);
    dome->OnTick();
    EXPECT_EQ(h.connection.Count(), 2u);
    // The pending count is the number of repeats; the first query, sent by the request itself, is
    // not in it.
    EXPECT_EQ(dome->GetPendingQueries(), 1);

    h.clock.Advance(3000);
    dome->OnTick();
    EXPECT_EQ(h.connection.Count(), 3u);
    EXPECT_EQ(dome->GetWaitingRequests().size(), 1u);

    // The third repeat goes out and the request is given up, about 9 s after it came.
    h.clock.Advance(3000);
    dome->OnTick();
    // Four queries in all: the one sent with the request and three repeats. Giving up also sets
    // the count back to 0.
    EXPECT_EQ(h.connection.Count(), 4u);
    EXPECT_TRUE(dome->GetWaitingRequests().empty());
    EXPECT_EQ(dome->GetPendingQueries(), 0);

    // Nothing waits: no more queries, and a late answer reports nothing.
    h.clock.Advance(30000);
    dome->OnTick();
    EXPECT_EQ(h.connection.Count(), 4u);
    DeliverReply(*dome, kDallmeierPositionReply, Answer(1, 2, 3));
    EXPECT_TRUE(h.reports.Reports().empty());
    // The connection was not cleared during the test, so this looks at all four frames: a repeat
    // is the same query again, byte for byte.
    for (const auto& frame : Frames())
        EXPECT_EQ(frame, NormalHex("e5 10 01 ff 01 02 5d"));
}

TEST_F(DallmeierTest, ANewRequestStartsTheCountAgain)
{
    // One count serves the whole list. After two repeats A is one sweep away from being given up;
    // B's arrival sets the count to 0 and so gives A more time too.
    dome->RequestPosition(Client("A", 1));
    h.clock.Advance(3000);
    dome->OnTick();
    h.clock.Advance(3000);
    dome->OnTick();
    EXPECT_EQ(dome->GetPendingQueries(), 2);
    dome->RequestPosition(Client("B", 2));
    EXPECT_EQ(dome->GetPendingQueries(), 0);
    h.clock.Advance(3000);
    dome->OnTick();
    // Without the new start, the sweep just made would have been the third repeat and would have
    // emptied the list.
    EXPECT_EQ(dome->GetWaitingRequests().size(), 2u);
}

TEST_F(DallmeierTest, CentringAtTheCentreGoesBackToTheAnsweredPosition)
{
    // The point 50, 50 is the middle of the picture, so the offsets are 0 and the target equals
    // the answered position. Centring cannot be worked out without knowing where the dome stands,
    // so the call sends only the query.
    const auto sent = Run([](CDallmeierDevice& d) { d.CenterOnPoint(50, 50); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(BytesAre(sent[0].bytes, "e5 10 01 ff 01 02 5d"));
    EXPECT_TRUE(dome->IsCentrePending());

    h.connection.Clear();
    DeliverReply(*dome, kDallmeierPositionReply, Answer(12800, 6400, 6700));
    ASSERT_EQ(h.connection.Count(), 1u);
    // The answer's own zoom bytes go back unchanged.
    EXPECT_TRUE(BytesAre(h.connection.Requests()[0].bytes,
                         ToHex(*BuildDallmeierLongCommand(1, {0x01, 0x32, 0x00, 0x19, 0x00, 0x1a, 0x2c}))));
    EXPECT_EQ(h.connection.Requests()[0].kindMask, kKindDallmeierPosition);
    EXPECT_FALSE(dome->IsCentrePending());
    // No request waited: no report.
    EXPECT_TRUE(h.reports.Reports().empty());

    // Served once: the next answer moves nothing.
    h.connection.Clear();
    // The pending mark was cleared when the first answer was used; otherwise a later answer meant
    // for a position report would move the dome.
    DeliverReply(*dome, kDallmeierPositionReply, Answer(12800, 6400, 6700));
    EXPECT_EQ(h.connection.Count(), 0u);
}

// The dome's own horizontal sign: a point right of the centre is a negative offset, so the
// target's pan units count down from the answer's; up and down as every dome.
TEST_F(DallmeierTest, CentringKeepsTheDomesHorizontalSign)
{
    // The offsets run from -100 to 100 over the picture: x = 100 gives -100, the middle gives 0
    // and x = 0 gives 100. The second call replaces the point still waiting from the first.
    dome->CenterOnPoint(100, 50);
    EXPECT_EQ(dome->GetCentreOffsets(), (std::pair<int, int>(-100, 0)));
    dome->CenterOnPoint(0, 100);
    EXPECT_EQ(dome->GetCentreOffsets(), (std::pair<int, int>(100, 100)));

    // Centres on a point with the dome at pan 12800 and the given tilt, and returns the pan and
    // tilt units of the move that follows.
    auto target = [&](int x, int y, std::uint16_t tilt) {
        dome->CenterOnPoint(x, y);
        // Clearing after CenterOnPoint drops its query, so the one request left to count is the
        // move.
        h.connection.Clear();
        DeliverReply(*dome, kDallmeierPositionReply, Answer(12800, tilt, 0));
        EXPECT_EQ(h.connection.Count(), 1u);
        const auto frame = h.connection.Requests().at(0).bytes;
        // Bytes 0 to 4 are the header and byte 5 the go-to code, so pan is in bytes 6 and 7 and
        // tilt in 8 and 9, high byte first.
        return std::pair<int, int>((frame[6] << 8) | frame[7], (frame[8] << 8) | frame[9]);
    };
    const auto right = target(100, 50, 6400);
    EXPECT_LT(right.first, 12800);
    const auto left = target(0, 50, 6400);
    EXPECT_GT(left.first, 12800);
    // Left and right must be mirror images; one unit of difference is allowed because units are
    // cut to whole numbers.
    EXPECT_NEAR(12800 - right.first, left.first - 12800, 1);
    const auto top = target(50, 0, 6400);
    EXPECT_NEAR(top.first, 12800, 1);
    // Tilt units grow downwards, so a point at the top edge gives a smaller tilt than the
    // answer's.
    EXPECT_LT(top.second, 6400);
    const auto bottom = target(50, 100, 6400);
    EXPECT_GT(bottom.second, 6400);
    const auto overHead = target(50, 0, 0);   // above the horizon: kept at 0
    EXPECT_EQ(overHead.second, 0);
}

TEST_F(DallmeierTest, ACentringNoAnswerServedWithinFiveSecondsIsForgotten)
{
    dome->CenterOnPoint(10, 10);
    // No sweep runs before the answer here, so the reply path has to check the age of the centring
    // by itself.
    h.clock.Advance(kDallmeierCentreExpiryMs + 1);
    h.connection.Clear();
    DeliverReply(*dome, kDallmeierPositionReply, Answer(12800, 6400, 6700));
    EXPECT_EQ(h.connection.Count(), 0u);
    EXPECT_FALSE(dome->IsCentrePending());

    // The sweep forgets it as well, before any answer.
    dome->CenterOnPoint(10, 10);
    // At exactly the limit the centring is still alive; the sweep drops it one millisecond later.
    h.clock.Advance(kDallmeierCentreExpiryMs);
    dome->OnTick();
    EXPECT_TRUE(dome->IsCentrePending());
    h.clock.Advance(1);
    dome->OnTick();
    EXPECT_FALSE(dome->IsCentrePending());
}

TEST_F(DallmeierTest, ReportsAreFormattedByTheListenerNotTheLocale)
{
    ScopedLocale german("de_DE.UTF-8");
    // Stops the test where the locale is not installed; without a decimal comma in force the
    // checks below would show nothing.
    ASSERT_TRUE(german.Active());
    dome->RequestPosition(Client("T"));
    DeliverReply(*dome, kDallmeierPositionReply, Answer(6471, 1422, 6700));
    ASSERT_EQ(h.reports.Reports().size(), 1u);
    // 45.5 degrees is 6471.1 units and travels as 6471, which reads back as 45.499, hence the
    // tolerance.
    EXPECT_NEAR(h.reports.Reports()[0].pan, 45.5, 0.01);
    EXPECT_NEAR(h.reports.Reports()[0].tilt, 10.0, 0.01);
    // The sending side under the same locale: the position is packed as binary units, so the
    // decimal sign cannot reach the frame.
    const auto sent = Run([](CDallmeierDevice& d) { d.SetAbsolutePosition(45.5f, 10.0f, 2.0f); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(
        BytesAre(sent[0].bytes, ToHex(*BuildDallmeierLongCommand(1, {0x01, 0x19, 0x47, 0x05, 0x8e, 0x1a, 0x2c}))));
}

TEST_F(DallmeierTest, StatusIsTheConnectionsAndWithoutOneNothingIsSent)
{
    h.connection.SetStatus("Not connected");
    EXPECT_EQ(dome->GetStatusText(), "Not connected");
    // A device without a connection must answer for its status itself. The calls that follow have
    // no expectation of their own; the check is that they return without touching the null
    // connection.
    auto orphan = h.MakeWith<CDallmeierDevice>(DriverHarness::Record(kCamDallmeier, kConnDallmeier), nullptr);
    EXPECT_EQ(orphan->GetStatusText(), "Not connected");
    orphan->PanLeft(50);
    orphan->RequestPosition(Client("T"));
    orphan->CenterOnPoint(1, 1);
    orphan->OnTick();
}

TEST(DallmeierQueue, ANewerCopyReplacesTheWaitingOne)
{
    DriverHarness h;
    CCamConfig record = DriverHarness::Record(kCamDallmeier, kConnDallmeier);
    record.addrINet = "127.0.0.1";
    // This is the real queue instead of the recording connection, because replacing a waiting
    // request by its mask happens there. The dome is declared after it and so is destroyed first.
    CDallmeierConnection queue(record, h.clock, 1);   // never started: it keeps what it is given
    auto dome = h.MakeWith<CDallmeierDevice>(record, &queue);

    dome->RequestPosition(Client("A", 1));
    dome->RequestPosition(Client("B", 2));           // one query answers both
    dome->SetAbsolutePosition(10.0f, 10.0f, 1.0f);
    dome->SetAbsolutePosition(90.0f, 45.0f, 1.0f);   // the newer target wins
    // Far and near share the focus mask, so the later near replaces the waiting far.
    dome->FocusFar(0);
    dome->FocusNear(0);
    dome->PanLeft(100);
    dome->StopPan();                                 // the stop replaces the waiting move
    dome->StopPan();                                 // and a repeated stop the waiting stop
    // Nine calls leave four frames: one query, the newer position, the newer focus command and one
    // stop.
    std::vector<std::string> frames;
    for (const CDallmeierRequest& r : queue.PeekQueue())
        frames.push_back(ToHex(r.bytes));
    EXPECT_TRUE(FramesAre(frames, {"e5 10 01 ff 01 02 5d", "e5 10 01 ff 07 01 32 00 19 00 00 00 ed",
                                   "e5 10 01 48 00 00 9b", "e5 10 01 00 00 00 53"}));
    // Replacing the query loses no client: the waiting list is kept by the dome, not by the queue.
    EXPECT_EQ(dome->GetWaitingRequests().size(), 2u);
}

TEST(DallmeierFactory, Type34GetsTheDallmeierDriver)
{
    DriverTable table;
    RegisterAllDrivers(table);
    DriverHarness h;
    const auto entry = table.Find(kCamDallmeier);
    // The maker is called two lines below, so a type that was not registered has to end the test
    // here.
    ASSERT_NE(entry.maker, nullptr);
    auto device = entry.maker(DriverHarness::Record(kCamDallmeier, kConnDallmeier), &h.connection, h.Services());
    EXPECT_NE(dynamic_cast<CDallmeierDevice*>(device.get()), nullptr);
}

// The length travels in one byte, which is why 256 data bytes are refused. The longest frame is 5
// header bytes, 255 data bytes and the checksum, 261 in all. Address 300 is 12C in hex and goes
// out as 2C.
TEST(DallmeierFrames, LongCommandsCarryOneToTwoHundredFiftyFiveBytes)
{
    EXPECT_FALSE(BuildDallmeierLongCommand(1, {}).has_value());
    EXPECT_FALSE(BuildDallmeierLongCommand(1, std::vector<BYTE>(256, 0)).has_value());
    const auto longest = BuildDallmeierLongCommand(1, std::vector<BYTE>(255, 0));
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->size(), 261u);
    EXPECT_EQ((*longest)[4], 0xFF);
    // Only the address's low byte is sent.
    EXPECT_TRUE(BytesAre(BuildDallmeierPositionQuery(300), "e5 10 2c ff 01 02 86"));
}

}   // namespace
