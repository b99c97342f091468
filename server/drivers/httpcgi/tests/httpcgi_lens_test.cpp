// The TRENDnet, Brickcom and EverFocus-over-HTTP drivers: bodies and URLs with their kind
// masks, the swing renewals, the Brickcom zoom steps from the camera's answers and its
// growing focus step, the EverFocus frames as text; the address check every driver of the
// folder shares; and the factory's table.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/connections/httpconnection.h"
#include "server/devices/driverfactory.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/everfocus/everfocusdevice.h"
#include "server/drivers/httpcgi/brickcomdevice.h"
#include "server/drivers/httpcgi/brickcomreply.h"
#include "server/drivers/httpcgi/cbcipdevice.h"
#include "server/drivers/httpcgi/ciscodevice.h"
#include "server/drivers/httpcgi/dlinkdevice.h"
#include "server/drivers/httpcgi/everfocusipdevice.h"
#include "server/drivers/httpcgi/httpcgilink.h"
#include "server/drivers/httpcgi/trendnetdevice.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"

namespace httpcgi_lens_test {

using Lines = std::vector<std::string>;

// The port in the address shows that it survives into the URLs, and addr485 ends up in the
// EverFocus frames. Tests change single fields of the returned record where they need another
// case.
CCamConfig LensRecord(int camType)
{
    CCamConfig record = DriverHarness::Record(camType, kConnIPCamera);
    record.name = "Gate";
    record.addrINet = "cam.example:8080";
    record.addr485 = 5;
    return record;
}

// "<body> /<mask>" per POST.
Lines Bodies(const FakeHttpConnection& http)
{
    Lines out;
    // The S keeps a stop apart from a start that has the same replacement mask, so a test can tell
    // which of the two was queued.
    for (const HttpCall& call : http.Calls())
        out.push_back(call.body + " /" + std::to_string(ReplacementMask(call.kindMask)) +
                      (IsStopKind(call.kindMask) ? "S" : ""));
    return out;
}

// Like Bodies but with the URL, for drivers that put the command in the query. It adds no stop
// mark, so a stop kind can't be seen in these lines.
Lines UrlMasks(const FakeHttpConnection& http)
{
    Lines out;
    for (const HttpCall& call : http.Calls())
        out.push_back(call.url + " /" + std::to_string(ReplacementMask(call.kindMask)));
    return out;
}

class HttpCgiLensTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so recorded calls don't carry over. Within
    // one test, devices made on h.http share one call log.
    DriverHarness h;
};

// --- TRENDnet ---------------------------------------------------------------------------

TEST_F(HttpCgiLensTest, TrendnetPostsEveryBodyWithItsMask)
{
    // German writes a decimal comma, so a number formatted through the locale would show in the
    // expected bodies. The assertion ends the test if the locale is not active, as the rows would
    // then prove less.
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    const std::string sw = " /" + std::to_string(kKindTRENDnetSwing);
    // An empty list means that the call must send nothing. The rows show how PanTiltSingleMove
    // counts directions row by row: 0, 1, 2 for up-left, up, up-right; 3 and 5 for left and right;
    // 6, 7, 8 for the downward ones. Degrees are the speed divided by ten and cut: 29 gives 2 and
    // 9 gives 0.
    const struct {
        const char* name;
        std::function<void(CTRENDnetDevice&)> call;
        Lines expected;
    } cases[] = {
        {"PanLeft", [](CTRENDnetDevice& d) { d.PanLeft(100); }, {"PanSingleMoveDegree=10&PanTiltSingleMove=3 /1"}},
        {"PanRight", [](CTRENDnetDevice& d) { d.PanRight(29); }, {"PanSingleMoveDegree=2&PanTiltSingleMove=5 /1"}},
        {"TiltUp", [](CTRENDnetDevice& d) { d.TiltUp(50); }, {"TiltSingleMoveDegree=5&PanTiltSingleMove=1 /1"}},
        {"TiltDown", [](CTRENDnetDevice& d) { d.TiltDown(9); }, {"TiltSingleMoveDegree=0&PanTiltSingleMove=7 /1"}},
        {"Diagonal -25,0", [](CTRENDnetDevice& d) { d.MoveDiagonal(-25, 0); },
         {"PanSingleMoveDegree=2&PanTiltSingleMove=3 /3"}},
        {"Diagonal 25,0", [](CTRENDnetDevice& d) { d.MoveDiagonal(25, 0); },
         {"PanSingleMoveDegree=2&TiltSingleMoveDegree=0&PanTiltSingleMove=8 /3"}},
        {"Diagonal 5,9", [](CTRENDnetDevice& d) { d.MoveDiagonal(5, 9); }, {}},
        {"Diagonal -30,-40", [](CTRENDnetDevice& d) { d.MoveDiagonal(-30, -40); },
         {"PanSingleMoveDegree=3&TiltSingleMoveDegree=4&PanTiltSingleMove=0 /3"}},
        {"Diagonal -30,40", [](CTRENDnetDevice& d) { d.MoveDiagonal(-30, 40); },
         {"PanSingleMoveDegree=3&TiltSingleMoveDegree=4&PanTiltSingleMove=6 /3"}},
        {"Diagonal 0,-40", [](CTRENDnetDevice& d) { d.MoveDiagonal(0, -40); },
         {"TiltSingleMoveDegree=4&PanTiltSingleMove=1 /3"}},
        {"Diagonal 0,40", [](CTRENDnetDevice& d) { d.MoveDiagonal(0, 40); },
         {"TiltSingleMoveDegree=4&PanTiltSingleMove=7 /3"}},
        {"Diagonal 30,-40", [](CTRENDnetDevice& d) { d.MoveDiagonal(30, -40); },
         {"PanSingleMoveDegree=3&TiltSingleMoveDegree=4&PanTiltSingleMove=2 /3"}},
        {"Diagonal 30,40", [](CTRENDnetDevice& d) { d.MoveDiagonal(30, 40); },
         {"PanSingleMoveDegree=3&TiltSingleMoveDegree=4&PanTiltSingleMove=8 /3"}},
        {"CenterOnPoint 50,50", [](CTRENDnetDevice& d) { d.CenterOnPoint(50, 50); }, {}},
        {"CenterOnPoint 0,100", [](CTRENDnetDevice& d) { d.CenterOnPoint(0, 100); },
         {"PanSingleMoveDegree=4&TiltSingleMoveDegree=4&PanTiltSingleMove=6 /3"}},
        {"SetPreset", [](CTRENDnetDevice& d) { d.SetPreset(4); }, {"SetName=#4&SetPosition=4 /0"}},
        {"GotoPreset", [](CTRENDnetDevice& d) { d.GotoPreset(4); }, {"PanTiltPresetPositionMove=4 /8"}},
        {"StartAutoPan", [](CTRENDnetDevice& d) { d.StartAutoPan(10); }, {"PanTiltSwingMode=1\r\n\r\n" + sw}},
        {"StartScan", [](CTRENDnetDevice& d) { d.StartScan(10); }, {"PanTiltSwingMode=2\r\n\r\n" + sw}},
        {"StopScan", [](CTRENDnetDevice& d) { d.StopScan(); }, {"PanTiltSwingMode=0\r\n\r\n" + sw + "S"}},
        {"StopAutoPan", [](CTRENDnetDevice& d) { d.StopAutoPan(); }, {"PanTiltSwingMode=0\r\n\r\n" + sw + "S"}},
        {"GotoPreset during a scan stops the swing first", [](CTRENDnetDevice& d) {
             // Both calls run on the same device, so the preset finds the scan running. The plain
             // GotoPreset row has no swing and so expects one body without a stop.
             d.StartScan(10);
             d.GotoPreset(2);
         }, {"PanTiltSwingMode=2\r\n\r\n" + sw, "PanTiltSwingMode=0\r\n\r\n" + sw + "S",
             "PanTiltPresetPositionMove=2 /8"}},
    };
    for (const auto& c : cases) {
        // The log is shared by the rows while the device is new in each, so neither old calls nor
        // a running swing reach the next row.
        h.http.Clear();
        auto d = h.MakeOnHttp<CTRENDnetDevice>(LensRecord(kCamTRENDnet));
        ScopedLock hold(d->DeviceLock());
        c.call(*d);
        EXPECT_EQ(Bodies(h.http), c.expected) << c.name;
        for (const HttpCall& call : h.http.Calls()) {
            EXPECT_EQ(call.method, HttpCall::Method::Post) << c.name;
            EXPECT_EQ(call.EffectiveMethod(), "POST") << c.name;
            // The URL is the same for every row because the command is carried in the body.
            EXPECT_EQ(call.url, "http://cam.example:8080/PANTILTCONTROL.CGI") << c.name;
        }
    }
}

TEST_F(HttpCgiLensTest, TrendnetCentringRepeatsNothing)
{
    auto d = h.MakeOnHttp<CTRENDnetDevice>(LensRecord(kCamTRENDnet));
    ScopedLock hold(d->DeviceLock());
    // Leaves the right direction held, so that the centring below has something to end.
    d->MoveFrame(PTZ_RIGHT, 50, 50);
    d->CenterOnPoint(100, 0);
    EXPECT_EQ(d->GetActiveBits(), 0);
    // Far beyond the 700 ms repeat of a held step: if centring had left the direction active, the
    // tick would add a third body.
    h.clock.Advance(5000);
    d->OnTick();
    EXPECT_EQ(Bodies(h.http), (Lines{"PanSingleMoveDegree=5&PanTiltSingleMove=5 /1",
                                     "PanSingleMoveDegree=4&TiltSingleMoveDegree=4&PanTiltSingleMove=2 /3"}));
}

TEST_F(HttpCgiLensTest, TrendnetRenewsTheSwingAndAMoveStopsItFirst)
{
    auto d = h.MakeOnHttp<CTRENDnetDevice>(LensRecord(kCamTRENDnet));
    // Returns the times, counted from its own start, of the 50 ms ticks on which OnTick queued
    // something. It locks the device for each tick, so the callers' own locks end with their
    // braces first.
    const auto tickFor = [&](int ms) {
        std::vector<int> times;
        for (int t = 50; t <= ms; t += 50) {
            h.clock.Advance(50);
            ScopedLock hold(d->DeviceLock());
            const std::size_t before = h.http.Count();
            d->OnTick();
            if (h.http.Count() != before)
                times.push_back(t);
        }
        return times;
    };
    {
        ScopedLock hold(d->DeviceLock());
        d->StartAutoPan(100);
    }
    // A pan swing is renewed every 90 s; the third renewal, at 270 s, lies outside the window.
    EXPECT_EQ(tickFor(200000), (std::vector<int>{90000, 180000}));
    {
        ScopedLock hold(d->DeviceLock());
        d->StartScan(100);
    }
    // The scan has a 30 s interval counted from StartScan. The last pan renewal was 20 s before
    // that call, so counting from it would put the first renewal at 10000 instead of 30000.
    EXPECT_EQ(tickFor(70000), (std::vector<int>{30000, 60000}));

    // A client's move during the scan: the swing stop goes out before the step, and the
    // scan is no longer renewed.
    h.http.Clear();
    {
        ScopedLock hold(d->DeviceLock());
        // The move is released at once, so the later ticks have no held step to repeat and any
        // request from them would be a swing renewal.
        d->MoveFrame(PTZ_LEFT, 70, 0);
        d->StopFrame(PTZ_LEFT);
    }
    EXPECT_EQ(Bodies(h.http),
              (Lines{"PanTiltSwingMode=0\r\n\r\n /" + std::to_string(kKindTRENDnetSwing) + "S",
                     "PanSingleMoveDegree=7&PanTiltSingleMove=3 /1"}));
    // 100 s is longer than both the 30 s and the 90 s interval, so a renewal left running would
    // show whichever swing it belonged to.
    EXPECT_TRUE(tickFor(100000).empty());
    EXPECT_FALSE(d->IsScanActive());
}

TEST_F(HttpCgiLensTest, TrendnetRepeatsAHeldStepEvery700Ms)
{
    auto d = h.MakeOnHttp<CTRENDnetDevice>(LensRecord(kCamTRENDnet));
    ScopedLock hold(d->DeviceLock());
    d->MoveFrame(PTZ_DOWN, 0, 80);
    // The ticks are 50 ms apart and 700 is a multiple of that, so the repeats fall exactly on 700
    // and 1400. The next one, at 2100, is past the end of the loop.
    std::vector<int> times;
    for (int t = 50; t <= 1500; t += 50) {
        h.clock.Advance(50);
        const std::size_t before = h.http.Count();
        d->OnTick();
        if (h.http.Count() != before)
            times.push_back(t);
    }
    EXPECT_EQ(times, (std::vector<int>{700, 1400}));
}

// --- Brickcom ---------------------------------------------------------------------------

TEST_F(HttpCgiLensTest, BrickcomZoomAsksForThePositionAndStepsFromTheAnswer)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    const std::string u = "http://cam.example:8080/cgi-bin/ptz.cgi?";
    // A step is 1000 either way and the result stays in 0..9999: 9500 + 1000 is cut to 9999, and
    // 600 - 1000 is raised to 0. The two rows at the ends of the int range need the step done
    // without overflow, or the sum would wrap to the wrong side.
    const struct {
        bool zoomIn;
        const char* answer;
        const char* request;   // nullptr: none
    } cases[] = {
        {true, "pan=1200\r\ntilt=300\r\nzoom=9500\r\n", "zoom=9999"},
        {false, "pan=1200\r\ntilt=300\r\nzoom=600\r\n", "zoom=0"},
        {true, "pan=1200\r\ntilt=300\r\nzoom=4500\r\n", "zoom=5500"},
        {false, "pan=1200\r\ntilt=300\r\nzoom=4500\r\n", "zoom=3500"},
        {true, "pan=1200\r\ntilt=300\r\nzoom=2147483647\r\n", "zoom=9999"},
        {false, "pan=1200\r\ntilt=300\r\nzoom=-2147483648\r\n", "zoom=0"},
        {true, "pan=1200\r\ntilt=300\r\nzoom=abc\r\n", nullptr},        // no number: no step
        {true, "pan=1200\r\ntilt=300\r\nzoom=\r\n\r\n\r\n", nullptr},
        {true, "pan=1200\r\ntilt=300\r\nzoom=99999999999\r\n", nullptr},   // beyond an int
        {true, "pan=1200\r\ntilt=300\r\nZOOM=4500\r\n", nullptr},       // the key's case matters
        {true, "zoom=4500\r\n", nullptr},                               // shorter than 20 bytes
        {false, nullptr, "zoom=7000"},                                  // a long answer
    };
    // Puts the zoom line behind 60000 spaces, so the reader has to search the whole answer. The
    // step out from 8000 gives the 7000 of the last row.
    const std::string longAnswer = std::string(60000, ' ') + "\r\npan=0\r\ntilt=0\r\nzoom=8000\r\n";
    for (const auto& c : cases) {
        h.http.Clear();
        auto d = h.MakeOnHttp<CBrickcomDevice>(LensRecord(kCamBrickcom));
        {
            ScopedLock hold(d->DeviceLock());
            if (c.zoomIn)
                d->ZoomIn(50);
            else
                d->ZoomOut(50);
        }
        const std::vector<HttpCall> asked = h.http.Calls();
        // Only the question may be out at this point: the step depends on the position, so no zoom
        // request can exist before the answer.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].url, u + "query=position");
        EXPECT_EQ(asked[0].kindMask, kKindBrickcomQuery);
        EXPECT_EQ(asked[0].replyKind, kBrickcomPositionReply);
        EXPECT_EQ(asked[0].replyLength, kHttpTextReply);
        EXPECT_EQ(asked[0].deviceName, "Gate");
        const std::string answer = c.answer != nullptr ? c.answer : longAnswer;
        DeliverReply(*d, kBrickcomPositionReply, answer);
        // Repeats the same answer under another reply kind. If the driver read it, the counts
        // below would be one too high.
        DeliverReply(*d, 7, answer);   // another kind is not read
        if (c.request == nullptr) {
            EXPECT_EQ(h.http.Count(), 1u) << answer;
        } else {
            EXPECT_EQ(UrlMasks(h.http).back(), u + c.request + " /4") << c.request;
            // Two calls are the question and one step.
            EXPECT_EQ(h.http.Count(), 2u) << c.request;
        }
    }
}

TEST_F(HttpCgiLensTest, BrickcomZoomReaderReadsOnlyWhatArrived)
{
    EXPECT_EQ(ParseBrickcomZoom("zoom=12"), 12);
    // A leading plus is accepted, which std::from_chars alone would refuse, and reading ends at
    // the first character that is no digit.
    EXPECT_EQ(ParseBrickcomZoom("zoom=+7x"), 7);
    EXPECT_EQ(ParseBrickcomZoom("zoom=-3"), -3);
    // The view ends after the 4 although the 5 follows in memory. A reader that ran on to the
    // terminating zero would return 45.
    EXPECT_EQ(ParseBrickcomZoom(std::string_view("zoom=45", 6)), 4);   // the rest did not arrive
    EXPECT_EQ(ParseBrickcomZoom(std::string_view("zoom=", 5)), std::nullopt);
    EXPECT_EQ(ParseBrickcomZoom("zoom=-"), std::nullopt);
    EXPECT_EQ(ParseBrickcomZoom("zoo"), std::nullopt);
    // The length of 8 keeps the zero byte inside the string; a search that treats the text as a C
    // string would stop there and miss the key.
    EXPECT_EQ(ParseBrickcomZoom(std::string("a\0zoom=5", 8)), 5);
}

TEST_F(HttpCgiLensTest, BrickcomHeldZoomAsksAgainEvery300Ms)
{
    auto d = h.MakeOnHttp<CBrickcomDevice>(LensRecord(kCamBrickcom));
    // Answers each position query from inside the call that queues it, so question and step fall
    // on the same tick. The position stays at 2000, which makes every step in ask for 3000.
    h.http.SetCallHook([&](const HttpCall& call) {
        if (call.replyKind == kBrickcomPositionReply)
            DeliverReply(*d, kBrickcomPositionReply, std::string("pan=0\r\ntilt=0\r\nzoom=2000\r\n"));
    });
    std::vector<int> times;
    std::size_t seen = 0;
    for (int t = 0; t <= 1000; t += 50) {
        {
            ScopedLock hold(d->DeviceLock());
            if (t == 0)
                d->MoveFrame(PTZ_ZOOM_IN, 50, 50);
            // At t = 0 this tick follows the MoveFrame at the same clock time and must not ask a
            // second time.
            d->OnTick();
        }
        const std::vector<HttpCall> calls = h.http.Calls();
        // seen is kept between rounds, so each recorded call is looked at once and gets the time
        // of the round that produced it.
        for (; seen < calls.size(); ++seen)
            if (calls[seen].url.find("?zoom=3000") != std::string::npos)
                times.push_back(t);
        h.clock.Advance(50);
    }
    // The hook holds a reference to d, which is destroyed before the fixture's h.http, so it is
    // taken out first.
    h.http.SetCallHook({});
    EXPECT_EQ(times, (std::vector<int>{0, 300, 600, 900}));
}

TEST_F(HttpCgiLensTest, BrickcomFocusStepGrowsWithTheHold)
{
    const std::string u = "http://cam.example:8080/cgi-bin/ptz.cgi?";
    // Near steps are positive and far steps negative. Their size follows the length of the hold: 1
    // at its start, 8 after 2 s and 50 after 20 s. It is still 50 after 80 s, which shows the
    // upper limit.
    auto d = h.MakeOnHttp<CBrickcomDevice>(LensRecord(kCamBrickcom));
    ScopedLock hold(d->DeviceLock());
    d->FocusNear(50);   // no hold yet: one step
    d->MoveFrame(PTZ_FOCUS_FAR, 50, 50);   // the hold begins: at least one step
    h.clock.Advance(2000);
    d->FocusFar(50);
    h.clock.Advance(18000);
    d->FocusFar(50);
    h.clock.Advance(60000);
    // Turning to near without a stop keeps the hold time, so the step changes its sign but not its
    // size.
    d->FocusNear(50);
    d->StopFrame(PTZ_FOCUS_FAR);   // StopFocus ends the hold
    // The hold has ended, so the step is back to 1 although the clock stands at 80 s.
    d->FocusNear(50);
    EXPECT_EQ(UrlMasks(h.http), (Lines{u + "rfocus=1 /4", u + "rfocus=-1 /4", u + "rfocus=-8 /4",
                                       u + "rfocus=-50 /4", u + "rfocus=50 /4", u + "rfocus=1 /4"}));
}

TEST_F(HttpCgiLensTest, BrickcomIrisAndWhatItLacks)
{
    auto d = h.MakeOnHttp<CBrickcomDevice>(LensRecord(kCamBrickcom));
    ScopedLock hold(d->DeviceLock());
    d->IrisOpen(50);
    d->IrisClose(50);
    // From here on the calls must queue nothing: the expected list below holds the two iris
    // requests alone.
    d->PanLeft(50);
    d->TiltUp(50);
    d->GotoPreset(1);
    d->StopZoom();
    d->StopIris();
    // The iris has its own mask and its own program, camctrl.cgi, while zoom and focus go to
    // ptz.cgi under mask 4.
    const std::string iris = " /" + std::to_string(kKindBrickcomIris);
    EXPECT_EQ(UrlMasks(h.http), (Lines{"http://cam.example:8080/cgi-bin/camctrl.cgi?iris=open" + iris,
                                       "http://cam.example:8080/cgi-bin/camctrl.cgi?iris=close" + iris}));
}

// --- EverFocus over HTTP ------------------------------------------------------------------

TEST_F(HttpCgiLensTest, EverFocusFrameTextIsUpperCaseHexJoinedByColons)
{
    // 0x0a covers two rules at once, the leading zero and the upper-case digit.
    const BYTE seven[] = {0xFA, 0x01, 0x00, 0x05, 0x0a, 0x00, 0x7f};
    const std::string text = EverFocusFrameText(seven, sizeof seven);
    EXPECT_EQ(text, "0xFA:0x01:0x00:0x05:0x0A:0x00:0x7F");
    // Seven bytes of five characters less the missing colon: 7 * 5 - 1 = 34.
    EXPECT_EQ(text.size(), 34u);
    const BYTE ten[10] = {};
    EXPECT_EQ(EverFocusFrameText(ten, sizeof ten).size(), 49u);
    // The length formula would give -1 for no bytes; the text is simply empty.
    EXPECT_EQ(EverFocusFrameText(ten, 0), "");
}

TEST_F(HttpCgiLensTest, EverFocusCarriesTheRs485DriversFramesInItsUrl)
{
    // The same operations on the RS-485 driver and on the HTTP one: every frame the first
    // queues must come out of the second as text, with the same kind mask.
    const std::vector<std::function<void(CCamDevice&)>> operations = {
        [](CCamDevice& d) { d.PanRight(100); },
        [](CCamDevice& d) { d.StopPan(); },
        [](CCamDevice& d) { d.MoveDiagonal(-40, 60); },
        [](CCamDevice& d) { d.ZoomIn(10); },
        [](CCamDevice& d) { d.FocusNear(10); },
        [](CCamDevice& d) { d.GotoPreset(3); },
        [](CCamDevice& d) { d.SetPatternStep(1, 2, 3); },
        [](CCamDevice& d) { d.SetAbsolutePosition(90.5f, 30.25f, 4.0f); },
        [](CCamDevice& d) { d.CenterOnPoint(10, 90); },
        [](CCamDevice& d) { d.ResetCamera(); },
    };
    // The serial driver writes to h.connection and the HTTP one to h.http, so the two logs stay
    // apart and can be compared index by index.
    auto serial = h.Make<CEverFocusDevice>(LensRecord(kCamEverFocus));
    auto ip = h.MakeOnHttp<CEverFocusIPDevice>(LensRecord(kCamEverFocusIP));
    for (const auto& op : operations) {
        ScopedLock a(serial->DeviceLock());
        ScopedLock b(ip->DeviceLock());
        op(*serial);
        op(*ip);
    }
    const std::vector<SentRequest> frames = h.connection.Requests();
    const std::vector<HttpCall> calls = h.http.Calls();
    // Equal sizes are required before the loop, which uses one index for both logs.
    ASSERT_EQ(frames.size(), calls.size());
    // An operation may queue more than one frame, so this is a lower bound. It also keeps two
    // empty logs from passing as equal.
    ASSERT_GE(calls.size(), operations.size());
    bool sawTen = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The expected text comes from the function the driver itself uses. That is enough here
        // because the test before this one checks its output against literal text.
        const std::string text = EverFocusFrameText(frames[i].bytes.data(), frames[i].bytes.size());
        EXPECT_EQ(calls[i].url, "http://cam.example:8080/cgi-bin/cgiStream?video=2&xml=<CMD>00080101<TEXT>" + text +
                                    "</TEXT></CMD>");
        EXPECT_EQ(calls[i].kindMask, frames[i].kindMask) << i;
        EXPECT_EQ(calls[i].replyKind, 0);
        EXPECT_EQ(calls[i].EffectiveMethod(), "GET");
        EXPECT_EQ(text.size(), frames[i].bytes.size() * 5 - 1);
        sawTen = sawTen || frames[i].bytes.size() == 10;
    }
    // Makes sure that a ten-byte frame was among those compared; otherwise the longest frame form
    // could go untested without notice.
    EXPECT_TRUE(sawTen);
    EXPECT_EQ(ip->GetStatusText(), "Connected");
}

// --- Shared ------------------------------------------------------------------------------

TEST_F(HttpCgiLensTest, OnlyAPlainHostReachesAUrl)
{
    // The ports 0 and 65536 lie just outside the range on either side. "user:pw@cam" already fails
    // at its colon, because what follows is taken as the port and "pw@cam" is longer than five
    // characters.
    const struct {
        const char* address;
        bool plain;
    } cases[] = {
        {"cam.example", true},
        {"cam-2.example:8080", true},
        {"192.168.0.10", true},
        {"[fe80::1]:80", true},
        {"[::1]", true},
        {"", false},
        {":80", false},
        {"cam:0", false},
        {"cam:65536", false},
        {"cam:80x", false},
        {"cam/../admin", false},
        {"cam?x=1", false},
        {"cam#x", false},
        {"user:pw@cam", false},
        {"evil.example@cam", false},
        {"cam example", false},
        {"cam%2F", false},
        {"[::1", false},
        {"[]", false},
        {"[::1]x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainCameraHost(c.address), c.plain) << c.address;
}

TEST_F(HttpCgiLensTest, ACameraWithAnAddressThatIsNoHostSendsNothing)
{
    CCamConfig record = LensRecord(kCamDLink);
    // Placed in front of a driver's path, this text would turn the path into the value of a query
    // sent to a different program.
    record.addrINet = "evil.example/x?y=";
    auto dlink = h.MakeOnHttp<CDLinkDevice>(record);
    record.camType = kCamEverFocusIP;
    auto everfocus = h.MakeOnHttp<CEverFocusIPDevice>(record);
    record.camType = kCamTRENDnet;
    auto trendnet = h.MakeOnHttp<CTRENDnetDevice>(record);
    dlink->PanLeft(50);
    everfocus->PanLeft(50);
    trendnet->PanLeft(50);
    // One move on each of three drivers and no call: the refusal sits in the link they share, not
    // in a single driver.
    EXPECT_EQ(h.http.Count(), 0u);
    EXPECT_EQ(dlink->GetStatusText(), "Not connected");
    EXPECT_EQ(everfocus->GetStatusText(), "Not connected");

    // A connection that is no HTTP connection sends nothing either.
    auto onSerial = h.Make<CCBCDevice>(LensRecord(kCamCBCIP));
    // The harness's plain connection fails the link's cast to CHTTPConnection. The address is a
    // good one here, so the connection's type alone stops the request.
    onSerial->PanLeft(50);
    EXPECT_EQ(h.connection.Count(), 0u);
    EXPECT_EQ(onSerial->GetStatusText(), "Not connected");
}

TEST_F(HttpCgiLensTest, FactoryBuildsEachTypeItsDriver)
{
    DriverTable table;
    // Goes through the registration of all drivers, so the test also fails if the HTTP CGI group
    // is left out of it.
    RegisterAllDrivers(table);
    const struct {
        int type;
        std::function<bool(CCamDevice*)> is;
    } cases[] = {
        {kCamDLink, [](CCamDevice* d) { return dynamic_cast<CDLinkDevice*>(d) != nullptr; }},
        {kCamCBCIP, [](CCamDevice* d) { return dynamic_cast<CCBCDevice*>(d) != nullptr; }},
        {kCamCiscoWVC210, [](CCamDevice* d) { return dynamic_cast<CCiscoWVC210Device*>(d) != nullptr; }},
        {kCamTRENDnet, [](CCamDevice* d) { return dynamic_cast<CTRENDnetDevice*>(d) != nullptr; }},
        {kCamBrickcom, [](CCamDevice* d) { return dynamic_cast<CBrickcomDevice*>(d) != nullptr; }},
        {kCamEverFocusIP, [](CCamDevice* d) { return dynamic_cast<CEverFocusIPDevice*>(d) != nullptr; }},
    };
    for (const auto& c : cases) {
        const DriverTable::Entry entry = table.Find(c.type);
        // Must hold before entry.maker is called below, as a type without a driver would mean a
        // call through a null pointer.
        ASSERT_NE(entry.maker, nullptr) << c.type;
        EXPECT_EQ(entry.transport, DriverTransport::Connection);
        const std::unique_ptr<CCamDevice> d = entry.maker(LensRecord(c.type), &h.http, h.Services());
        EXPECT_TRUE(c.is(d.get())) << c.type;
        // "Connected" shows that the maker passed the connection on to the driver's link; without
        // it the status would be "Not connected".
        EXPECT_EQ(d->GetStatusText(), "Connected");
    }
}

}   // namespace httpcgi_lens_test
