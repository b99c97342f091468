// The LG IP driver: the URL table with its masks, the authorization header, the
// direction words of a diagonal, the 3 s repetition on the manual clock, the address
// check, and the replacement rule against the real queue.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/base64.h"
#include "server/connections/httpconnection.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/lgip/lgipdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"

namespace lgiptest {

using Lines = std::vector<std::string>;

// Writes a mask in short form: plain masks as a decimal number, private ones as "p" and their
// index, with "S" added for a stop. kKindPan reads "1" and kKindLGIPMoveStop reads "p0S".
std::string LgMaskText(int kindMask)
{
    // The replacement part is compared without the stop flag, which would otherwise keep a private
    // stop mask from matching. A store has no replacement part and reads "0".
    const int mask = ReplacementMask(kindMask);
    std::string text = std::to_string(mask);
    for (int n = 0; n < 22; ++n)
        if (mask == KindPrivate(n))
            text = "p" + std::to_string(n);
    return text + (IsStopKind(kindMask) ? "S" : "");
}

// The URL after "http://<host>/httpapi?", and " /<mask>".
std::string LgDescribe(const std::string& url, int kindMask)
{
    const std::string prefix = "http://lg.example:8080/httpapi?";
    // rfind with position 0 tests for a prefix. A URL with another host or path is kept whole
    // behind a "?", so the failed comparison shows what was really sent.
    const std::string rest = url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : "?" + url;
    return rest + " /" + LgMaskText(kindMask);
}

// Keeps the order of the calls, so comparing the whole list checks count, order, URL and mask at
// once.
Lines LgDescribed(const FakeHttpConnection& http)
{
    Lines out;
    for (const HttpCall& call : http.Calls())
        out.push_back(LgDescribe(call.url, call.kindMask));
    return out;
}

CCamConfig LgRecord()
{
    CCamConfig record = DriverHarness::Record(kCamLGIP, kConnIPCamera);
    record.name = "Lg";
    record.addrINet = "lg.example:8080";
    // The driver takes its channel from this field, hence the "channel=3" in the expected lines.
    record.comm = 3;
    return record;
}

// Each test gets a fresh harness with its own clock and fake connection. The device is a local of
// the test body and is destroyed before the harness it refers to.
class LGIPTest : public ::testing::Test {
protected:
    DriverHarness h;
    std::unique_ptr<CLGIPDevice> Make() { return h.MakeOnHttp<CLGIPDevice>(LgRecord()); }
};

}   // namespace lgiptest

using namespace lgiptest;

// Calls each command method directly, without the active bits or the clock, and expects exactly
// one request from each.
TEST_F(LGIPTest, OperationTable)
{
    // The German locale would expose number formatting that follows the locale, since the URLs
    // must look the same under any setting.
    ScopedLocale german("de_DE.UTF-8");
    auto d = Make();
    struct Row {
        std::function<void(CLGIPDevice&)> call;
        const char* expected;
    };
    // Some arguments are chosen to show what happens to the speed: PanRight(250) is clamped to
    // 100, while ZoomIn(9) still sends the fixed zoomspeed 2.
    const Row rows[] = {
        {[](CLGIPDevice& x) { x.PanLeft(55); }, "ControlPTZ&channel=3&Parameter_T=panspeed:55/pan:left /1"},
        {[](CLGIPDevice& x) { x.PanRight(100); }, "ControlPTZ&channel=3&Parameter_T=panspeed:100/pan:right /1"},
        {[](CLGIPDevice& x) { x.PanRight(250); }, "ControlPTZ&channel=3&Parameter_T=panspeed:100/pan:right /1"},
        {[](CLGIPDevice& x) { x.TiltUp(7); }, "ControlPTZ&channel=3&Parameter_T=movespeed:7/move:up /2"},
        {[](CLGIPDevice& x) { x.TiltDown(0); }, "ControlPTZ&channel=3&Parameter_T=movespeed:0/move:down /2"},
        {[](CLGIPDevice& x) { x.StopPan(); }, "ControlPTZ&channel=3&Parameter_T=move:stop /p0S"},
        {[](CLGIPDevice& x) { x.StopTilt(); }, "ControlPTZ&channel=3&Parameter_T=move:stop /p0S"},
        {[](CLGIPDevice& x) { x.StopPanTilt(); }, "ControlPTZ&channel=3&Parameter_T=move:stop /p0S"},
        {[](CLGIPDevice& x) { x.ZoomIn(9); }, "ControlPTZ&channel=3&Parameter_T=zoomspeed:2/zoom:in /4"},
        {[](CLGIPDevice& x) { x.ZoomOut(9); }, "ControlPTZ&channel=3&Parameter_T=zoomspeed:2/zoom:out /4"},
        {[](CLGIPDevice& x) { x.StopZoom(); }, "ControlPTZ&channel=3&Parameter_T=zoom:stop /p1S"},
        {[](CLGIPDevice& x) { x.FocusFar(1); }, "ControlPTZ&channel=3&Parameter_T=focusspeed:1/focus:far /p2"},
        {[](CLGIPDevice& x) { x.FocusNear(1); }, "ControlPTZ&channel=3&Parameter_T=focusspeed:1/focus:near /p2"},
        {[](CLGIPDevice& x) { x.StopFocus(); }, "ControlPTZ&channel=3&Parameter_T=focus:stop /p3S"},
        {[](CLGIPDevice& x) { x.IrisOpen(1); }, "ControlPTZ&channel=3&Parameter_T=irisspeed:1/iris:open /p4"},
        {[](CLGIPDevice& x) { x.IrisClose(1); }, "ControlPTZ&channel=3&Parameter_T=irisspeed:1/iris:close /p4"},
        {[](CLGIPDevice& x) { x.StopIris(); }, "ControlPTZ&channel=3&Parameter_T=iris:stop /p5S"},
        {[](CLGIPDevice& x) { x.MenuOn(); }, "OSDMenu&osdMenu=OSD_MENU_OPEN /0"},
        {[](CLGIPDevice& x) { x.MenuOff(); }, "OSDMenu&osdMenu=OSD_MENU_CLOSE /0"},
        {[](CLGIPDevice& x) { x.MenuUp(); }, "OSDMenu&osdMenu=OSD_MENU_UP /0"},
        {[](CLGIPDevice& x) { x.MenuDown(); }, "OSDMenu&osdMenu=OSD_MENU_DOWN /0"},
        {[](CLGIPDevice& x) { x.MenuLeft(); }, "OSDMenu&osdMenu=OSD_MENU_LEFT /0"},
        {[](CLGIPDevice& x) { x.MenuRight(); }, "OSDMenu&osdMenu=OSD_MENU_RIGHT /0"},
        {[](CLGIPDevice& x) { x.MenuEnter(); }, "OSDMenu&osdMenu=OSD_MENU_SELECT /0"},
        {[](CLGIPDevice& x) { x.GotoPreset(12); }, "GotoPreset&channel=3&alias=12 /8"},
        {[](CLGIPDevice& x) { x.SetPreset(12); },
         "AddPreset&channel=3&alias=12&sequence=12&presetSpeed=7&parkTime=0 /0"},
    };
    for (const Row& row : rows) {
        // Without clearing, a row would also see the requests of the rows before it.
        h.http.Clear();
        {
            // The driver methods expect the device lock to be held, and this direct call has to
            // take it itself.
            ScopedLock hold(d->DeviceLock());
            row.call(*d);
        }
        EXPECT_EQ(LgDescribed(h.http), Lines{row.expected});
    }
}

TEST_F(LGIPTest, EveryRequestIsAGetWithTheBasicHeader)
{
    CCamConfig record = LgRecord();
    // The colon inside the password checks that it is encoded unchanged, and the "&" would stand
    // out if the password ever got into a query.
    FakeHttpConnection http("lg.example:8080", "admin", "s3:cr&t");
    // The device is built on this connection and not on the harness's own, because the header is
    // made from the connection's credentials in the constructor.
    auto d = h.MakeWith<CLGIPDevice>(record, &http);
    {
        ScopedLock hold(d->DeviceLock());
        // One movement and one menu step cover both URL builders, SendControlPTZ and SendHttpApi.
        d->PanLeft(10);
        d->MenuOn();
    }
    const std::string header = "Authorization: Basic " + EncodeBase64("admin:s3:cr&t", Base64Padding::Pad) + "\r\n";
    ASSERT_EQ(http.Count(), 2u);
    for (const HttpCall& call : http.Calls()) {
        EXPECT_EQ(call.method, HttpCall::Method::Request);
        EXPECT_EQ(call.EffectiveMethod(), "GET");
        EXPECT_TRUE(call.SendsHeaders());
        EXPECT_EQ(call.headers, header);
        // The credentials belong in the header alone; "s3" is the start of the password and must
        // not turn up in the URL.
        EXPECT_EQ(call.url.find("s3"), std::string::npos);
        EXPECT_EQ(call.replyKind, 0);
    }
    // Empty credentials still give a well-formed header.
    EXPECT_EQ(LGIPAuthorization("", ""), "Authorization: Basic Og==\r\n");
}

TEST_F(LGIPTest, DiagonalDirectionWordsAndSpeeds)
{
    auto d = Make();
    struct Row {
        int pan;
        int tilt;
        const char* expected;
    };
    // Positive tilt is down, as everywhere in the server. A move along one axis carries
    // that axis's speed.
    const Row rows[] = {
        {-40, -20, "movespeed:20/move:leftup"}, {-40, 0, "movespeed:40/move:left"},
        {-40, 60, "movespeed:40/move:leftdown"}, {0, -30, "movespeed:30/move:up"},
        {0, 0, "movespeed:0/move:stop"},         {0, 30, "movespeed:30/move:down"},
        {50, -70, "movespeed:50/move:rightup"},  {50, 0, "movespeed:50/move:right"},
        {90, 10, "movespeed:10/move:rightdown"}, {-500, 0, "movespeed:100/move:left"},
    };
    for (const Row& row : rows) {
        h.http.Clear();
        {
            ScopedLock hold(d->DeviceLock());
            d->MoveDiagonal(row.pan, row.tilt);
        }
        // The mask is 3 in every row, even for a straight move, because it belongs to MoveDiagonal
        // and not to the direction.
        EXPECT_EQ(LgDescribed(h.http), Lines{std::string("ControlPTZ&channel=3&Parameter_T=") + row.expected + " /3"})
            << row.pan << "," << row.tilt;
    }
}

TEST_F(LGIPTest, HeldPanIsSentAgainEveryThreeSeconds)
{
    auto d = Make();
    // The hold starts with Move, not PanLeft, since only a started move leaves the active bits and
    // speeds that OnTick repeats.
    d->Move(PTZ_LEFT, 35, 0);
    ASSERT_EQ(h.http.Count(), 1u);
    // 140 ticks of 50 ms reach 7000 ms. Repeats fall due at 3000 and 6000 ms, which with the first
    // request makes the three expected lines.
    for (int ms = 0; ms < 7000; ms += 50) {
        h.clock.Advance(50);
        ScopedLock hold(d->DeviceLock());
        d->OnTick();
    }
    const Lines pan(3, "ControlPTZ&channel=3&Parameter_T=panspeed:35/pan:left /1");
    const Lines got = LgDescribed(h.http);
    // The sweep's automatic stop may end the hold; the repetitions before it count.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(Lines(got.begin(), got.begin() + 3), pan);
}

// Follows one hold on the manual clock through the moment before the period ends, the repeat, the
// renewed wait, a clock set back and the stop.
TEST_F(LGIPTest, RepetitionTimelineAndEnd)
{
    auto d = Make();
    auto tick = [&] {
        ScopedLock hold(d->DeviceLock());
        d->OnTick();
    };
    d->Move(PTZ_RIGHT | PTZ_DOWN, 20, 60);
    // The count after Move serves as the baseline, so the test does not depend on how many
    // requests the start itself takes.
    const std::size_t started = h.http.Count();
    ASSERT_GE(started, 1u);
    h.clock.Advance(2999);
    tick();
    EXPECT_EQ(h.http.Count(), started);
    // This brings the wait to exactly 3000 ms, the first moment at which a repeat is due.
    h.clock.Advance(1);
    tick();
    ASSERT_EQ(h.http.Count(), started + 1);
    // Pan 20 and tilt 60 are repeated as one diagonal request, with the smaller speed.
    EXPECT_EQ(LgDescribed(h.http).back(), "ControlPTZ&channel=3&Parameter_T=movespeed:20/move:rightdown /3");
    // Renewed: nothing until another 3 s.
    h.clock.Advance(2000);
    tick();
    EXPECT_EQ(h.http.Count(), started + 1);
    // A clock that stands before the last start sends nothing.
    h.clock.Advance(-10000);
    // The clock now stands 8000 ms before the last start, so the difference is negative.
    tick();
    EXPECT_EQ(h.http.Count(), started + 1);
    // A stop ends the repetition.
    h.clock.Advance(10000);
    d->Stop(0);
    // Counted after Stop, because the stop may send requests of its own; only later ones would be
    // repeats.
    const std::size_t stopped = h.http.Count();
    // Far more than 3000 ms have now passed since the last start, so only the cleared active bits
    // can keep the tick quiet.
    h.clock.Advance(6000);
    tick();
    EXPECT_EQ(h.http.Count(), stopped);
}

TEST_F(LGIPTest, AddressThatIsNoHostSendsNothing)
{
    // Each address would spoil the URL in its own way: a slash or "?" ends the host early, "@"
    // turns the front part into user information, a space is not allowed, and an empty one names
    // no host.
    for (const char* address : {"lg.example/evil?x=", "user@host", "a b", ""}) {
        CCamConfig record = LgRecord();
        record.addrINet = address;
        FakeHttpConnection http;
        auto d = h.MakeWith<CLGIPDevice>(record, &http);
        {
            ScopedLock hold(d->DeviceLock());
            // The two calls take the two different URL builders, and both must end at the check in
            // Queue.
            d->PanLeft(10);
            d->GotoPreset(1);
        }
        EXPECT_EQ(http.Count(), 0u) << address;
        EXPECT_EQ(d->GetStatusText(), "Not connected") << address;
    }
}

TEST_F(LGIPTest, StopsAndRepeatsDoNotPileUpInTheRealQueue)
{
    // With no worker taking requests out, the queue shows just what the replacement rule leaves.
    CHTTPConnection real("lg.example:8080", "u", "p");   // never started: the queue only fills
    auto d = h.MakeWith<CLGIPDevice>(LgRecord(), &real);
    {
        ScopedLock hold(d->DeviceLock());
        // Each round queues five requests under five different masks. From the second round on,
        // each one replaces its waiting predecessor, so only the values of the last round remain:
        // speed 14 and preset 4.
        for (int i = 0; i < 5; ++i) {
            d->PanLeft(10 + i);
            d->StopPan();
            d->FocusFar(1);
            d->StopFocus();
            d->GotoPreset(i);
        }
        // Two stores in a row must both stay, as each one saves a different position.
        d->SetPreset(1);
        d->SetPreset(2);
    }
    Lines got;
    for (const CHTTPRequest& r : real.PeekQueue())
        got.push_back(LgDescribe(r.url, r.kindMask));
    // Of 27 requests made, seven are left: the five of the last round in their order, then the two
    // stores. The pan and its stop have different masks, so the stop does not remove the pan.
    const Lines expected = {
        "ControlPTZ&channel=3&Parameter_T=panspeed:14/pan:left /1",
        "ControlPTZ&channel=3&Parameter_T=move:stop /p0S",
        "ControlPTZ&channel=3&Parameter_T=focusspeed:1/focus:far /p2",
        "ControlPTZ&channel=3&Parameter_T=focus:stop /p3S",
        "GotoPreset&channel=3&alias=4 /8",
        "AddPreset&channel=3&alias=1&sequence=1&presetSpeed=7&parkTime=0 /0",
        "AddPreset&channel=3&alias=2&sequence=2&presetSpeed=7&parkTime=0 /0",
    };
    EXPECT_EQ(got, expected);
}
