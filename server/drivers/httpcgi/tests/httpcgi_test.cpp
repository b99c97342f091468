// The D-Link/Vivotek, CBC IP and Cisco WVC210 drivers: every request's URL and kind mask
// (under a decimal-comma locale), the speed scales at their ends, the repetition and
// renewal timelines on the manual clock, and the replacement rule on the real queue.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/connections/httpconnection.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/httpcgi/cbcipdevice.h"
#include "server/drivers/httpcgi/ciscodevice.h"
#include "server/drivers/httpcgi/dlinkdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"

namespace httpcgi_test {

using Lines = std::vector<std::string>;

// "<url> /<mask>" per call, the mask as a number with "S" for a stop.
Lines UrlsWithMasks(const FakeHttpConnection& http)
{
    // ReplacementMask and IsStopKind split kindMask into the two parts that the tables compare, so
    // a stop with mask 8 would read "/8S" and a start with the same mask "/8". The expected
    // strings need the space before the slash.
    Lines out;
    for (const HttpCall& call : http.Calls())
        out.push_back(call.url + " /" + std::to_string(ReplacementMask(call.kindMask)) +
                      (IsStopKind(call.kindMask) ? "S" : ""));
    return out;
}

Lines QueuedUrls(CHTTPConnection& queue)
{
    // Lists what still waits in a real queue, in queue order. The masks are left out because these
    // tests look at which requests survived replacement.
    Lines out;
    for (const CHTTPRequest& r : queue.PeekQueue())
        out.push_back(r.url);
    return out;
}

CCamConfig CgiRecord(int camType, int connection = kConnIPCamera)
{
    // The field values are picked to be recognisable in the URLs: addrINet becomes the host and
    // port, and comm comes back as CH=3 in the CBC requests. The password is there so that
    // CheckGetTable can prove it does not turn up in a URL.
    CCamConfig record = DriverHarness::Record(camType, connection);
    record.name = "Gate";
    record.comm = 3;
    record.addrINet = "cam.example:8080";
    record.iNetUser = "operator";
    record.iNetPass = "s3cret";
    return record;
}

// One row of a URL table: a single use of the driver and all the requests it must queue, in order.
// An empty expected list is a real check too, as it demands that the call sends nothing.
struct CgiCase {
    const char* name;
    std::function<void(CCamDevice&)> call;
    Lines expected;   // "<url> /<mask>"
};

// Runs each case on a fresh driver and compares every queued GET with its mask; the
// numbers are formatted under a decimal-comma locale.
template <class Driver>
void CheckGetTable(DriverHarness& h, const CCamConfig& record, const std::vector<CgiCase>& cases)
{
    // The locale stays active until the function returns, so it covers the building of the drivers
    // as well as the calls. A machine without this locale fails the test at the next line, because
    // the URLs would otherwise be checked under the wrong number format.
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    for (const CgiCase& c : cases) {
        // Cleared before the driver is built, so a request sent while building it would also show
        // up as a difference in that case.
        h.http.Clear();
        auto driver = h.MakeOnHttp<Driver>(record);
        // Declared after the driver, so the lock is released before the driver variable goes away
        // at the end of each round.
        ScopedLock hold(driver->DeviceLock());
        c.call(*driver);
        EXPECT_EQ(UrlsWithMasks(h.http), c.expected) << c.name;
        // These checks hold for every request of every driver in the tables: a plain GET, no reply
        // kind, no device name and no password in the URL.
        for (const HttpCall& call : h.http.Calls()) {
            EXPECT_EQ(call.EffectiveMethod(), "GET") << c.name;
            EXPECT_EQ(call.replyKind, 0) << c.name;
            EXPECT_EQ(call.deviceName, "") << c.name;
            EXPECT_EQ(call.url.find("s3cret"), std::string::npos) << c.name;
        }
    }
}

// The 50 ms sweep with a client that repeats its movement frame every 250 ms for
// `holdMs`, then lets go (verb f): returns the times (ms from the start) of the calls
// queued meanwhile that contain `marker`.
std::vector<std::int64_t> HoldAndSweep(DriverHarness& h, CCamDevice& d, int bits, int speed, int holdMs,
                                       int totalMs, const std::string& marker)
{
    std::vector<std::int64_t> times;
    // Starts at the current count, so requests queued before the sweep are not reported. The
    // fake's call list must not be cleared while this runs, or the index would point past the new
    // calls.
    std::size_t seen = h.http.Count();
    for (int t = 0; t <= totalMs; t += 50) {
        {
            // The lock covers one sweep only and is taken here, so callers do not hold it
            // themselves. The order within a sweep matters for the times: a frame or stop due at t
            // is handled before OnTick sees that same t.
            ScopedLock hold(d.DeviceLock());
            if (t < holdMs && t % 250 == 0)
                d.MoveFrame(bits, speed, speed);
            // The stop is sent only when t equals holdMs exactly, so holdMs must be a multiple of
            // 50 and no larger than totalMs. With 1225, for example, the client would never let
            // go.
            if (t == holdMs)
                d.StopFrame(bits);
            d.OnTick();
            d.AutoStop(h.clock.NowMs());
        }
        // Read before the clock advances, so a request is noted under the t of the sweep that
        // queued it. The marker is looked for in the body as well as in the URL.
        const std::vector<HttpCall> calls = h.http.Calls();
        for (; seen < calls.size(); ++seen)
            if (calls[seen].url.find(marker) != std::string::npos || calls[seen].body.find(marker) != std::string::npos)
                times.push_back(t);
        h.clock.Advance(50);
    }
    return times;
}

class HttpCgiTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the manual clock, the recorded calls and
    // the sensor switches start afresh every time.
    DriverHarness h;
};

// --- D-Link / Vivotek ---------------------------------------------------------------------

TEST_F(HttpCgiTest, DLinkSendsEveryUrlWithItsMask)
{
    // Movement, focus, iris, centring and the automatic modes go to camctrl.cgi. Storing a preset
    // uses the admin path below, and recalling one uses a third URL that is written out in its own
    // row.
    const std::string c = "http://cam.example:8080/cgi-bin/camctrl.cgi?";
    const std::string p = "http://cam.example:8080/cgi-bin/admin/preset.cgi?";
    const std::string pf = " /" + std::to_string(kKindDLinkFocus);
    const std::string pi = " /" + std::to_string(kKindDLinkIris);
    // Starting an automatic mode takes two requests, first the speed and then the mode, each with
    // its own kind constant. The speeds in the rows fit v / 20 + 1 held to 1..5: 10 gives 1, 40
    // gives 3, and 100 would give 6 but is kept at 5.
    const std::string as = " /" + std::to_string(kKindDLinkAutoSpeed);
    const std::string au = " /" + std::to_string(kKindDLinkAuto);
    // Pan and tilt have separate masks, 1 and 2, so a diagonal becomes two requests: -90, 54 gives
    // left at 5 and down at 1, the sign choosing the direction. Centring maps 0..100 linearly onto
    // x from -40 to 360 and y from 60 to 180, which puts 50, 50 at 160, 120. Storing a preset
    // deletes the old position before adding the new one; a negative number sends nothing.
    CheckGetTable<CDLinkDevice>(
        h, CgiRecord(kCamDLink),
        {
            {"PanLeft 100 (kept at 5)", [](CCamDevice& d) { d.PanLeft(100); }, {c + "move=left&speedpan=5 /1"}},
            {"PanLeft 99 (kept at 5)", [](CCamDevice& d) { d.PanLeft(99); }, {c + "move=left&speedpan=5 /1"}},
            {"PanLeft 0", [](CCamDevice& d) { d.PanLeft(0); }, {c + "move=left&speedpan=-5 /1"}},
            {"PanRight 45", [](CCamDevice& d) { d.PanRight(45); }, {c + "move=right&speedpan=0 /1"}},
            {"PanRight 98", [](CCamDevice& d) { d.PanRight(98); }, {c + "move=right&speedpan=5 /1"}},
            {"TiltUp 8", [](CCamDevice& d) { d.TiltUp(8); }, {c + "move=up&speedtilt=-5 /2"}},
            {"TiltDown 100", [](CCamDevice& d) { d.TiltDown(100); }, {c + "move=down&speedtilt=5 /2"}},
            {"MoveDiagonal", [](CCamDevice& d) { d.MoveDiagonal(-90, 54); },
             {c + "move=left&speedpan=5 /1", c + "move=down&speedtilt=1 /2"}},
            {"ZoomIn 50", [](CCamDevice& d) { d.ZoomIn(50); }, {c + "zoom=tele&speedzoom=0 /4"}},
            {"ZoomIn 100", [](CCamDevice& d) { d.ZoomIn(100); }, {c + "zoom=tele&speedzoom=5 /4"}},
            {"ZoomOut 0", [](CCamDevice& d) { d.ZoomOut(0); }, {c + "zoom=wide&speedzoom=-5 /4"}},
            {"FocusFar", [](CCamDevice& d) { d.FocusFar(50); }, {c + "focus=far" + pf}},
            {"FocusNear", [](CCamDevice& d) { d.FocusNear(50); }, {c + "focus=near" + pf}},
            {"IrisOpen", [](CCamDevice& d) { d.IrisOpen(50); }, {c + "iris=open" + pi}},
            {"IrisClose", [](CCamDevice& d) { d.IrisClose(50); }, {c + "iris=close" + pi}},
            {"CenterOnPoint 0,100", [](CCamDevice& d) { d.CenterOnPoint(0, 100); },
             {c + "x=-40&y=180 /" + std::to_string(kKindDLinkCentre)}},
            {"CenterOnPoint middle", [](CCamDevice& d) { d.CenterOnPoint(50, 50); },
             {c + "x=160&y=120 /" + std::to_string(kKindDLinkCentre)}},
            {"SetPreset", [](CCamDevice& d) { d.SetPreset(3); },
             {p + "delpos=preset3 /0", p + "addpos=preset3 /0"}},
            {"SetPreset negative", [](CCamDevice& d) { d.SetPreset(-1); }, {}},
            {"GotoPreset", [](CCamDevice& d) { d.GotoPreset(7); },
             {"http://cam.example:8080/cgi-bin/recall.cgi?recall=preset7 /" + std::to_string(kKindDLinkGoto)}},
            {"StartAutoPan 100", [](CCamDevice& d) { d.StartAutoPan(100); },
             {c + "speedapp=5" + as, c + "auto=pan" + au}},
            {"StartAutoPan 10", [](CCamDevice& d) { d.StartAutoPan(10); },
             {c + "speedapp=1" + as, c + "auto=pan" + au}},
            {"StartScan 40", [](CCamDevice& d) { d.StartScan(40); }, {c + "speedapp=3" + as, c + "auto=patrol" + au}},
            {"StopAutoPan", [](CCamDevice& d) { d.StopAutoPan(); }, {c + "auto=stop" + au + "S"}},
            {"StopScan", [](CCamDevice& d) { d.StopScan(); }, {c + "auto=stop" + au + "S"}},
            {"stops send nothing", [](CCamDevice& d) {
                 // A stop has no URL of its own on this camera. What it does is end the
                 // repetition, which the held-move test checks.
                 d.StopPan();
                 d.StopTilt();
                 d.StopZoom();
                 d.StopFocus();
                 d.StopIris();
             }, {}},
        });
}

TEST_F(HttpCgiTest, DLinkSpeedScalesStayInsideTheCamerasRange)
{
    // Runs a little past both ends of 0..100, so the limits must also hold for input outside the
    // normal range.
    for (int v = -5; v <= 105; ++v) {
        EXPECT_GE(CDLinkDevice::PanTiltSpeed(v), -5) << v;
        EXPECT_LE(CDLinkDevice::PanTiltSpeed(v), 5) << v;
        EXPECT_GE(CDLinkDevice::ZoomSpeed(v), -5) << v;
        EXPECT_LE(CDLinkDevice::ZoomSpeed(v), 5) << v;
        EXPECT_GE(CDLinkDevice::AutoSpeed(v), 1) << v;
        EXPECT_LE(CDLinkDevice::AutoSpeed(v), 5) << v;
    }
    // Both sides of two steps. The values fit v / 9 - 5 in whole numbers: 53 / 9 is 5 and gives 0,
    // 54 / 9 is 6 and gives 1. From 99 upward the quotient is 11, which would give 6, hence the
    // limit of 5.
    EXPECT_EQ(CDLinkDevice::PanTiltSpeed(53), 0);
    EXPECT_EQ(CDLinkDevice::PanTiltSpeed(54), 1);
    EXPECT_EQ(CDLinkDevice::PanTiltSpeed(89), 4);
    EXPECT_EQ(CDLinkDevice::PanTiltSpeed(90), 5);
}

TEST_F(HttpCgiTest, DLinkRepeatsAHeldMoveEveryHalfSecondUntilTheStop)
{
    // The client's frames at 250 and 750 ms must queue nothing, since the move is already running;
    // only the driver's own half-second timer sends again.
    auto d = h.MakeOnHttp<CDLinkDevice>(CgiRecord(kCamDLink));
    // Right held for 1.2 s: at 0, 0.5 and 1.0 s; nothing after the stop.
    EXPECT_EQ(HoldAndSweep(h, *d, PTZ_RIGHT, 60, 1200, 3000, "move=right"),
              (std::vector<std::int64_t>{0, 500, 1000}));
    // With no bit left active, OnTick has nothing more to repeat.
    EXPECT_EQ(d->GetActiveBits(), 0);
}

TEST_F(HttpCgiTest, DLinkRepeatsEveryHeldBitWithTheStoredSpeeds)
{
    auto d = h.MakeOnHttp<CDLinkDevice>(CgiRecord(kCamDLink));
    ScopedLock hold(d->DeviceLock());
    d->MoveFrame(PTZ_UP | PTZ_ZOOM_IN | PTZ_FOCUS_FAR, 100, 20);
    // Drops the requests that the frame itself sent, so that only repetitions are counted from
    // here on.
    h.http.Clear();
    // 499 ms is one short of the interval and must stay silent; the next millisecond reaches 500
    // and must send.
    h.clock.Advance(499);
    d->OnTick();
    EXPECT_EQ(h.http.Count(), 0u);
    h.clock.Advance(1);
    d->OnTick();
    // No new frame has arrived, so the speeds must come from the stored one. Zoom uses the first
    // speed, 100, which gives 5; tilt uses the second, 20, where 20 / 9 - 5 gives -3. Each held
    // bit gets its own request.
    EXPECT_EQ(UrlsWithMasks(h.http),
              (Lines{"http://cam.example:8080/cgi-bin/camctrl.cgi?move=up&speedtilt=-3 /2",
                     "http://cam.example:8080/cgi-bin/camctrl.cgi?zoom=tele&speedzoom=5 /4",
                     "http://cam.example:8080/cgi-bin/camctrl.cgi?focus=far /" + std::to_string(kKindDLinkFocus)}));
}

TEST_F(HttpCgiTest, DLinkRepeatsMovesButNotThePowerSwitch)
{
    CCamConfig record = CgiRecord(kCamDLink);
    record.setNIVOSensor = 1;
    record.NIVOSensor = 3;
    auto d = h.MakeOnHttp<CDLinkDevice>(record);
    ScopedLock hold(d->DeviceLock());
    // One frame carries a movement bit, which must be repeated, and the power bit, which must act
    // once however long it is held.
    d->MoveFrame(PTZ_RIGHT | PTZ_POWER, 50, 50);
    for (int i = 0; i < 20; ++i) {
        h.clock.Advance(100);
        d->OnTick();
    }
    EXPECT_EQ(h.http.Count(), 5u);   // 0, 0.5, 1.0, 1.5 and 2.0 s
    // A single switch of sensor 3, the number in the record's NIVOSensor, although the bit stayed
    // held for two seconds.
    EXPECT_EQ(h.sensors.Switches(), (std::vector<std::pair<int, int>>{{3, 1}}));
}

TEST_F(HttpCgiTest, DLinkRepeatedCopiesReplaceTheWaitingOneOnTheRealQueue)
{
    // Since the queue does not run, requests stay in it and can be inspected. It is declared
    // before the driver, which gets a pointer to it, and so outlives it.
    CHTTPConnection queue("cam.example:8080", "", "");   // never started
    auto d = h.MakeWith<CDLinkDevice>(CgiRecord(kCamDLink), &queue);
    ScopedLock hold(d->DeviceLock());
    d->MoveFrame(PTZ_RIGHT | PTZ_FOCUS_NEAR | PTZ_IRIS_OPEN, 50, 50);
    for (int i = 0; i < 200; ++i) {   // a camera that does not answer for 100 s
        h.clock.Advance(500);
        d->OnTick();
        d->CenterOnPoint(i % 100, 50);
        d->GotoPreset(i % 5);
    }
    // One request per kind is left, and it is the newest. The last round has i = 199, so the
    // centring x is 99 (-40 + 4 * 99 = 356) and the preset is 199 % 5 = 4.
    EXPECT_EQ(QueuedUrls(queue), (Lines{
                                     "http://cam.example:8080/cgi-bin/camctrl.cgi?move=right&speedpan=0",
                                     "http://cam.example:8080/cgi-bin/camctrl.cgi?focus=near",
                                     "http://cam.example:8080/cgi-bin/camctrl.cgi?iris=open",
                                     "http://cam.example:8080/cgi-bin/camctrl.cgi?x=356&y=120",
                                     "http://cam.example:8080/cgi-bin/recall.cgi?recall=preset4",
                                 }));
    // Shows that the queue stayed short through replacement and not by throwing requests away at
    // its size limit.
    EXPECT_EQ(queue.GetOverflowDropped(), 0u);
}

// --- CBC IP -------------------------------------------------------------------------------

TEST_F(HttpCgiTest, CbcSendsEveryUrlWithItsMask)
{
    // CH is the record's comm value. Every command goes through this one CGI, with the action in
    // Dir.
    const std::string u = "http://cam.example:8080/SetPTZ.cgi?CH=3&Dir=";
    const std::string f = " /" + std::to_string(kKindCBCFocus);
    const std::string i = " /" + std::to_string(kKindCBCIris);
    // Starting and stopping the auto pan share this mask, and only the stop carries the stop mark.
    const std::string a = " /" + std::to_string(kKindCBCAutoPan);
    // Pan and tilt speeds fit v * 9 / 100 in whole numbers: 11 gives 0, 12 gives 1 and 100 gives
    // 9. A diagonal is one request with mask 3 and a single speed, taken from the smaller side:
    // -80, 30 gives 2 and -50, -100 gives 4. A zero counts as right or down. Zoom, focus and iris
    // send speed 1 whatever they are given.
    CheckGetTable<CCBCDevice>(
        h, CgiRecord(kCamCBCIP, kConnCBCIPServer),
        {
            {"PanRight 100", [](CCamDevice& d) { d.PanRight(100); }, {u + "Right&PTZSpeed=9 /1"}},
            {"PanLeft 11", [](CCamDevice& d) { d.PanLeft(11); }, {u + "Left&PTZSpeed=0 /1"}},
            {"TiltUp 12", [](CCamDevice& d) { d.TiltUp(12); }, {u + "Up&PTZSpeed=1 /2"}},
            {"TiltDown 67", [](CCamDevice& d) { d.TiltDown(67); }, {u + "Down&PTZSpeed=6 /2"}},
            {"MoveDiagonal -80,30", [](CCamDevice& d) { d.MoveDiagonal(-80, 30); },
             {u + "DownLeft&PTZSpeed=2 /3"}},
            {"MoveDiagonal -50,-100", [](CCamDevice& d) { d.MoveDiagonal(-50, -100); },
             {u + "UpLeft&PTZSpeed=4 /3"}},
            {"MoveDiagonal 100,-100", [](CCamDevice& d) { d.MoveDiagonal(100, -100); },
             {u + "UpRight&PTZSpeed=9 /3"}},
            {"MoveDiagonal 0,0", [](CCamDevice& d) { d.MoveDiagonal(0, 0); }, {u + "DownRight&PTZSpeed=0 /3"}},
            {"ZoomIn", [](CCamDevice& d) { d.ZoomIn(80); }, {u + "ZoomIn&PTZSpeed=1 /4"}},
            {"ZoomOut", [](CCamDevice& d) { d.ZoomOut(80); }, {u + "ZoomOut&PTZSpeed=1 /4"}},
            {"FocusFar", [](CCamDevice& d) { d.FocusFar(80); }, {u + "FocusFar&PTZSpeed=1" + f}},
            {"FocusNear", [](CCamDevice& d) { d.FocusNear(80); }, {u + "FocusNear&PTZSpeed=1" + f}},
            {"IrisOpen", [](CCamDevice& d) { d.IrisOpen(80); }, {u + "IRISLarge&PTZSpeed=1" + i}},
            {"IrisClose", [](CCamDevice& d) { d.IrisClose(80); }, {u + "IRISSmall&PTZSpeed=1" + i}},
            {"GotoPreset", [](CCamDevice& d) { d.GotoPreset(12); }, {u + "Point12 /8"}},
            {"SetPreset", [](CCamDevice& d) { d.SetPreset(3); }, {u + "Preset3&PointName=3:VeyraPreset /0"}},
            {"StartAutoPan", [](CCamDevice& d) { d.StartAutoPan(50); }, {u + "PanStart" + a}},
            {"StopAutoPan", [](CCamDevice& d) { d.StopAutoPan(); }, {u + "PanStop" + a + "S"}},
            {"stops and menu send nothing", [](CCamDevice& d) {
                 // Neither the stops nor the menu keys have a request on this device.
                 d.StopPan();
                 d.StopTilt();
                 d.StopPanTilt();
                 d.StopZoom();
                 d.StopFocus();
                 d.StopIris();
                 d.MenuUp();
                 d.MenuDown();
                 d.MenuLeft();
                 d.MenuRight();
                 d.MenuEnter();
             }, {}},
        });
}

TEST_F(HttpCgiTest, CbcRepeatsTheLastMoveEverySecondUntilAStopOrAPreset)
{
    auto d = h.MakeOnHttp<CCBCDevice>(CgiRecord(kCamCBCIP, kConnCBCIPServer));
    ScopedLock hold(d->DeviceLock());
    // Sends at once and starts the one-second repetition that the loop below counts.
    d->PanRight(100);
    for (int t = 50; t <= 2500; t += 50) {
        h.clock.Advance(50);
        d->OnTick();
    }
    EXPECT_EQ(h.http.Count(), 3u);   // at 0, 1 and 2 s
    d->StopPan();
    // Five intervals pass in one step; a repetition still running would raise the count.
    h.clock.Advance(5000);
    d->OnTick();
    EXPECT_EQ(h.http.Count(), 3u);

    // The repetition carries the last request, mask included; a preset ends it.
    d->ZoomIn(10);
    // Replaces the zoom as the request to repeat. These two calls are the fourth and fifth, and
    // the single repetition a second later must be the focus one alone.
    d->FocusFar(10);
    h.clock.Advance(1000);
    d->OnTick();
    const std::vector<HttpCall> calls = h.http.Calls();
    // An ASSERT, because calls[5] below would be out of range if the repetition were missing.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[5].url, "http://cam.example:8080/SetPTZ.cgi?CH=3&Dir=FocusFar&PTZSpeed=1");
    EXPECT_EQ(calls[5].kindMask, kKindCBCFocus);
    // The preset call is itself the seventh request; nothing may follow it in the next three
    // seconds.
    d->GotoPreset(1);
    h.clock.Advance(3000);
    d->OnTick();
    EXPECT_EQ(h.http.Count(), 7u);
    EXPECT_FALSE(d->IsRepeating());
}

// --- Cisco WVC210 --------------------------------------------------------------------------

TEST_F(HttpCgiTest, CiscoSendsEveryUrlWithItsMask)
{
    const std::string u = "http://cam.example:8080/pt/ptctrl.cgi?";
    const std::string a = " /" + std::to_string(kKindCiscoAuto);
    // Speeds are v / 10, so 39 gives 3. Pan and tilt alone share mask 1, while a diagonal is one
    // request with mask 3 and both speeds. Presets count from 1 on the camera, so 4 is sent as 5,
    // and INT_MAX, which has no successor, sends nothing. Auto pan and scan are moves to 102 and
    // 101 under their own mask. Centring has its origin in the middle with y pointing up: 100, 0
    // gives 320, 240.
    CheckGetTable<CCiscoWVC210Device>(
        h, CgiRecord(kCamCiscoWVC210),
        {
            {"PanLeft", [](CCamDevice& d) { d.PanLeft(39); }, {u + "mv=L,3 /1"}},
            {"PanRight", [](CCamDevice& d) { d.PanRight(100); }, {u + "mv=R,10 /1"}},
            {"TiltUp 55", [](CCamDevice& d) { d.TiltUp(55); }, {u + "mv=U,5 /1"}},
            {"TiltDown", [](CCamDevice& d) { d.TiltDown(9); }, {u + "mv=D,0 /1"}},
            {"MoveDiagonal -35,-70", [](CCamDevice& d) { d.MoveDiagonal(-35, -70); }, {u + "mv=UL,3,7 /3"}},
            {"MoveDiagonal -35,70", [](CCamDevice& d) { d.MoveDiagonal(-35, 70); }, {u + "mv=DL,3,7 /3"}},
            {"MoveDiagonal 35,-70", [](CCamDevice& d) { d.MoveDiagonal(35, -70); }, {u + "mv=UR,3,7 /3"}},
            {"MoveDiagonal 100,100", [](CCamDevice& d) { d.MoveDiagonal(100, 100); }, {u + "mv=DR,10,10 /3"}},
            {"SetPreset", [](CCamDevice& d) { d.SetPreset(0); }, {u + "preset=set,1 /0"}},
            {"GotoPreset", [](CCamDevice& d) { d.GotoPreset(4); }, {u + "preset=move,5 /8"}},
            {"GotoPreset INT_MAX", [](CCamDevice& d) { d.GotoPreset(2147483647); }, {}},
            {"StartAutoPan", [](CCamDevice& d) { d.StartAutoPan(30); }, {u + "preset=move,102" + a}},
            {"StartScan", [](CCamDevice& d) { d.StartScan(30); }, {u + "preset=move,101" + a}},
            {"StopAutoPan, StopScan", [](CCamDevice& d) {
                 d.StopAutoPan();
                 d.StopScan();
             }, {}},
            {"CenterOnPoint 100,0", [](CCamDevice& d) { d.CenterOnPoint(100, 0); }, {u + "position=320,240 /2048"}},
            {"CenterOnPoint 0,100", [](CCamDevice& d) { d.CenterOnPoint(0, 100); },
             {u + "position=-320,-240 /2048"}},
        });
}

TEST_F(HttpCgiTest, CbcStoredPresetIsNotReplacedByAGoToOnTheRealQueue)
{
    CHTTPConnection queue("cam.example:8080", "", "");
    auto d = h.MakeWith<CCBCDevice>(CgiRecord(kCamCBCIP, kConnCBCIPServer), &queue);
    ScopedLock hold(d->DeviceLock());
    // Storing has mask 0 and takes no part in replacement. The two recalls share mask 8, so the
    // second replaces the first and the stored preset still goes out.
    d->SetPreset(3);
    d->GotoPreset(1);
    d->GotoPreset(2);
    EXPECT_EQ(QueuedUrls(queue), (Lines{"http://cam.example:8080/SetPTZ.cgi?CH=3&Dir=Preset3&PointName=3:VeyraPreset",
                                        "http://cam.example:8080/SetPTZ.cgi?CH=3&Dir=Point2"}));
}

TEST_F(HttpCgiTest, CiscoTiltReplacesAWaitingPanOnTheRealQueue)
{
    CHTTPConnection queue("cam.example:8080", "", "");
    auto d = h.MakeWith<CCiscoWVC210Device>(CgiRecord(kCamCiscoWVC210), &queue);
    ScopedLock hold(d->DeviceLock());
    // Pan and tilt share mask 1 here, unlike on the D-Link, so the later tilt takes the place of
    // the waiting pan. Centring has a mask of its own and is replaced only by the second centring.
    d->PanLeft(20);
    d->CenterOnPoint(10, 10);
    d->TiltUp(55);
    d->CenterOnPoint(60, 40);
    // The second point, 60, 40, lies 10 right of and 10 above the middle: 10 * 6.4 = 64 and 10 *
    // 4.8 = 48.
    EXPECT_EQ(QueuedUrls(queue), (Lines{"http://cam.example:8080/pt/ptctrl.cgi?mv=U,5",
                                        "http://cam.example:8080/pt/ptctrl.cgi?position=64,48"}));
}

TEST_F(HttpCgiTest, CiscoRenewsAutoPanEveryTwelveSecondsUntilAMove)
{
    auto d = h.MakeOnHttp<CCiscoWVC210Device>(CgiRecord(kCamCiscoWVC210));
    {
        ScopedLock hold(d->DeviceLock());
        // The command sits in the low byte and its argument, 100, in the bits above it. The lock
        // is held just for this call, as the sweeps below take it themselves.
        d->CommandFrame(CMD_AUTOPAN_START | (100 << 8));
    }
    std::vector<std::int64_t> times;
    for (int t = 50; t <= 30000; t += 50) {
        h.clock.Advance(50);
        ScopedLock hold(d->DeviceLock());
        // Counted anew in each sweep, so the request that started the auto pan is not taken for a
        // renewal.
        const std::size_t before = h.http.Count();
        d->OnTick();
        if (h.http.Count() != before)
            times.push_back(t);
    }
    EXPECT_EQ(times, (std::vector<std::int64_t>{12000, 24000}));

    // A move ends the renewal; its own repetition ends with the stop.
    times = HoldAndSweep(h, *d, PTZ_LEFT, 50, 600, 30000, "preset=move,102");
    EXPECT_TRUE(times.empty());
    EXPECT_FALSE(d->IsAutoPanActive());
}

TEST_F(HttpCgiTest, CiscoRepeatsAHeldDiagonal)
{
    auto d = h.MakeOnHttp<CCiscoWVC210Device>(CgiRecord(kCamCiscoWVC210));
    // Both axes travel in one request, 40 / 10 = 4 for each, so every repetition adds a single
    // entry. The marker holds the speeds too, which checks that they are kept between repetitions.
    EXPECT_EQ(HoldAndSweep(h, *d, PTZ_UP | PTZ_RIGHT, 40, 1100, 2000, "mv=UR,4,4"),
              (std::vector<std::int64_t>{0, 500, 1000}));
}

}   // namespace httpcgi_test
