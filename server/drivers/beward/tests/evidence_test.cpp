// The Evidence and Beward (BD) drivers: every request's URL and kind mask, the moves that
// carry both axes, stops against the real queue (no lens command deletes a zoom stop),
// the absolute positions with pan offset, pan scale and zoom curve, and the reading of
// the position answer.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/numbers.h"
#include "server/connections/httpconnection.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/beward/bewardbdevice.h"
#include "server/drivers/beward/evidencedevice.h"
#include "server/drivers/beward/evidencereply.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace evidencetest {

using Lines = std::vector<std::string>;

// Writes a single private bit as "p" and its number, other masks in decimal, and adds "S" for a
// stop. Stopping both axes yields "3S" for pan and tilt together and "p2S" for the private copy.
std::string MaskText(int kindMask)
{
    const int mask = ReplacementMask(kindMask);
    std::string text = std::to_string(mask);
    for (int n = 0; n < 22; ++n)
        if (mask == KindPrivate(n))
            text = "p" + std::to_string(n);
    return text + (IsStopKind(kindMask) ? "S" : "");
}

// "<what follows cgi-bin/> /<mask>".
std::string Describe(const std::string& url, int kindMask)
{
    const std::size_t at = url.find("/cgi-bin/");
    // Unlike the Beward (B) tests, nothing is removed from the query here, so credentials that
    // slipped into a URL would appear in the compared text.
    return (at == std::string::npos ? url : url.substr(at + 9)) + " /" + MaskText(kindMask);
}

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

// The address carries a port, which has to survive into the URLs. User and password are filled in
// so that a test can show they stay out of them. The model picks the zoom curve of the Beward
// type, and -1 leaves the default one.
CCamConfig CgiRecord(int camType, int model = -1)
{
    CCamConfig record = DriverHarness::Record(camType, kConnIPCamera);
    record.name = "Dome";
    record.addrINet = "dome.example:8000";
    record.iNetUser = "viewer";
    record.iNetPass = "s3cret";
    record.model = model;
    return record;
}

// Joins pan, tilt, zoom and status with spaces. FormatDouble keeps the decimal point under the
// German locale that the report test sets, so 12.5 does not turn into "12,5".
std::string ReportText(const FakePositionSink::Report& r)
{
    return FormatDouble(r.pan) + " " + FormatDouble(r.tilt) + " " + FormatDouble(r.zoom) + " " +
           std::to_string(r.status);
}

class EvidenceTest : public ::testing::Test {
protected:
    DriverHarness h;
};

using Call = std::function<void(EvidenceCgiDevice&)>;

}   // namespace evidencetest

using namespace evidencetest;

TEST_F(EvidenceTest, SharedOperationsTable)
{
    // A decimal-comma locale is set because a comma separates the two axes in
    // "continuouspantiltmove=30,0"; a number written with its own comma would change the meaning
    // of the request. If the locale is not installed, the assertion ends the test instead of
    // letting it pass without the check.
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    const std::string p = "com/ptz.cgi?camera=1&";
    const std::string c = "com/ptzconfig.cgi?camera=1&";
    // Negative tilt means up for the driver but down for the camera, so MoveDiagonal(50, -20)
    // sends "50,20". The pan and tilt stops go out twice: once under the mask of their axis, and
    // once under a private bit that no move in the table shares. Preset 0 becomes 1 in the URL.
    // Menu steps have mask 0, so two equal steps in a row both stay in the queue.
    const struct {
        const char* name;
        Call call;
        Lines sent;
    } cases[] = {
        {"PanRight", [](EvidenceCgiDevice& d) { d.PanRight(30); }, {p + "continuouspantiltmove=30,0 /1"}},
        {"PanLeft", [](EvidenceCgiDevice& d) { d.PanLeft(30); }, {p + "continuouspantiltmove=-30,0 /1"}},
        {"TiltUp", [](EvidenceCgiDevice& d) { d.TiltUp(40); }, {p + "continuouspantiltmove=0,40 /2"}},
        {"TiltDown", [](EvidenceCgiDevice& d) { d.TiltDown(40); }, {p + "continuouspantiltmove=0,-40 /2"}},
        {"MoveDiagonal", [](EvidenceCgiDevice& d) { d.MoveDiagonal(50, -20); },
         {p + "continuouspantiltmove=50,20 /3"}},
        {"StopPan", [](EvidenceCgiDevice& d) { d.StopPan(); },
         {p + "continuouspantiltmove=0,0 /1S", p + "continuouspantiltmove=0,0 /p0S"}},
        {"StopTilt", [](EvidenceCgiDevice& d) { d.StopTilt(); },
         {p + "continuouspantiltmove=0,0 /2S", p + "continuouspantiltmove=0,0 /p1S"}},
        {"StopPanTilt", [](EvidenceCgiDevice& d) { d.StopPanTilt(); },
         {p + "continuouspantiltmove=0,0 /3S", p + "continuouspantiltmove=0,0 /p2S"}},
        {"ZoomIn", [](EvidenceCgiDevice& d) { d.ZoomIn(7); }, {p + "continuouszoommove=100 /4"}},
        {"ZoomOut", [](EvidenceCgiDevice& d) { d.ZoomOut(7); }, {p + "continuouszoommove=-100 /4"}},
        {"FocusFar", [](EvidenceCgiDevice& d) { d.FocusFar(1); }, {p + "continuousfocusmove=10 /p6"}},
        {"FocusNear", [](EvidenceCgiDevice& d) { d.FocusNear(1); }, {p + "continuousfocusmove=-10 /p6"}},
        {"StopFocus", [](EvidenceCgiDevice& d) { d.StopFocus(); }, {p + "continuousfocusmove=0 /p7S"}},
        {"IrisOpen", [](EvidenceCgiDevice& d) { d.IrisOpen(1); }, {p + "riris=50 /p8"}},
        {"IrisClose", [](EvidenceCgiDevice& d) { d.IrisClose(1); }, {p + "riris=-50 /p8"}},
        {"StopIris", [](EvidenceCgiDevice& d) { d.StopIris(); }, {p + "riris=0 /p9S"}},
        {"MenuOn", [](EvidenceCgiDevice& d) { d.MenuOn(); }, {c + "osdmenu=open /0"}},
        {"MenuOff", [](EvidenceCgiDevice& d) { d.MenuOff(); }, {c + "osdmenu=close /0"}},
        {"MenuUp", [](EvidenceCgiDevice& d) { d.MenuUp(); }, {c + "osdmenu=up /0"}},
        {"MenuDown", [](EvidenceCgiDevice& d) { d.MenuDown(); }, {c + "osdmenu=down /0"}},
        {"MenuLeft", [](EvidenceCgiDevice& d) { d.MenuLeft(); }, {c + "osdmenu=left /0"}},
        {"MenuRight", [](EvidenceCgiDevice& d) { d.MenuRight(); }, {c + "osdmenu=right /0"}},
        {"MenuEnter", [](EvidenceCgiDevice& d) { d.MenuEnter(); }, {c + "osdmenu=select /0"}},
        {"GotoPreset", [](EvidenceCgiDevice& d) { d.GotoPreset(0); }, {p + "gotoserverpresetno=1 /8"}},
        {"CenterOnPoint", [](EvidenceCgiDevice& d) { d.CenterOnPoint(25, 75); },
         {"com/ptz.cgi?imagewidth=100&imageheight=100&center=25,75 /p11"}},
    };
    for (const int type : {kCamEvidence, kCamBeward}) {
        for (const auto& cs : cases) {
            h.http.Clear();
            // A new device for every row, because a move also carries the speed of the other axis:
            // after TiltUp(40), PanLeft(30) on the same device would send "-30,40" instead of
            // "-30,0".
            std::unique_ptr<EvidenceCgiDevice> device;
            if (type == kCamEvidence)
                device = h.MakeOnHttp<CEvidenceDevice>(CgiRecord(type));
            else
                device = h.MakeOnHttp<CBewardDevice>(CgiRecord(type));
            cs.call(*device);
            EXPECT_EQ(Described(h.http), cs.sent) << type << " " << cs.name;
            for (const HttpCall& call : h.http.Calls()) {
                // Searching backwards from position 0 can match at the very start and nowhere
                // else, so this is a prefix test that covers scheme, host and port.
                EXPECT_EQ(call.url.rfind("http://dome.example:8000/cgi-bin/", 0), 0u) << call.url;
                // Commands ask for no answer: the reply kind is 0 and the device name is empty, in
                // contrast to the position query.
                EXPECT_EQ(call.replyKind, 0);
                EXPECT_EQ(call.deviceName, "");
                EXPECT_EQ(call.url.find("s3cret"), std::string::npos);
            }
        }
    }
}

TEST_F(EvidenceTest, WhereTheTwoTypesDiffer)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    auto evidence = h.MakeOnHttp<CEvidenceDevice>(CgiRecord(kCamEvidence));
    // One zoom stop makes four requests on this type: the stop under mask 4, its copy under
    // private bit 3, then autofocus and autoiris switched back on.
    evidence->StopZoom();
    evidence->SetPreset(0);
    // The zoom of 3 does not appear in the request, since this type sends just pan and tilt,
    // rounded to whole degrees.
    evidence->SetAbsolutePosition(10.5f, 44.4f, 3);
    EXPECT_EQ(Described(h.http), (Lines{
                                     "com/ptz.cgi?camera=1&continuouszoommove=0 /4S",
                                     "com/ptz.cgi?camera=1&continuouszoommove=0 /p3S",
                                     "com/ptz.cgi?camera=1&autofocus=on /p4",
                                     "com/ptz.cgi?camera=1&autoiris=on /p5",
                                     "com/ptzconfig.cgi?setserverpresetno=1 /0",
                                     "com/ptz.cgi?pan=11&tilt=44 /p10",
                                 }));

    h.http.Clear();
    auto beward = h.MakeOnHttp<CBewardDevice>(CgiRecord(kCamBeward));
    // Here the zoom stop is a single request, without the private copy and without the two
    // automatic modes.
    beward->StopZoom();
    beward->SetPreset(0);
    beward->SetPreset(-1);
    // The camera counts presets from 1, so the driver sends the number plus one. For INT_MAX that
    // sum would overflow, and the preset is dropped like the negative one.
    beward->SetPreset(INT_MAX);
    EXPECT_EQ(Described(h.http), (Lines{
                                     "com/ptz.cgi?camera=1&continuouszoommove=0 /4S",
                                     "domecontrol_cgi?camera=1&setserverpresetno=1 /0",
                                 }));
}

TEST_F(EvidenceTest, ContinuousMoveCarriesBothAxes)
{
    auto device = h.MakeOnHttp<CEvidenceDevice>(CgiRecord(kCamEvidence));
    device->TiltUp(40);
    // The mask names just the pan axis, although the request repeats the tilt speed of 40; sending
    // 0 for the tilt would stop a movement that is still wanted.
    device->PanLeft(30);
    // Stopping the pan keeps the tilt running, so both copies of the stop carry "0,40" and not
    // "0,0".
    device->StopPan();
    // The speeds are held within -100 to 100 before the sign of the tilt is turned, because
    // INT_MIN has no positive counterpart. INT_MAX becomes 100 and goes out as -100, which is full
    // speed down.
    device->MoveDiagonal(INT_MIN, INT_MAX);
    device->PanRight(-5);   // a negative single-axis speed holds the axis
    EXPECT_EQ(Described(h.http), (Lines{
                                     "com/ptz.cgi?camera=1&continuouspantiltmove=0,40 /2",
                                     "com/ptz.cgi?camera=1&continuouspantiltmove=-30,40 /1",
                                     "com/ptz.cgi?camera=1&continuouspantiltmove=0,40 /1S",
                                     "com/ptz.cgi?camera=1&continuouspantiltmove=0,40 /p0S",
                                     "com/ptz.cgi?camera=1&continuouspantiltmove=-100,-100 /3",
                                     "com/ptz.cgi?camera=1&continuouspantiltmove=0,-100 /1",
                                 }));
}

// The real queue: focus and iris commands never delete a waiting zoom stop, and repeated
// requests keep one copy each.
TEST_F(EvidenceTest, ZoomStopThenFocusStillStopsTheZoom)
{
    for (const int type : {kCamEvidence, kCamBeward}) {
        // The queue is declared before the device, so it outlives the device that was given a
        // pointer to it. As it is never started, the requests stay where PeekQueue can see them.
        CHTTPConnection queue("dome.example:8000", "", "");   // never started
        std::unique_ptr<EvidenceCgiDevice> device;
        if (type == kCamEvidence)
            device = h.MakeWith<CEvidenceDevice>(CgiRecord(type), &queue);
        else
            device = h.MakeWith<CBewardDevice>(CgiRecord(type), &queue);
        device->StopZoom();
        device->FocusFar(50);
        device->FocusNear(50);
        device->IrisOpen(50);
        const std::vector<CHTTPRequest> waiting = queue.PeekQueue();
        ASSERT_FALSE(waiting.empty());
        // The stop has mask 4, while focus moves use private bit 6 and iris moves private bit 8.
        // With no bit in common the stop keeps its place at the head of the queue.
        EXPECT_EQ(waiting[0].url, "http://dome.example:8000/cgi-bin/com/ptz.cgi?camera=1&continuouszoommove=0")
            << type;
        EXPECT_TRUE(IsStopKind(waiting[0].kindMask));
    }

    CHTTPConnection queue("dome.example:8000", "", "");
    auto device = h.MakeWith<CEvidenceDevice>(CgiRecord(kCamEvidence), &queue);
    // A round makes eight requests, since StopPan sends two, so three rounds make 24. Eight
    // remain, one of each kind, with the values of the last round: pan=2 and center=2,2. FocusFar
    // and StopFocus both remain because they use different private bits.
    for (int i = 0; i < 3; ++i) {
        device->RequestPosition(CPositionRequest{"t" + std::to_string(i), "127.0.0.1", 5000});
        device->SetAbsolutePosition(static_cast<float>(i), 0, 0);
        device->CenterOnPoint(i, i);
        device->StopFocus();
        device->StopIris();
        device->FocusFar(1);
        device->StopPan();
    }
    EXPECT_EQ(Described(queue.PeekQueue()), (Lines{
                                                "com/ptz.cgi?query=position /p12",
                                                "com/ptz.cgi?pan=2&tilt=0 /p10",
                                                "com/ptz.cgi?imagewidth=100&imageheight=100&center=2,2 /p11",
                                                "com/ptz.cgi?camera=1&continuousfocusmove=0 /p7S",
                                                "com/ptz.cgi?camera=1&riris=0 /p9S",
                                                "com/ptz.cgi?camera=1&continuousfocusmove=10 /p6",
                                                "com/ptz.cgi?camera=1&continuouspantiltmove=0,0 /1S",
                                                "com/ptz.cgi?camera=1&continuouspantiltmove=0,0 /p0S",
                                            }));
    // A single query is left waiting for three callers, and the device remembers the latest
    // request, so the answer will go to "t2".
    EXPECT_EQ(device->GetPositionRequest().tag, "t2");
}

TEST_F(EvidenceTest, EvidenceAbsolutePositionRoundsHalvesUp)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    auto device = h.MakeOnHttp<CEvidenceDevice>(CgiRecord(kCamEvidence));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Halves go up, towards positive infinity: -1.5 becomes -1 and -0.5 becomes 0, where
    // std::round would give -2 and -1. A huge value is held at 100000000 before it is turned into
    // an integer, as a conversion out of range is undefined. NaN in either axis sends nothing at
    // all.
    const struct {
        float pan, tilt;
        const char* sent;
    } cases[] = {
        {10.5f, 44.4f, "pan=11&tilt=44"}, {-0.5f, -1.5f, "pan=0&tilt=-1"}, {359.49f, 89.5f, "pan=359&tilt=90"},
        {1e30f, 0, "pan=100000000&tilt=0"}, {nan, 0, nullptr}, {0, nan, nullptr},
    };
    for (const auto& c : cases) {
        h.http.Clear();
        device->SetAbsolutePosition(c.pan, c.tilt, 5);
        if (c.sent == nullptr)
            EXPECT_EQ(h.http.Count(), 0u);
        else
            EXPECT_EQ(Described(h.http), (Lines{"com/ptz.cgi?" + std::string(c.sent) + " /p10"})) << c.pan;
    }
}

TEST_F(EvidenceTest, BewardAbsolutePositionTable)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    // The offset is added and the sum brought into 0 to 360, then it is multiplied by scale/180,
    // and a result above 180 is lowered by 360. So 270 becomes -90 without a scale, but with scale
    // 100 it becomes 150 and needs no lowering. Tilt is just rounded. Zoom 0 leaves the parameter
    // out; other factors are held between 1 and 8 and go through the curve of the model, where
    // factor 2 gives 960 by default and 354 for model 2.
    const struct {
        int panOffset;
        const char* panScale;   // tweak text, nullptr: none
        int model;
        float pan, tilt, zoom;
        const char* sent;
    } cases[] = {
        {0, nullptr, -1, 270, 15, 0, "pan=-90&tilt=15"},
        {0, "100", -1, 270, 15, 0, "pan=150&tilt=15"},
        {0, nullptr, -1, 0, 0, 20, "pan=0&tilt=0&zoom=1600"},      // held at 8
        {0, nullptr, -1, 0, 0, 2, "pan=0&tilt=0&zoom=960"},
        {0, nullptr, -1, 0, 0, 0.2f, "pan=0&tilt=0&zoom=0"},        // held at 1
        {0, nullptr, 1, 0, 0, 8, "pan=0&tilt=0&zoom=1080"},
        {0, nullptr, 2, 0, 0, 2, "pan=0&tilt=0&zoom=354"},
        {20, nullptr, -1, 350, 10.5f, 0, "pan=10&tilt=11"},          // 370 -> 10
        {-30, nullptr, -1, 10, 0, 0, "pan=-20&tilt=0"},              // -20 -> 340 -> -20
        {0, nullptr, -1, 180, 0, 0, "pan=180&tilt=0"},
        {0, nullptr, -1, 720.5f, 0, 0, "pan=1&tilt=0"},              // 0.5 rounds up
        {0, "-90", -1, 90, 0, 0, "pan=-45&tilt=0"},
    };
    for (const auto& c : cases) {
        // A harness per row keeps the tweaks of one row from reaching the next, since rows without
        // an offset or scale do not set one.
        DriverHarness fresh;
        if (c.panOffset != 0)
            fresh.SetTweak("Beward (BD)", "PanOffset", std::to_string(c.panOffset));
        if (c.panScale != nullptr)
            fresh.SetTweak("Beward (BD)", "SetPanScale180", c.panScale);
        auto device = fresh.MakeOnHttp<CBewardDevice>(CgiRecord(kCamBeward, c.model));
        device->SetAbsolutePosition(c.pan, c.tilt, c.zoom);
        EXPECT_EQ(Described(fresh.http), (Lines{"com/ptz.cgi?" + std::string(c.sent) + " /p10"}))
            << c.pan << " offset " << c.panOffset;
    }
}

TEST_F(EvidenceTest, PanScaleOfTheCameraSectionOverridesTheTypeSection)
{
    h.SetTweak("Beward (BD)", "SetPanScale180", "100");
    // The section named after the camera's record wins over the one named after its type. The
    // second harness has just the type section and yields 100, which shows that this section is
    // read when the camera has none of its own.
    h.SetTweak("Dome", "SetPanScale180", "200");
    auto device = h.MakeOnHttp<CBewardDevice>(CgiRecord(kCamBeward));
    EXPECT_EQ(device->GetPanScale(), 200);
    DriverHarness other;
    other.SetTweak("Beward (BD)", "SetPanScale180", "100");
    EXPECT_EQ(other.MakeOnHttp<CBewardDevice>(CgiRecord(kCamBeward))->GetPanScale(), 100);
}

TEST_F(EvidenceTest, PositionQueryAndReports)
{
    // The answer's decimal point is read as such under a decimal-comma locale.
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    // The offset stands in the section of the Beward type, so the Evidence device has to report
    // its pan unchanged.
    h.SetTweak("Beward (BD)", "PanOffset", "20");
    auto evidence = h.MakeOnHttp<CEvidenceDevice>(CgiRecord(kCamEvidence));
    auto beward = h.MakeOnHttp<CBewardDevice>(CgiRecord(kCamBeward));
    evidence->RequestPosition(CPositionRequest{"E", "127.0.0.1", 1});
    beward->RequestPosition(CPositionRequest{"B", "127.0.0.1", 2});
    const std::vector<HttpCall> calls = h.http.Calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const HttpCall& call : calls) {
        EXPECT_EQ(call.url, "http://dome.example:8000/cgi-bin/com/ptz.cgi?query=position");
        EXPECT_EQ(call.kindMask, kKindEvidencePositionQuery);
        // The query differs from a command in that it names a reply kind and the camera, which the
        // answer needs to find its way back to the driver.
        EXPECT_EQ(call.replyKind, 7);
        EXPECT_EQ(call.replyLength, -1);
        EXPECT_EQ(call.deviceName, "Dome");
    }

    const std::string answer = "pan = 12.5\r\ntilt = 30\r\nzoom = 700\r\n";
    DeliverReply(*evidence, 3, answer);   // any kind
    DeliverReply(*beward, kEvidencePositionReply, answer);
    // The offset is taken off again: 30 - 20 = 10. The 5000 units lie past the end of the curve,
    // so the factor is held at 8 while the status still reports the raw 5000.
    DeliverReply(*beward, kEvidencePositionReply, "pan = 30\ntilt = -4\nzoom = 5000\n");   // beyond the curve
    const auto reports = h.reports.Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].request.tag, "E");
    // Evidence passes the camera's zoom units on as they are, so zoom and status are both 700.
    EXPECT_EQ(ReportText(reports[0]), "12.5 30 700 700");
    EXPECT_EQ(reports[1].request.tag, "B");
    // 12.5 - 20 is -7.5, which is brought back into the circle as 352.5.
    EXPECT_FLOAT_EQ(reports[1].pan, 352.5f);
    EXPECT_FLOAT_EQ(reports[1].tilt, 30.0f);
    EXPECT_FLOAT_EQ(reports[1].zoom, static_cast<float>(UnitsToFactorClamped(ZoomCurve::Beward, 700)));
    // Factor 1 stands for 0 units and factor 2 for 960 in the table of absolute positions, so 700
    // units have to lie between them. This check does not depend on the curve function used above.
    EXPECT_GT(reports[1].zoom, 1.0f);
    EXPECT_LT(reports[1].zoom, 2.0f);
    EXPECT_EQ(reports[1].status, 700);
    EXPECT_EQ(ReportText(reports[2]), "10 -4 8 5000");
    // The request stays for a later answer.
    EXPECT_EQ(beward->GetPositionRequest().tag, "B");
}

TEST(EvidenceReply, AnswerTable)
{
    // A key counts with its spaces, as in "pan = ", and needs a digit after the optional sign. Pan
    // is read as a decimal number, tilt and zoom as integers, so "9.9" gives 9. A missing or
    // unreadable value rejects the whole answer. The zoom of 4294967296 is 2 to the power of 32
    // and would wrap to 0 in 32 bits; 400 nines exceed the largest double.
    const struct {
        const char* name;
        std::string text;
        const char* read;   // "pan tilt zoom"; nullptr: nothing
    } cases[] = {
        {"lines", "pan = 12.5\r\ntilt = 30\r\nzoom = 700\r\n", "12.5 30 700"},
        {"any order", "zoom = 1\ntilt = -2\npan = -3.25\n", "-3.25 -2 1"},
        {"signs", "pan = +4\ntilt = +5\nzoom = -6\n", "4 5 -6"},
        {"trailing text", "pan = 7.5deg tilt = 8x zoom = 9.9", "7.5 8 9"},
        {"no spaces", "pan=1\ntilt=2\nzoom=3\n", nullptr},
        {"missing tilt", "pan = 1\nzoom = 3\n", nullptr},
        {"no digits", "pan = .5\ntilt = 2\nzoom = 3\n", nullptr},
        {"sign alone", "pan = 1\ntilt = -\nzoom = 3\n", nullptr},
        {"not a number", "pan = nan\ntilt = 2\nzoom = 3\n", nullptr},
        {"zoom beyond 32 bits", "pan = 1\ntilt = 2\nzoom = 4294967296\n", nullptr},
        {"pan beyond double", "pan = " + std::string(400, '9') + "\ntilt = 2\nzoom = 3\n", nullptr},
        {"number ends the answer", "tilt = 2\nzoom = 3\npan = 1", "1 2 3"},
        {"empty", "", nullptr},
    };
    for (const auto& c : cases) {
        const auto position = ParseEvidencePosition(c.text);
        if (c.read == nullptr) {
            EXPECT_FALSE(position.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(position.has_value()) << c.name;
        EXPECT_EQ(FormatDouble(position->pan) + " " + std::to_string(position->tilt) + " " +
                      std::to_string(position->zoom),
                  c.read)
            << c.name;
    }
}

// Each shorter piece arrives in a buffer of exactly its size (the address sanitizer
// catches any read beyond it).
TEST_F(EvidenceTest, AnswerPiecesAreReadOnlyAsFarAsTheyGo)
{
    auto device = h.MakeOnHttp<CBewardDevice>(CgiRecord(kCamBeward));
    device->RequestPosition(CPositionRequest{"T", "127.0.0.1", 9});
    // Tilt comes last, so every prefix that ends before its first digit lacks a value and gives no
    // report. The parser cannot tell that "tilt = 3" was cut short and takes it as complete, hence
    // two reports.
    const std::string answer = "zoom = 700\npan = 12.5\ntilt = 30";
    for (std::size_t n = 0; n <= answer.size(); ++n)
        DeliverReply(*device, kEvidencePositionReply, std::string_view(answer).substr(0, n));
    EXPECT_EQ(h.reports.Reports().size(), 2u);   // "tilt = 3" and "tilt = 30"
    // A null buffer has to be turned away before its stated length of 10 is used.
    device->OnReply(kEvidencePositionReply, nullptr, 10);
    EXPECT_EQ(h.reports.Reports().size(), 2u);
}

TEST_F(EvidenceTest, FactoryStatusAndForeignConnection)
{
    DriverTable table;
    RegisterAllDrivers(table);
    const struct {
        int type;
        std::function<bool(CCamDevice*)> is;
    } cases[] = {
        {kCamEvidence, [](CCamDevice* d) { return dynamic_cast<CEvidenceDevice*>(d) != nullptr; }},
        {kCamBeward, [](CCamDevice* d) { return dynamic_cast<CBewardDevice*>(d) != nullptr; }},
        {kCamBewardB, [](CCamDevice* d) { return dynamic_cast<CBewardBDevice*>(d) != nullptr; }},
    };
    for (const auto& c : cases) {
        const DriverTable::Entry entry = table.Find(c.type);
        ASSERT_NE(entry.maker, nullptr) << c.type;
        EXPECT_EQ(entry.transport, DriverTransport::Connection);
        std::unique_ptr<CCamDevice> made = entry.maker(CgiRecord(c.type), &h.http, h.Services());
        EXPECT_TRUE(c.is(made.get())) << c.type;
        // The status is set after the device was made, so the device must ask its connection at
        // the time of the call. It is set back to "Connected" afterwards because all rows share
        // this fake.
        h.http.SetStatus("Connection error: 401");
        EXPECT_EQ(made->GetStatusText(), "Connection error: 401");
        h.http.SetStatus("Connected");

        CCamConfig serial = CgiRecord(c.type);
        serial.connection = kConnRS485Comm;
        // The record and the connection are both of another kind than HTTP. The driver can still
        // be made, but it has no HTTP connection to use, so moves, stops and position requests
        // send nothing and the status reads "Not connected".
        std::unique_ptr<CCamDevice> misfit = entry.maker(serial, &h.connection, h.Services());
        misfit->PanRight(10);
        misfit->StopPanTilt();
        misfit->RequestPosition(CPositionRequest{"t", "127.0.0.1", 1});
        EXPECT_EQ(h.connection.Count(), 0u);
        EXPECT_EQ(misfit->GetStatusText(), "Not connected");
    }
}
