// The Axis driver: every request's URL and kind mask, the continuous move that carries
// both axes, the two-part stops against the real queue, absolute and centre forms, and
// the strict reading of the position answer.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/numbers.h"
#include "server/connections/httpconnection.h"
#include "server/devices/driverfactory.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/axis/axisdevice.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"

namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Ends in "&" so a test can append the command directly; camera=2 matches the default cameraNumber
// of AxisRecord, and the host matches its addrINet.
const char* const kPtz = "http://cam.example:8080/axis-cgi/com/ptz.cgi?camera=2&";
const char* const kConfig = "http://cam.example:8080/axis-cgi/com/ptzconfig.cgi?camera=2&";

// A kind mask as the tests write it: the shared mask as a number, a private one as "p<n>",
// followed by "S" for a stop.
std::string MaskText(int kindMask)
{
    // The stop flag is taken off here and read again from the untouched kindMask at the return, so
    // a pan stop becomes "1S" and its private copy "p0S".
    const int mask = ReplacementMask(kindMask);
    std::string text = std::to_string(mask);
    // Shared masks such as 1, 2, 3, 4 and 8 equal no private kind and stay plain numbers. A test
    // for a kind numbered 22 or above would need a higher limit here, or its mask would print as a
    // bare number.
    for (int n = 0; n < 22; ++n)
        if (mask == KindPrivate(n))
            text = "p" + std::to_string(n);
    return text + (IsStopKind(kindMask) ? "S" : "");
}

// "<what follows camera=N&> /<mask>" per queued command; the address part is checked once
// in full by the table test.
std::string Describe(const std::string& url, int kindMask)
{
    // The cut is at the first "&", the one after the camera number, so later ones survive:
    // "...?camera=2&pan=-90&tilt=-10&zoom=1" becomes "pan=-90&tilt=-10&zoom=1". A URL with no "&"
    // is kept whole, which makes a malformed one visible in the failure text.
    const std::size_t amp = url.find('&');
    return (amp == std::string::npos ? url : url.substr(amp + 1)) + " /" + MaskText(kindMask);
}

// The fake records each call in order and replaces nothing, so this shows what the driver sent.
// The overload below shows what is left waiting in a real queue after replacement.
Lines Described(const FakeHttpConnection& http)
{
    Lines out;
    for (const HttpCall& call : http.Calls())
        out.push_back(Describe(call.url, call.kindMask));
    return out;
}

Lines Described(const std::vector<CHTTPRequest>& queue)
{
    Lines out;
    for (const CHTTPRequest& request : queue)
        out.push_back(Describe(request.url, request.kindMask));
    return out;
}

// GoogleTest builds a new fixture for each test, so recorded calls, reports and the driver's
// remembered speeds do not leak from one test to the next. Tests that need another record or
// connection replace axis with their own device.
class AxisTest : public ::testing::Test {
protected:
    // The camera number travels in comm, not in a field of its own. The name and the credentials
    // are distinctive on purpose: the position query must carry "Gate", and the table test
    // searches every URL for the user and password.
    static CCamConfig AxisRecord(int cameraNumber = 2)
    {
        CCamConfig record = DriverHarness::Record(kCamAxis, kConnIPCamera);
        record.name = "Gate";
        record.comm = cameraNumber;
        record.addrINet = "cam.example:8080";
        record.iNetUser = "operator";
        record.iNetPass = "s3cret";
        return record;
    }

    Lines Reports() const
    {
        Lines out;
        for (const FakePositionSink::Report& r : h.reports.Reports())
            out.push_back(r.request.tag + "@" + r.request.clientAddress + ":" + std::to_string(r.request.clientPort) +
                          " " + FormatDouble(r.pan) + " " + FormatDouble(r.tilt) + " " + FormatDouble(r.zoom) + " " +
                          std::to_string(r.status));
        return out;
    }

    // Must stay declared before axis: members are built in order and destroyed in reverse, so the
    // harness exists when the device is made on its connection and outlives it.
    DriverHarness h;
    std::unique_ptr<CAxisDevice> axis = h.MakeOnHttp<CAxisDevice>(AxisRecord());
};

}   // namespace

// Checks full URLs and raw masks, where the other tests compare the shortened text. It also pins
// the conversions: tilt changes sign (MoveDiagonal with tilt -20 sends 20), presets gain one, and
// zoom, focus and iris send a fixed rate whatever speed is given, so ZoomIn(7) sends 100 and
// FocusNear(1) sends -10.
TEST_F(AxisTest, EveryOperationSendsItsUrlWithItsMask)
{
    struct Case {
        const char* name;
        std::function<void(CAxisDevice&)> call;
        Lines urls;   // full URLs
        // Parallel to urls: entry i is the mask of URL i. A new case must list as many masks as
        // URLs, because only the URL count is compared with the calls.
        std::vector<int> masks;
    };
    // Copied into std::string because the table joins them to literals with +, which two plain
    // char pointers do not allow.
    const std::string p = kPtz;
    const std::string c = kConfig;
    const Case cases[] = {
        {"PanRight", [](CAxisDevice& d) { d.PanRight(30); }, {p + "continuouspantiltmove=30,0"}, {1}},
        {"PanLeft", [](CAxisDevice& d) { d.PanLeft(30); }, {p + "continuouspantiltmove=-30,0"}, {1}},
        {"TiltUp", [](CAxisDevice& d) { d.TiltUp(40); }, {p + "continuouspantiltmove=0,40"}, {2}},
        {"TiltDown", [](CAxisDevice& d) { d.TiltDown(40); }, {p + "continuouspantiltmove=0,-40"}, {2}},
        {"MoveDiagonal", [](CAxisDevice& d) { d.MoveDiagonal(50, -20); }, {p + "continuouspantiltmove=50,20"}, {3}},
        {"StopPan", [](CAxisDevice& d) { d.StopPan(); },
         {p + "continuouspantiltmove=0,0", p + "continuouspantiltmove=0,0"},
         {kKindPan | kKindStop, kKindAxisPanStopCopy | kKindStop}},
        {"StopTilt", [](CAxisDevice& d) { d.StopTilt(); },
         {p + "continuouspantiltmove=0,0", p + "continuouspantiltmove=0,0"},
         {kKindTilt | kKindStop, kKindAxisTiltStopCopy | kKindStop}},
        {"StopPanTilt", [](CAxisDevice& d) { d.StopPanTilt(); },
         {p + "continuouspantiltmove=0,0", p + "continuouspantiltmove=0,0"},
         {kKindPanTilt | kKindStop, kKindAxisPanTiltStopCopy | kKindStop}},
        {"ZoomIn", [](CAxisDevice& d) { d.ZoomIn(7); }, {p + "continuouszoommove=100"}, {4}},
        {"ZoomOut", [](CAxisDevice& d) { d.ZoomOut(7); }, {p + "continuouszoommove=-100"}, {4}},
        {"StopZoom", [](CAxisDevice& d) { d.StopZoom(); },
         {p + "continuouszoommove=0", p + "continuouszoommove=0", p + "autofocus=on", p + "autoiris=on"},
         {kKindZoom | kKindStop, kKindAxisZoomStopCopy | kKindStop, kKindAxisAutoFocus, kKindAxisAutoIris}},
        {"FocusFar", [](CAxisDevice& d) { d.FocusFar(90); }, {p + "continuousfocusmove=10"}, {0}},
        {"FocusNear", [](CAxisDevice& d) { d.FocusNear(1); }, {p + "continuousfocusmove=-10"}, {0}},
        {"StopFocus", [](CAxisDevice& d) { d.StopFocus(); }, {p + "continuousfocusmove=0"},
         {kKindAxisFocusStop | kKindStop}},
        {"IrisOpen", [](CAxisDevice& d) { d.IrisOpen(90); }, {p + "riris=50"}, {0}},
        {"IrisClose", [](CAxisDevice& d) { d.IrisClose(1); }, {p + "riris=-50"}, {0}},
        {"StopIris", [](CAxisDevice& d) { d.StopIris(); }, {p + "riris=0"}, {kKindAxisIrisStop | kKindStop}},
        {"MenuOn", [](CAxisDevice& d) { d.MenuOn(); }, {c + "osdmenu=open"}, {0}},
        {"MenuOff", [](CAxisDevice& d) { d.MenuOff(); }, {c + "osdmenu=close"}, {0}},
        {"MenuUp", [](CAxisDevice& d) { d.MenuUp(); }, {c + "osdmenu=up"}, {0}},
        {"MenuDown", [](CAxisDevice& d) { d.MenuDown(); }, {c + "osdmenu=down"}, {0}},
        {"MenuLeft", [](CAxisDevice& d) { d.MenuLeft(); }, {c + "osdmenu=left"}, {0}},
        {"MenuRight", [](CAxisDevice& d) { d.MenuRight(); }, {c + "osdmenu=right"}, {0}},
        {"MenuEnter", [](CAxisDevice& d) { d.MenuEnter(); }, {c + "osdmenu=select"}, {0}},
        {"GotoPreset", [](CAxisDevice& d) { d.GotoPreset(0); }, {p + "gotoserverpresetno=1"}, {8}},
        {"SetPreset", [](CAxisDevice& d) { d.SetPreset(4); }, {c + "setserverpresetno=5"}, {kKindStore}},
        {"SetAbsolutePosition", [](CAxisDevice& d) { d.SetAbsolutePosition(270, 10, 1); },
         {p + "pan=-90&tilt=-10&zoom=1"}, {kKindAxisPosition}},
        {"CenterOnPoint", [](CAxisDevice& d) { d.CenterOnPoint(25, 75); },
         {p + "imagewidth=100&imageheight=100&center=25,75"}, {kKindAxisCentre}},
    };
    for (const Case& cs : cases) {
        h.http.Clear();
        // A new driver per case, since a move also sends the remembered speed of the other axis:
        // on a shared device TiltUp(40) after PanLeft(30) would send -30,40 instead of 0,40.
        axis = h.MakeOnHttp<CAxisDevice>(AxisRecord());
        cs.call(*axis);
        const std::vector<HttpCall> calls = h.http.Calls();
        // ASSERT rather than EXPECT: the loop below indexes urls and masks by call number, so a
        // surplus call would read past their ends.
        ASSERT_EQ(calls.size(), cs.urls.size()) << cs.name;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].method, HttpCall::Method::Get) << cs.name;
            EXPECT_EQ(calls[i].url, cs.urls[i]) << cs.name << " #" << i;
            EXPECT_EQ(calls[i].kindMask, cs.masks[i]) << cs.name << " #" << i;
            // Commands ask for no answer.
            EXPECT_EQ(calls[i].replyKind, 0) << cs.name;
            EXPECT_EQ(calls[i].replyLength, 0) << cs.name;
            EXPECT_EQ(calls[i].deviceName, "") << cs.name;
            // The worker answers the challenge: no URL carries the credentials.
            EXPECT_EQ(calls[i].url.find("s3cret"), std::string::npos) << cs.name;
            EXPECT_EQ(calls[i].url.find("operator"), std::string::npos) << cs.name;
        }
    }
}

// The driver remembers one speed per axis and puts both into every pan or tilt request, while the
// mask names just the axis that was operated. That is why PanLeft after TiltUp sends -30,40 but
// has mask 1: it may replace a waiting pan, not a waiting tilt.
TEST_F(AxisTest, ContinuousMoveCarriesBothAxesAndStopsClearOnlyTheirOwn)
{
    axis->TiltUp(40);
    axis->PanLeft(30);            // the tilt keeps going
    axis->PanRight(100);
    axis->StopPan();              // both stop requests still carry the tilt
    axis->TiltDown(100);
    axis->StopTilt();
    axis->MoveDiagonal(-10, 20);  // left and down
    axis->StopPanTilt();
    // Each stop gives two equal requests, first with the shared mask and then with a private one.
    // StopPan zeroes pan alone, giving 0,40 twice; TiltDown(100) then sends 0,-100, and StopTilt
    // brings both axes to 0,0.
    EXPECT_EQ(Described(h.http), (Lines{
                                     "continuouspantiltmove=0,40 /2",
                                     "continuouspantiltmove=-30,40 /1",
                                     "continuouspantiltmove=100,40 /1",
                                     "continuouspantiltmove=0,40 /1S",
                                     "continuouspantiltmove=0,40 /p0S",
                                     "continuouspantiltmove=0,-100 /2",
                                     "continuouspantiltmove=0,0 /2S",
                                     "continuouspantiltmove=0,0 /p1S",
                                     "continuouspantiltmove=-10,-20 /3",
                                     "continuouspantiltmove=0,0 /3S",
                                     "continuouspantiltmove=0,0 /p2S",
                                 }));
    // The remembered speeds must be cleared as well as sent: a value left here would go out again
    // with the next move of the other axis.
    EXPECT_EQ(axis->GetPanSpeed(), 0);
    EXPECT_EQ(axis->GetTiltSpeed(), 0);
}

// Both the movement commands and the position query must address the camera given in comm; the
// fixture's default of 2 would hide a number fixed in the driver, hence 3.
TEST_F(AxisTest, CameraNumberComesFromTheRecordsComm)
{
    axis = h.MakeOnHttp<CAxisDevice>(AxisRecord(3));
    EXPECT_EQ(axis->GetCameraNumber(), 3);
    axis->StopPanTilt();
    axis->RequestPosition(CPositionRequest{"t", "127.0.0.1", 5000});
    const std::string prefix = "http://cam.example:8080/axis-cgi/com/ptz.cgi?camera=3&";
    EXPECT_EQ(h.http.Urls(), (Lines{prefix + "continuouspantiltmove=0,0", prefix + "continuouspantiltmove=0,0",
                                    prefix + "query=position"}));
}

// All calls go to one device, so each line also shows the held value of the other axis:
// TiltDown(250) sends 100,-100 because pan is still at 100 from the call before.
TEST_F(AxisTest, SpeedsBeyondTheCamerasRangeAreHeldAtOneHundred)
{
    axis->PanRight(250);
    axis->TiltDown(250);
    // INT_MIN has no positive counterpart in int, so the limit must be applied before the sign of
    // tilt is changed. Here pan becomes -100, and tilt is first held at 100 and then sent as -100.
    axis->MoveDiagonal(INT_MIN, INT_MAX);
    // A negative speed on a single-axis move counts as 0, so this sends pan 0 and not 100, with
    // the tilt of -100 from the diagonal still in place.
    axis->PanLeft(INT_MIN);
    axis->MoveDiagonal(0, INT_MIN);
    EXPECT_EQ(Described(h.http), (Lines{"continuouspantiltmove=100,0 /1", "continuouspantiltmove=100,-100 /2",
                                        "continuouspantiltmove=-100,-100 /3", "continuouspantiltmove=0,-100 /1",
                                        "continuouspantiltmove=0,100 /3"}));
}

// A single-axis move takes its direction from the operation: a negative speed holds the
// axis (speed 0) instead of turning it the other way.
TEST_F(AxisTest, NegativeSingleAxisSpeedNeverReversesTheMove)
{
    // The last two rows are the counterpart: positive speeds must still move the axis in the named
    // direction, and 130 is held at 100 before PanLeft makes it -100.
    const struct {
        const char* name;
        std::function<void(CAxisDevice&)> call;
        const char* sent;
    } cases[] = {
        {"PanRight(-30)", [](CAxisDevice& d) { d.PanRight(-30); }, "continuouspantiltmove=0,0 /1"},
        {"PanLeft(-30)", [](CAxisDevice& d) { d.PanLeft(-30); }, "continuouspantiltmove=0,0 /1"},
        {"TiltUp(-30)", [](CAxisDevice& d) { d.TiltUp(-30); }, "continuouspantiltmove=0,0 /2"},
        {"TiltDown(-30)", [](CAxisDevice& d) { d.TiltDown(-30); }, "continuouspantiltmove=0,0 /2"},
        {"PanLeft(INT_MIN)", [](CAxisDevice& d) { d.PanLeft(INT_MIN); }, "continuouspantiltmove=0,0 /1"},
        {"TiltUp(30)", [](CAxisDevice& d) { d.TiltUp(30); }, "continuouspantiltmove=0,30 /2"},
        {"PanLeft(130)", [](CAxisDevice& d) { d.PanLeft(130); }, "continuouspantiltmove=-100,0 /1"},
    };
    for (const auto& c : cases) {
        h.http.Clear();
        // Starts from zero speeds on both axes, so the 0 expected in each row comes from this one
        // call and not from an earlier case.
        axis = h.MakeOnHttp<CAxisDevice>(AxisRecord());
        c.call(*axis);
        EXPECT_EQ(Described(h.http), (Lines{c.sent})) << c.name;
    }
}

// The base's movement frames reach the driver's operations as the client means them.
TEST_F(AxisTest, MovementFramesAndMenuModeGoThroughTheBase)
{
    // Must arrive as a single request with mask 3. Split into a pan and a tilt, it would send two
    // requests with masks 1 and 2.
    axis->Move(PTZ_UP | PTZ_RIGHT, 30, 40);   // up and right: one diagonal
    axis->Move(PTZ_ZOOM_IN, 30, 40);
    // With no direction bits the base stops everything that moves: ten requests, among them the
    // autofocus and autoiris that follow a zoom stop. No focus or iris stop is expected.
    axis->Stop(0);
    EXPECT_EQ(Described(h.http), (Lines{
                                     "continuouspantiltmove=30,40 /3",
                                     "continuouszoommove=100 /4",
                                     // both axes: StopPanTilt, then also StopPan and StopTilt
                                     "continuouspantiltmove=0,0 /3S",
                                     "continuouspantiltmove=0,0 /p2S",
                                     "continuouspantiltmove=0,0 /1S",
                                     "continuouspantiltmove=0,0 /p0S",
                                     "continuouspantiltmove=0,0 /2S",
                                     "continuouspantiltmove=0,0 /p1S",
                                     "continuouszoommove=0 /4S",
                                     "continuouszoommove=0 /p3S",
                                     "autofocus=on /p4",
                                     "autoiris=on /p5",
                                 }));

    h.http.Clear();
    // Menu mode is state kept between frames: after this command the next PTZ_UP gives a menu step
    // in addition to its tilt, whereas the same kind of frame before it gave movement alone.
    axis->Command(32, 0);           // menu on
    axis->Move(PTZ_UP, 50, 50);     // a menu step, and the normal path as well
    axis->Command(37, 0);           // enter
    axis->Command(33, 0);           // menu off
    EXPECT_EQ(Described(h.http), (Lines{"osdmenu=open /0", "osdmenu=up /0", "continuouspantiltmove=0,50 /2",
                                        "osdmenu=select /0", "osdmenu=close /0"}));
}

// The expected zoom values fit 1 + 585 * (factor - 1), cut to a whole number and held to 1..9999:
// factor 2 gives 586, 1.5 gives 293.5 and so 293, and 20 gives 11116 and so 9999. Pan above 180 is
// brought down by 360, so 270 becomes -90, and tilt changes sign.
TEST_F(AxisTest, AbsolutePositionTable)
{
    // Converting a NaN or an infinity to int is undefined in C++, so these must be dealt with
    // first. A zoom of NaN counts as 1 and an infinite one as the maximum, but a pan or tilt that
    // is not finite drops the whole request.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float pan, tilt, zoom;
        const char* sent;   // nullptr: nothing is sent
    } cases[] = {
        {270, 10, 1, "pan=-90&tilt=-10&zoom=1"},
        {180, 0, 0.5f, "pan=180&tilt=0&zoom=1"},     // 180 itself stays; factor below 1 counts as 1
        {0, 0, 20, "pan=0&tilt=0&zoom=9999"},
        {0, 0, 2, "pan=0&tilt=0&zoom=586"},
        {0, 0, 10, "pan=0&tilt=0&zoom=5266"},
        {0, 0, 18, "pan=0&tilt=0&zoom=9946"},
        {180.9f, 45.7f, 1.5f, "pan=-179&tilt=-45&zoom=293"},   // truncated toward zero
        {90.99f, 89.99f, 1, "pan=90&tilt=-89&zoom=1"},
        {360, 90, 1, "pan=0&tilt=-90&zoom=1"},
        {0, 0, -3, "pan=0&tilt=0&zoom=1"},
        {0, 0, nan, "pan=0&tilt=0&zoom=1"},
        {0, 0, inf, "pan=0&tilt=0&zoom=9999"},
        {1e9f, 0, 1, "pan=180&tilt=0&zoom=1"},        // outside the server's range: held at the edge
        {nan, 0, 1, nullptr},
        {0, inf, 1, nullptr},
    };
    for (const auto& c : cases) {
        h.http.Clear();
        // One device serves all rows: an absolute position carries no remembered speeds, so a row
        // does not depend on the one before it.
        axis->SetAbsolutePosition(c.pan, c.tilt, c.zoom);
        if (c.sent == nullptr) {
            EXPECT_EQ(h.http.Count(), 0u) << c.pan << "," << c.tilt;
            continue;
        }
        EXPECT_EQ(Described(h.http), (Lines{std::string(c.sent) + " /p8"}))
            << c.pan << "," << c.tilt << "," << c.zoom;
    }
}

// Preset numbers start at 0 in the driver and at 1 in the URL. Adding one sets the limits: -1
// would become 0, and INT_MAX cannot be raised without overflow, so both send nothing, while
// 0xFFFFFF is 16777215 and goes out as 16777216.
TEST_F(AxisTest, PresetNumbersCountFromOneAndImpossibleOnesSendNothing)
{
    axis->GotoPreset(0);
    axis->SetPreset(4);
    axis->GotoPreset(0xFFFFFF);   // the largest a `c` frame can carry
    axis->GotoPreset(-1);
    axis->SetPreset(INT_MAX);
    EXPECT_EQ(Described(h.http), (Lines{"gotoserverpresetno=1 /8", "setserverpresetno=5 /0",
                                        "gotoserverpresetno=16777216 /8"}));
}

// The real queue: its replacement rule on the masks the driver gives.
TEST_F(AxisTest, QueuedMovesAreReplacedButStopsAlwaysReachTheCamera)
{
    // As the worker is not started, nothing leaves the queue, and PeekQueue shows exactly what the
    // replacement rule has kept.
    CHTTPConnection queue("cam.example:8080", "operator", "s3cret");   // never started
    axis = h.MakeWith<CAxisDevice>(AxisRecord(), &queue);

    // This request stays as queued, with pan 0, although pan changes afterwards. The later pan
    // request carries tilt 40 too, so the last one sent describes both axes.
    axis->TiltUp(40);
    axis->PanLeft(30);
    axis->PanRight(30);   // replaces the waiting PanLeft, not the TiltUp
    EXPECT_EQ(Described(queue.PeekQueue()),
              (Lines{"continuouspantiltmove=0,40 /2", "continuouspantiltmove=30,40 /1"}));

    // A stop of both axes replaces neither single-axis move (their masks do not hold
    // both bits); a later pan replaces the first stop and the pan move, never the second
    // stop, and a later tilt the tilt move.
    axis->StopPanTilt();
    // Waiting at this point are 0,40 /2, 30,40 /1, 0,0 /3S and 0,0 /p2S. Mask 1 is contained in 1
    // and in 3, so the second and third go and this move is appended at the end.
    axis->PanRight(60);
    // Takes out the old 0,40 /2 and carries the pan of 60 along. The private stop is left at the
    // front, so the camera gets it before both new moves.
    axis->TiltUp(10);
    EXPECT_EQ(Described(queue.PeekQueue()),
              (Lines{"continuouspantiltmove=0,0 /p2S", "continuouspantiltmove=60,0 /1",
                     "continuouspantiltmove=60,10 /2"}));
}

// What must not pile up carries a private mask: a newer copy replaces the waiting one,
// and nothing else does.
TEST_F(AxisTest, RepeatedPositionsQueriesAndStopsKeepOneCopyEachWaiting)
{
    CHTTPConnection queue("cam.example:8080", "", "");   // never started
    axis = h.MakeWith<CAxisDevice>(AxisRecord(), &queue);
    // Three rounds with changing values show which copy survives: the third must win, with pan 20,
    // centre 2,2 and tag "t2". The stops are equal in each round, so for them just the number of
    // copies counts.
    for (int i = 0; i < 3; ++i) {
        axis->RequestPosition(CPositionRequest{"t" + std::to_string(i), "127.0.0.1", 5000});
        axis->SetAbsolutePosition(10.0f * static_cast<float>(i), 0, 1);
        axis->CenterOnPoint(i, i);
        axis->StopPan();
        axis->StopFocus();
        axis->StopIris();
        axis->StopZoom();
    }
    // Eleven entries in the order of a single round: a replacing request does not take the old
    // one's place but joins the end, so after the last round the queue is in calling order again.
    EXPECT_EQ(Described(queue.PeekQueue()), (Lines{
                                                "query=position /p10",
                                                "pan=20&tilt=0&zoom=1 /p8",
                                                "imagewidth=100&imageheight=100&center=2,2 /p9",
                                                "continuouspantiltmove=0,0 /1S",
                                                "continuouspantiltmove=0,0 /p0S",
                                                "continuousfocusmove=0 /p6S",
                                                "riris=0 /p7S",
                                                "continuouszoommove=0 /4S",
                                                "continuouszoommove=0 /p3S",
                                                "autofocus=on /p4",
                                                "autoiris=on /p5",
                                            }));
    // The answer goes to the last client that asked.
    EXPECT_EQ(axis->GetPositionRequest().tag, "t2");
}

// ZoomOut has the shared zoom mask and therefore removes the stop with /4S. The copy with /p3S
// stays ahead of it, so the camera is stopped first and then zooms out, and the focus and iris
// commands are not lost. GotoPreset(3) pushes out GotoPreset(2) and is sent as 4.
TEST_F(AxisTest, ALaterZoomReplacesOnlyTheFirstOfTheZoomStops)
{
    CHTTPConnection queue("cam.example:8080", "", "");
    axis = h.MakeWith<CAxisDevice>(AxisRecord(), &queue);
    axis->StopZoom();
    axis->GotoPreset(2);
    axis->ZoomOut(50);
    axis->GotoPreset(3);   // presets replace presets
    EXPECT_EQ(Described(queue.PeekQueue()), (Lines{"continuouszoommove=0 /p3S", "autofocus=on /p4", "autoiris=on /p5",
                                                   "continuouszoommove=-100 /4", "gotoserverpresetno=4 /8"}));
}

TEST_F(AxisTest, StatusComesFromTheConnectionAndAForeignConnectionSendsNothing)
{
    // The text of the connection must come through word for word, so an HTTP error reaches the
    // user as the connection reported it.
    h.http.SetStatus("Connection error: 401");
    EXPECT_EQ(axis->GetStatusText(), "Connection error: 401");

    CCamConfig serial = AxisRecord();
    serial.connection = kConnRS485Comm;
    // The record and the connection are both of the serial kind here. The driver must accept being
    // built this way and turn each operation into nothing, without writing to the byte connection.
    auto misfit = h.Make<CAxisDevice>(serial);   // a byte connection, not HTTP
    misfit->PanRight(10);
    misfit->StopPanTilt();
    misfit->RequestPosition(CPositionRequest{"t", "127.0.0.1", 1});
    EXPECT_EQ(h.connection.Count(), 0u);
    // As the hub driver says of a foreign connection: the camera cannot be reached.
    EXPECT_EQ(misfit->GetStatusText(), "Not connected");
}

TEST_F(AxisTest, TheFactoryMakesTheAxisDriverForTypeTwelve)
{
    DriverTable table;
    RegisterAllDrivers(table);
    const DriverTable::Entry entry = table.Find(kCamAxis);
    // ASSERT because maker is called below; a null function pointer must end the test here.
    ASSERT_NE(entry.maker, nullptr);
    EXPECT_EQ(entry.transport, DriverTransport::Connection);
    std::unique_ptr<CCamDevice> made = entry.maker(AxisRecord(), &h.http, h.Services());
    // The maker returns the base class, so the cast is what proves which driver the table holds.
    EXPECT_NE(dynamic_cast<CAxisDevice*>(made.get()), nullptr);
}

// --- Position -----------------------------------------------------------------------------

TEST_F(AxisTest, PositionQueryAsksForTheTextAnswerUnderTheCamerasName)
{
    // Asking does two things: it queues the request and remembers the client. The camera's answer
    // does not name the client, so the remembered request is the only link between the two.
    axis->RequestPosition(CPositionRequest{"T1", "10.0.0.5", 4711});
    const std::vector<HttpCall> calls = h.http.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].url, std::string(kPtz) + "query=position");
    EXPECT_EQ(calls[0].kindMask, kKindAxisPositionQuery);
    // Together with the length of -1 and the device name this sets the query apart from the
    // commands, which pass 0, 0 and an empty name.
    EXPECT_EQ(calls[0].replyKind, 7);
    EXPECT_EQ(calls[0].replyLength, -1);
    EXPECT_EQ(calls[0].deviceName, "Gate");
    EXPECT_EQ(axis->GetPositionRequest(), (CPositionRequest{"T1", "10.0.0.5", 4711}));
}

// The reader wants pan, tilt and zoom in this order, skips empty lines and ignores what follows
// zoom. An empty value rejects the answer, while one without digits counts as 0. Tilt changes
// sign, as it does when sent, and zoom is read as a whole number that is also reported as the
// status.
TEST_F(AxisTest, PositionAnswerTable)
{
    const struct {
        const char* name;
        // A std::string, not a char pointer, because one row holds a zero byte in the middle; with
        // the s suffix on its literal the full length is kept.
        std::string text;
        const char* report;   // "pan tilt zoom status"; nullptr: no report
    } cases[] = {
        {"four lines, CR LF", "pan=-12.5\r\ntilt=-3.25\r\nzoom=1200\r\niris=5000\r\n", "-12.5 3.25 1200 1200"},
        {"upper-case keys, LF", "PAN=1\nTILT=2\nZOOM=3\n", "1 -2 3 3"},
        {"mixed case", "Pan=170\rTiLt=5\rzOOm=9999", "170 -5 9999 9999"},
        {"other order", "tilt=1\npan=2\nzoom=3\n", nullptr},
        {"zoom first", "zoom=3\npan=1\ntilt=2\n", nullptr},
        {"missing tilt", "pan=1\nzoom=3\n", nullptr},
        {"missing zoom", "pan=1\ntilt=2\n", nullptr},
        {"a line before pan", "status=ok\npan=1\ntilt=2\nzoom=3\n", nullptr},
        {"empty pan", "pan=\ntilt=2\nzoom=3\n", nullptr},
        {"empty zoom", "pan=1\ntilt=2\nzoom=\n", nullptr},
        {"line without =", "pan\ntilt=2\nzoom=3\n", nullptr},
        {"space in key", "pan =1\ntilt=2\nzoom=3\n", nullptr},
        {"empty lines skipped", "\r\n\r\npan=1\r\n\r\n\ntilt=2\r\n\r\nzoom=3\r\n", "1 -2 3 3"},
        {"extra lines ignored", "pan=1\ntilt=2\nzoom=3\nfocus=x\nbroken line\n", "1 -2 3 3"},
        {"value ends at next =", "pan=5=7\ntilt=1=x\nzoom=9=1\n", "5 -1 9 9"},
        {"numbers end at non-digits", "pan=12.5deg\ntilt= -3x\nzoom=77.9\n", "12.5 3 77 77"},
        {"no digits read as 0", "pan=abc\ntilt=2\nzoom=z\n", "0 -2 0 0"},
        {"no final line end", "pan=1\ntilt=2\nzoom=3", "1 -2 3 3"},
        {"answer cut in zoom key", "pan=1\ntilt=2\nzo", nullptr},
        {"zero byte inside a value", "pan=4\0x\ntilt=2\nzoom=3\n"s, "4 -2 3 3"},
        {"pan overflows", "pan=1e999\ntilt=2\nzoom=3\n", nullptr},
        {"tilt beyond float", "pan=1\ntilt=-1e300\nzoom=3\n", nullptr},
        {"zoom saturates", "pan=1\ntilt=2\nzoom=99999999999\n", "1 -2 2147483648 2147483647"},
        {"empty", "", nullptr},
        {"only line ends", "\r\n\r\n\n", nullptr},
    };
    for (const auto& c : cases) {
        // Reports pile up in a harness, so each row gets its own; otherwise the checks for no
        // report or exactly one would also count the rows before.
        DriverHarness fresh;
        auto device = fresh.MakeOnHttp<CAxisDevice>(AxisRecord());
        device->RequestPosition(CPositionRequest{"T", "127.0.0.1", 9});
        DeliverReply(*device, kAxisPositionReply, c.text);
        const auto reports = fresh.reports.Reports();
        if (c.report == nullptr) {
            EXPECT_TRUE(reports.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(reports.size(), 1u) << c.name;
        const auto& r = reports[0];
        // The zoom is a float and the status an int, which shows when it saturates: INT_MAX is
        // 2147483647, but the nearest float is 2147483648, so that row expects both numbers.
        EXPECT_EQ(FormatDouble(r.pan) + " " + FormatDouble(r.tilt) + " " + FormatDouble(r.zoom) + " " +
                      std::to_string(r.status),
                  c.report)
            << c.name;
        EXPECT_EQ(r.request, (CPositionRequest{"T", "127.0.0.1", 9})) << c.name;
    }
}

// Each shorter piece of an answer arrives in a buffer of exactly its size (the address
// sanitizer catches any read beyond it); only pieces that hold a zoom digit report.
TEST_F(AxisTest, AnswerPiecesAreReadOnlyAsFarAsTheyGo)
{
    const std::string answer = "pan=-12.5\r\ntilt=-3.25\r\nzoom=1200\r\n";
    // The two lines before take 11 and 12 characters, so "zoom=" starts at 23 and its first digit
    // is at 28. A piece of 28 characters ends in an empty zoom and reports nothing; from 29 on
    // there is a digit and a report.
    const std::size_t firstZoomDigit = answer.find("zoom=") + 5;
    axis->RequestPosition(CPositionRequest{"T", "127.0.0.1", 9});
    for (std::size_t n = 0; n <= answer.size(); ++n) {
        // The sink is not cleared between pieces, so the difference from this count tells what a
        // single piece added.
        const std::size_t before = h.reports.Reports().size();
        DeliverReply(*axis, kAxisPositionReply, std::string_view(answer).substr(0, n));
        EXPECT_EQ(h.reports.Reports().size() - before, n > firstZoomDigit ? 1u : 0u) << "length " << n;
    }
    const std::size_t reported = h.reports.Reports().size();
    axis->OnReply(kAxisPositionReply, nullptr, 5);
    // The text alone would be a complete answer, so only the negative length can be the reason
    // that nothing is reported.
    axis->OnReply(kAxisPositionReply, reinterpret_cast<const BYTE*>("pan=1\ntilt=1\nzoom=1"), -1);
    EXPECT_EQ(h.reports.Reports().size(), reported);
}

TEST_F(AxisTest, AnswersGoToTheLatestRequestAndItIsKept)
{
    const std::string answer = "pan=10\ntilt=-20\nzoom=5\n";
    // Nobody has asked yet, so the report goes out with a default request and appears as "@:0" in
    // the expected lines.
    DeliverReply(*axis, 0, answer);   // before any request: to nobody
    axis->RequestPosition(CPositionRequest{"A", "127.0.0.1", 1001});
    axis->RequestPosition(CPositionRequest{"B", "127.0.0.2", 1002});
    DeliverReply(*axis, kAxisPositionReply, answer);
    DeliverReply(*axis, 3, answer);   // the kind is not examined
    EXPECT_EQ(Reports(), (Lines{"@:0 10 20 5 5", "B@127.0.0.2:1002 10 20 5 5", "B@127.0.0.2:1002 10 20 5 5"}));
    // Just the two queries: handling an answer sends nothing to the camera, and reporting does not
    // use up the request, so "B" is named twice.
    EXPECT_EQ(h.http.Count(), 2u);
}

TEST_F(AxisTest, AnswerIsReadWithADecimalPointUnderADecimalCommaLocale)
{
    ScopedLocale german("de_DE.UTF-8");
    // Without this check a machine lacking the locale would run the test with a decimal point and
    // pass without proving anything.
    ASSERT_TRUE(german.Active());
    axis->RequestPosition(CPositionRequest{"T", "127.0.0.1", 9});
    // A number reader that follows the locale would stop at the point and give -12 and -3; the
    // fractions in the expected report show that it does not.
    DeliverReply(*axis, kAxisPositionReply, "pan=-12.5\ntilt=-3.25\nzoom=1200\n");
    EXPECT_EQ(Reports(), (Lines{"T@127.0.0.1:9 -12.5 3.25 1200 1200"}));
    axis->SetAbsolutePosition(12.5f, 3.5f, 1.5f);
    EXPECT_EQ(h.http.Urls().back(), std::string(kPtz) + "pan=12&tilt=-3&zoom=293");
}

// A socket worker replaces the request while the reply thread reports: every report
// carries one whole request, even when the callers hold no lock of their own.
TEST_F(AxisTest, RequestWrittenWhileAnAnswerIsReportedIsNeverTorn)
{
    // The two requests differ in every field, and in the tag's length as well as its letter, so a
    // mixture of both equals neither. Tags of 64 and 200 characters are also too long for the
    // small buffer inside common std::string implementations, so their text lies in separate
    // memory.
    const CPositionRequest first{std::string(64, 'a'), "127.0.0.1", 1};
    const CPositionRequest second{std::string(200, 'b'), "127.0.0.22", 2};
    const std::string answer = "pan=1\ntilt=2\nzoom=3\n";
    constexpr int kRounds = 2000;
    std::jthread writer([&] {
        for (int i = 0; i < kRounds; ++i)
            axis->RequestPosition(i % 2 == 0 ? first : second);
    });
    for (int i = 0; i < kRounds; ++i)
        axis->OnReply(kAxisPositionReply, reinterpret_cast<const BYTE*>(answer.data()),
                      static_cast<int>(answer.size()));
    // Both sides must be finished before the reports are examined; the reports themselves come
    // from this thread, in the loop above.
    writer.join();
    // The default request is allowed because the first answers may be handled before the writer
    // has stored anything.
    for (const auto& r : h.reports.Reports())
        ASSERT_TRUE(r.request == first || r.request == second || r.request == CPositionRequest{});
}
