// The Beward (B) driver: the three CGI forms with the escaped credentials, speed steps
// sent only on a change, the diagonal's alternation on the manual clock and every stop
// that ends it, and the kind masks against the real queue.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/connections/httpconnection.h"
#include "server/drivers/beward/bewardbdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace bewardbtest {

using Lines = std::vector<std::string>;

// Gives a kind mask a short text: a mask equal to one private bit becomes "p" and the bit's
// number, any other mask stays decimal, and a stop gets a trailing "S". Private bit 2 with the
// stop flag reads "p2S". A mask that joins a private bit with another matches no KindPrivate(n)
// and prints as a plain number.
std::string BMaskText(int kindMask)
{
    const int mask = ReplacementMask(kindMask);
    std::string text = std::to_string(mask);
    for (int n = 0; n < 22; ++n)
        if (mask == KindPrivate(n))
            text = "p" + std::to_string(n);
    return text + (IsStopKind(kindMask) ? "S" : "");
}

// "<program>:<action or setting> /<mask>", the credentials checked separately.
std::string BDescribe(const std::string& url, int kindMask)
{
    const std::size_t at = url.find("/cgi-bin/");
    // The nine characters skipped are "/cgi-bin/" itself. A URL without that part is kept whole,
    // so a failed comparison shows it in full.
    std::string rest = at == std::string::npos ? url : url.substr(at + 9);
    const std::string creds = "&user=op&pwd=pw";
    const std::size_t c = rest.find(creds);
    // The credentials are cut out rather than the text being cut off at them, because a setting
    // follows them: "action=set&user=op&pwd=pw&HSpeed=3" becomes "action=set&HSpeed=3". A URL
    // without them passes through unchanged, which is why the request table looks for them again
    // in the raw URL.
    if (c != std::string::npos)
        rest.erase(c, creds.size());
    return rest + " /" + BMaskText(kindMask);
}

Lines BDescribed(const FakeHttpConnection& http)
{
    Lines out;
    for (const HttpCall& call : http.Calls())
        out.push_back(BDescribe(call.url, call.kindMask));
    return out;
}

// Describes the requests waiting in a real connection in the same notation as the fake's calls, so
// both kinds of test compare against the same strings.
Lines BDescribed(const std::vector<CHTTPRequest>& queue)
{
    Lines out;
    for (const CHTTPRequest& request : queue)
        out.push_back(BDescribe(request.url, request.kindMask));
    return out;
}

// The default user and password have to match the text that BDescribe removes; with other
// credentials they would stay in the described lines.
CCamConfig BRecord(std::string user = "op", std::string password = "pw")
{
    CCamConfig record = DriverHarness::Record(kCamBewardB, kConnIPCamera);
    record.name = "Dome";
    record.addrINet = "b.example";
    record.iNetUser = std::move(user);
    record.iNetPass = std::move(password);
    return record;
}

class BewardBTest : public ::testing::Test {
protected:
    // The harness has to be declared before the device: the device is built from it and, as
    // members are destroyed in reverse order, goes away first.
    DriverHarness h;
    std::unique_ptr<CBewardBDevice> b = h.MakeOnHttp<CBewardBDevice>(BRecord());

    // Ticks every 50 ms for `ms`.
    void Run(int ms)
    {
        // The tick comes before the advance, so Run(2500) ticks at 0, 50 and so on up to 2450 ms
        // and leaves the clock at 2500 without a tick there.
        for (int t = 0; t < ms; t += 50) {
            b->OnTick();
            h.clock.Advance(50);
        }
    }
};

}   // namespace bewardbtest

using namespace bewardbtest;

TEST_F(BewardBTest, RequestTable)
{
    // Full forms once.
    b->SendPtzAction("Left", 1);
    b->SendPtzSetting("HSpeed=3", 0);
    b->SendDomeControl("FigureScanRun", 0);
    EXPECT_EQ(h.http.Urls(), (Lines{"http://b.example/cgi-bin/ptz_cgi?action=Left&user=op&pwd=pw",
                                    "http://b.example/cgi-bin/ptzsetting_cgi?action=set&user=op&pwd=pw&HSpeed=3",
                                    "http://b.example/cgi-bin/domecontrol_cgi?action=FigureScanRun&user=op&pwd=pw"}));

    // Speeds from 0 to 100 become steps by whole division by 5, so 100 gives 20 and 99 gives 19.
    // TiltUp(3) comes to step 0, which a new device already counts as set, so no VSpeed goes out.
    // MoveDiagonal sends nothing by itself because its requests come from OnTick. Preset numbers
    // go out unshifted, and a negative one is dropped.
    const struct {
        const char* name;
        std::function<void(CBewardBDevice&)> call;
        Lines sent;
    } cases[] = {
        {"PanLeft(50)", [](CBewardBDevice& d) { d.PanLeft(50); },
         {"ptzsetting_cgi?action=set&HSpeed=10 /p0", "ptz_cgi?action=Left /1"}},
        {"PanRight(100)", [](CBewardBDevice& d) { d.PanRight(100); },
         {"ptzsetting_cgi?action=set&HSpeed=20 /p0", "ptz_cgi?action=Right /1"}},
        {"TiltUp(3)", [](CBewardBDevice& d) { d.TiltUp(3); }, {"ptz_cgi?action=Up /2"}},
        {"TiltDown(99)", [](CBewardBDevice& d) { d.TiltDown(99); },
         {"ptzsetting_cgi?action=set&VSpeed=19 /p1", "ptz_cgi?action=Down /2"}},
        {"StopPan", [](CBewardBDevice& d) { d.StopPan(); }, {"ptz_cgi?action=AutoOff /p2S"}},
        {"StopTilt", [](CBewardBDevice& d) { d.StopTilt(); }, {"ptz_cgi?action=AutoOff /p2S"}},
        {"StopPanTilt", [](CBewardBDevice& d) { d.StopPanTilt(); }, {"ptz_cgi?action=AutoOff /p2S"}},
        {"StopZoom", [](CBewardBDevice& d) { d.StopZoom(); }, {"ptz_cgi?action=AutoOff /p2S"}},
        {"StopFocus", [](CBewardBDevice& d) { d.StopFocus(); }, {"ptz_cgi?action=AutoOff /p2S"}},
        {"MoveDiagonal", [](CBewardBDevice& d) { d.MoveDiagonal(10, 10); }, {}},
        {"ZoomIn", [](CBewardBDevice& d) { d.ZoomIn(1); }, {"ptz_cgi?action=ZoomAdd /4"}},
        {"ZoomOut", [](CBewardBDevice& d) { d.ZoomOut(1); }, {"ptz_cgi?action=ZoomSub /4"}},
        {"FocusFar", [](CBewardBDevice& d) { d.FocusFar(1); }, {"ptz_cgi?action=FocusAdd /p3"}},
        {"FocusNear", [](CBewardBDevice& d) { d.FocusNear(1); }, {"ptz_cgi?action=FocusSub /p3"}},
        {"GotoPreset(4)", [](CBewardBDevice& d) { d.GotoPreset(4); },
         {"domecontrol_cgi?action=PresetCall&PresetNum=4 /8"}},
        {"SetPreset(4)", [](CBewardBDevice& d) { d.SetPreset(4); },
         {"domecontrol_cgi?action=PresetSet&PresetNum=4 /0"}},
        {"SetPreset(-1)", [](CBewardBDevice& d) { d.SetPreset(-1); }, {}},
        {"StartScan", [](CBewardBDevice& d) { d.StartScan(0); }, {"domecontrol_cgi?action=FigureScanRun /p4"}},
        {"StopScan", [](CBewardBDevice& d) { d.StopScan(); }, {"domecontrol_cgi?action=FigureScanStop /p4"}},
        {"RunPattern(1)", [](CBewardBDevice& d) { d.RunPattern(1); }, {"domecontrol_cgi?action=PresetScan1 /p5"}},
        {"RunPattern(2)", [](CBewardBDevice& d) { d.RunPattern(2); }, {"domecontrol_cgi?action=PresetScan2 /p5"}},
        {"StopPattern", [](CBewardBDevice& d) { d.StopPattern(1); }, {"domecontrol_cgi?action=PresetScanStop /p5"}},
        {"menu steps", [](CBewardBDevice& d) {
             d.MenuUp();
             d.MenuDown();
             d.MenuLeft();
             d.MenuRight();
             d.MenuEnter();
         },
         {}},
    };
    for (const auto& c : cases) {
        h.http.Clear();
        // Each row needs a new device, because the speed step remembered from one row would
        // suppress the setting request expected in the next.
        b = h.MakeOnHttp<CBewardBDevice>(BRecord());
        c.call(*b);
        EXPECT_EQ(BDescribed(h.http), c.sent) << c.name;
        for (const HttpCall& call : h.http.Calls()) {
            // BDescribe has removed the credentials from the compared text, so a request that
            // lacked them would go unnoticed without this check.
            EXPECT_NE(call.url.find("user=op&pwd=pw"), std::string::npos) << c.name;
            EXPECT_EQ(call.replyKind, 0);
            EXPECT_EQ(call.deviceName, "");
        }
    }
}

TEST_F(BewardBTest, SpeedStepIsSentOnlyWhenItChanges)
{
    b->PanLeft(50);
    b->PanLeft(50);
    b->PanRight(54);    // still step 10
    // The lowest int is held at step 0 instead of being negated or divided into a negative step.
    // It differs from the 10 sent before, so a new HSpeed goes out ahead of the move.
    b->PanRight(INT_MIN);   // step 0
    // The vertical step is remembered apart from the horizontal one and is still 0, so this move
    // goes out without a setting.
    b->TiltUp(3);
    EXPECT_EQ(BDescribed(h.http), (Lines{
                                      "ptzsetting_cgi?action=set&HSpeed=10 /p0",
                                      "ptz_cgi?action=Left /1",
                                      "ptz_cgi?action=Left /1",
                                      "ptz_cgi?action=Right /1",
                                      "ptzsetting_cgi?action=set&HSpeed=0 /p0",
                                      "ptz_cgi?action=Right /1",
                                      "ptz_cgi?action=Up /2",
                                  }));
}

TEST_F(BewardBTest, DiagonalAlternatesTheAxesOnceASecond)
{
    // Even seconds move the tilt and odd ones the pan. Pan 40 is step 8 to the right, tilt -60 is
    // step 12 upwards. The ticks of Run(2500) reach seconds 0, 1 and 2, which gives Up, Right, Up;
    // the second Up has no VSpeed because 12 is already set.
    b->MoveDiagonal(40, -60);
    Run(2500);
    EXPECT_EQ(BDescribed(h.http), (Lines{
                                      "ptzsetting_cgi?action=set&VSpeed=12 /p1",
                                      "ptz_cgi?action=Up /2",
                                      "ptzsetting_cgi?action=set&HSpeed=8 /p0",
                                      "ptz_cgi?action=Right /1",
                                      "ptz_cgi?action=Up /2",
                                  }));
    h.http.Clear();
    b->MoveDiagonal(-100, 0);   // a new diagonal starts over: second 0 has no tilt to move
    // The ticks run up to 1050 ms after the new start, just far enough to reach second 1, where
    // the pan goes out with its changed step of 20.
    Run(1100);
    EXPECT_EQ(BDescribed(h.http),
              (Lines{"ptzsetting_cgi?action=set&HSpeed=20 /p0", "ptz_cgi?action=Left /1"}));
}

// Every stop of an axis ends the diagonal, so the camera comes to rest.
TEST_F(BewardBTest, AnyAxisStopEndsTheDiagonal)
{
    const struct {
        const char* name;
        std::function<void(CBewardBDevice&)> stop;
    } stops[] = {
        {"StopPan", [](CBewardBDevice& d) { d.StopPan(); }},
        {"StopTilt", [](CBewardBDevice& d) { d.StopTilt(); }},
        {"StopPanTilt", [](CBewardBDevice& d) { d.StopPanTilt(); }},
        {"f frame, one axis", [](CBewardBDevice& d) { d.StopFrame(1); }},
    };
    for (const auto& s : stops) {
        h.http.Clear();
        b = h.MakeOnHttp<CBewardBDevice>(BRecord());
        b->MoveDiagonal(40, 60);
        // After 1500 ms both axes have had their turn, so the stop meets a diagonal that has moved
        // the tilt and the pan.
        Run(1500);
        s.stop(*b);
        EXPECT_FALSE(b->IsDiagonalRunning()) << s.name;
        const std::size_t sent = h.http.Count();
        // Five more seconds would bring several changes of axis if the diagonal were still
        // running, so an unchanged count shows that ticks no longer send moves after the stop.
        Run(5000);
        EXPECT_EQ(h.http.Count(), sent) << s.name;
        EXPECT_EQ(BDescribe(h.http.Calls().back().url, h.http.Calls().back().kindMask), "ptz_cgi?action=AutoOff /p2S")
            << s.name;
    }
}

TEST_F(BewardBTest, ClockGoingBackRestartsTheCount)
{
    h.clock.Set(10000);
    b->MoveDiagonal(40, 60);
    b->OnTick();             // second 0: tilt
    // The clock now lies 5000 ms before the start of the diagonal. The count has to begin again
    // from here, or the tick at 6000 would still lie before the old start at 10000 and the pan
    // would not get its turn.
    h.clock.Set(5000);
    b->OnTick();             // restarts at second 0: nothing new
    h.clock.Advance(1000);
    b->OnTick();             // second 1: pan
    EXPECT_EQ(BDescribed(h.http), (Lines{
                                      "ptzsetting_cgi?action=set&VSpeed=12 /p1",
                                      "ptz_cgi?action=Down /2",
                                      "ptzsetting_cgi?action=set&HSpeed=8 /p0",
                                      "ptz_cgi?action=Right /1",
                                  }));
}

TEST_F(BewardBTest, CredentialsArePercentEncoded)
{
    // Letters, digits and "-", "_", ".", "~" pass unchanged; other bytes become "%" and two
    // uppercase hex digits. A raw "&" would start a new parameter and a raw "#" would end the
    // query. The two-byte UTF-8 character shows that the encoding goes byte by byte and treats
    // bytes above 127 as unsigned.
    const struct {
        const char* raw;
        const char* sent;
    } cases[] = {
        {"plain-Pass_1.~", "plain-Pass_1.~"},
        {"a&b#c%d", "a%26b%23c%25d"},
        {"x+y z=1?/", "x%2By%20z%3D1%3F%2F"},
        {"\xC3\xA4", "%C3%A4"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BewardBQueryEscape(c.raw), c.sent) << c.raw;
        h.http.Clear();
        b = h.MakeOnHttp<CBewardBDevice>(BRecord(c.raw, c.raw));
        b->ZoomIn(1);
        EXPECT_EQ(h.http.Urls(), (Lines{std::string("http://b.example/cgi-bin/ptz_cgi?action=ZoomAdd&user=") + c.sent +
                                        "&pwd=" + c.sent}));
    }
}

// The real queue: a newer copy replaces the waiting one; stores and stops stay.
TEST_F(BewardBTest, RealQueueKeepsStopsAndStoresAndOneCopyOfTheRest)
{
    CHTTPConnection queue("b.example", "op", "pw");   // never started
    b = h.MakeWith<CBewardBDevice>(BRecord(), &queue);
    b->ZoomIn(1);
    // The stop has private bit 2 while the zoom move has mask 4, so both wait, in the order in
    // which they were called, and the stop reaches the camera last.
    b->StopZoom();
    b->FocusFar(1);   // does not delete the stop
    b->SetPreset(1);
    b->GotoPreset(2);   // does not delete the store
    // A store has mask 0 and so shares no bit with another request. That is why presets 1 and 3
    // both remain, although a newer request of most other kinds takes the place of the older one.
    b->SetPreset(3);
    b->StartScan(0);
    b->StopScan();
    b->PanLeft(50);
    // Speed 80 is step 16. Its setting replaces the waiting HSpeed=10 through private bit 0, and
    // the second Left replaces the first through mask 1, with the setting still ahead of the move.
    b->PanLeft(80);
    EXPECT_EQ(BDescribed(queue.PeekQueue()), (Lines{
                                                  "ptz_cgi?action=ZoomAdd /4",
                                                  "ptz_cgi?action=AutoOff /p2S",
                                                  "ptz_cgi?action=FocusAdd /p3",
                                                  "domecontrol_cgi?action=PresetSet&PresetNum=1 /0",
                                                  "domecontrol_cgi?action=PresetCall&PresetNum=2 /8",
                                                  "domecontrol_cgi?action=PresetSet&PresetNum=3 /0",
                                                  "domecontrol_cgi?action=FigureScanStop /p4",
                                                  "ptzsetting_cgi?action=set&HSpeed=16 /p0",
                                                  "ptz_cgi?action=Left /1",
                                              }));
}
