// The Panasonic WV driver: every request's URL and kind mask, speed scaling, the lens
// stops against the real queue, absolute and centre forms, the guarded position query on
// the manual clock, and the reading of the position answer.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/base/numbers.h"
#include "server/connections/httpconnection.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/panasonicwv/panasonicwvdevice.h"
#include "server/drivers/panasonicwv/panasonicwvreply.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"

namespace panasonicwvtest {

using Lines = std::vector<std::string>;

const char* const kBase = "http://wv.example:81/cgi-bin/";

// "<what follows cgi-bin/> /<mask>": the shared mask as a number, a private one as
// "p<n>", followed by "S" for a stop.
std::string MaskText(int kindMask)
{
    // The stop flag is taken off here, so a stop still matches its kind and is marked by the "S"
    // instead. A mask matching no private kind stays a number.
    const int mask = ReplacementMask(kindMask);
    std::string text = std::to_string(mask);
    for (int n = 0; n < 22; ++n)
        if (mask == KindPrivate(n))
            text = "p" + std::to_string(n);
    return text + (IsStopKind(kindMask) ? "S" : "");
}

// Keeps what follows the nine characters of "/cgi-bin/", so a pan stop reads "directctrl?rpan=0
// /1S". A URL without that folder is kept whole and shows up in the failed comparison.
std::string Describe(const std::string& url, int kindMask)
{
    const std::size_t at = url.find("/cgi-bin/");
    return (at == std::string::npos ? url : url.substr(at + 9)) + " /" + MaskText(kindMask);
}

// Lists each call in order with no replacement applied; the centring test relies on seeing three
// requests of one kind.
Lines Described(const FakeHttpConnection& http)
{
    Lines out;
    for (const HttpCall& call : http.Calls())
        out.push_back(Describe(call.url, call.kindMask));
    return out;
}

// Lists what still waits in the real queue, after newer requests have replaced older ones of the
// same kind.
Lines Described(const std::vector<CHTTPRequest>& queue)
{
    Lines out;
    for (const CHTTPRequest& request : queue)
        out.push_back(Describe(request.url, request.kindMask));
    return out;
}

CCamConfig WVRecord()
{
    CCamConfig record = DriverHarness::Record(kCamPanasonicWV, kConnIPCamera);
    record.name = "Yard";
    record.addrINet = "wv.example:81";
    record.iNetUser = "admin";
    record.iNetPass = "pa55";
    return record;
}

// h must stay declared before wv: the device is built from it during member initialization and, as
// members are destroyed in reverse order, goes away before the harness.
class PanasonicWVTest : public ::testing::Test {
protected:
    DriverHarness h;
    std::unique_ptr<CPanasonicWVDevice> wv = h.MakeOnHttp<CPanasonicWVDevice>(WVRecord());
};

}   // namespace panasonicwvtest

using namespace panasonicwvtest;

// Each operation runs alone on a fresh driver and its complete list of requests is compared, so an
// extra, missing or reordered request fails too.
TEST_F(PanasonicWVTest, EveryOperationSendsItsUrlWithItsMask)
{
    // This locale writes a decimal comma, which must not reach a URL. If it did not take effect
    // the test would prove nothing, hence the check.
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    struct Case {
        const char* name;
        std::function<void(CPanasonicWVDevice&)> call;
        Lines sent;
    };
    // Speeds are percentages of 255 with the fraction dropped: 50 gives 127.5, sent as 127. Left
    // and up are negative. ZoomIn at 10 and ZoomOut at 90 send the same magnitude, 3. Each lens
    // stop goes out twice, in the shared lens group 4 and under a private kind;
    // ALensStopIsNeverLostToALaterLensMove shows why.
    const Case cases[] = {
        {"PanLeft(100)", [](CPanasonicWVDevice& d) { d.PanLeft(100); }, {"directctrl?rpan=-255 /1"}},
        {"PanRight(50)", [](CPanasonicWVDevice& d) { d.PanRight(50); }, {"directctrl?rpan=127 /1"}},
        {"StopPan", [](CPanasonicWVDevice& d) { d.StopPan(); }, {"directctrl?rpan=0 /1S"}},
        {"TiltUp(50)", [](CPanasonicWVDevice& d) { d.TiltUp(50); }, {"directctrl?rtilt=-127 /2"}},
        {"TiltDown(30)", [](CPanasonicWVDevice& d) { d.TiltDown(30); }, {"directctrl?rtilt=76 /2"}},
        {"StopTilt", [](CPanasonicWVDevice& d) { d.StopTilt(); }, {"directctrl?rtilt=0 /2S"}},
        {"StopPanTilt", [](CPanasonicWVDevice& d) { d.StopPanTilt(); },
         {"directctrl?rpan=0 /1S", "directctrl?rtilt=0 /2S"}},
        {"ZoomIn", [](CPanasonicWVDevice& d) { d.ZoomIn(10); }, {"directctrl?rzoom=3 /4"}},
        {"ZoomOut", [](CPanasonicWVDevice& d) { d.ZoomOut(90); }, {"directctrl?rzoom=-3 /4"}},
        {"StopZoom", [](CPanasonicWVDevice& d) { d.StopZoom(); },
         {"directctrl?rzoom=0 /4S", "directctrl?rzoom=0 /p0S"}},
        {"FocusFar", [](CPanasonicWVDevice& d) { d.FocusFar(10); }, {"directctrl?focus=1 /4"}},
        {"FocusNear", [](CPanasonicWVDevice& d) { d.FocusNear(10); }, {"directctrl?focus=-1 /4"}},
        {"StopFocus", [](CPanasonicWVDevice& d) { d.StopFocus(); },
         {"directctrl?rfocus=0 /4S", "directctrl?rfocus=0 /p1S"}},
        {"IrisOpen", [](CPanasonicWVDevice& d) { d.IrisOpen(10); }, {"camctrl?iris=1 /4"}},
        {"IrisClose", [](CPanasonicWVDevice& d) { d.IrisClose(10); }, {"camctrl?iris=-1 /4"}},
        {"StopIris", [](CPanasonicWVDevice& d) { d.StopIris(); }, {"camctrl?iris=0 /4S", "camctrl?iris=0 /p2S"}},
        {"SetPreset(3)", [](CPanasonicWVDevice& d) { d.SetPreset(3); }, {"camposiset?presetset=3 /0"}},
        {"GotoPreset(7)", [](CPanasonicWVDevice& d) { d.GotoPreset(7); }, {"camctrl?preset=7 /p3"}},
        {"StartAutoPan", [](CPanasonicWVDevice& d) { d.StartAutoPan(5); }, {"camctrl?atmode=atpan&atpan=on /p4"}},
        {"StartScan", [](CPanasonicWVDevice& d) { d.StartScan(5); }, {"camctrl?atmode=seq&atpan=on /p4"}},
        {"StopAutoPan", [](CPanasonicWVDevice& d) { d.StopAutoPan(); }, {"camctrl?atpan=off /p4"}},
        {"StopScan", [](CPanasonicWVDevice& d) { d.StopScan(); }, {"camctrl?atpan=off /p4"}},
        {"SetAbsolutePosition", [](CPanasonicWVDevice& d) { d.SetAbsolutePosition(123.45f, 10.07f, 2.5f); },
         {"absctrl?pan=1234&tilt=100&zoom=25 /p5"}},
        {"CenterOnPoint", [](CPanasonicWVDevice& d) { d.CenterOnPoint(50, 50); },
         {"camctrl?center_x=320&center_y=240&resolution=640 /p6"}},
    };
    for (const Case& c : cases) {
        h.http.Clear();
        wv = h.MakeOnHttp<CPanasonicWVDevice>(WVRecord());
        c.call(*wv);
        EXPECT_EQ(Described(h.http), c.sent) << c.name;
        for (const HttpCall& call : h.http.Calls()) {
            EXPECT_EQ(call.url.rfind(kBase, 0), 0u) << c.name << ": " << call.url;
            // These operations ask for no answer, so reply kind, length and device name stay
            // unset; the position query sets all three.
            EXPECT_EQ(call.replyKind, 0) << c.name;
            EXPECT_EQ(call.replyLength, 0) << c.name;
            EXPECT_EQ(call.deviceName, "") << c.name;
            EXPECT_EQ(call.url.find("pa55"), std::string::npos) << c.name;
        }
    }
}

// The speed is bounded to 0..100, then scaled by 255 / 100: 99 gives 252.45, sent as 252. Without
// the lower bound -40 would turn a right movement into a left one, and without the upper one
// INT_MAX * 255 would overflow an int.
TEST_F(PanasonicWVTest, SpeedsScaleWithTruncationAndNeverReverse)
{
    const struct {
        int speed;
        const char* right;
        const char* up;
    } cases[] = {
        {0, "rpan=0", "rtilt=0"},       {1, "rpan=2", "rtilt=-2"},       {3, "rpan=7", "rtilt=-7"},
        {99, "rpan=252", "rtilt=-252"}, {100, "rpan=255", "rtilt=-255"}, {250, "rpan=255", "rtilt=-255"},
        {-40, "rpan=0", "rtilt=0"},     {INT_MIN, "rpan=0", "rtilt=0"},  {INT_MAX, "rpan=255", "rtilt=-255"},
    };
    for (const auto& c : cases) {
        h.http.Clear();
        wv->PanRight(c.speed);
        wv->TiltUp(c.speed);
        EXPECT_EQ(Described(h.http),
                  (Lines{"directctrl?" + std::string(c.right) + " /1", "directctrl?" + std::string(c.up) + " /2"}))
            << c.speed;
    }
}

// Angles and zoom go out in tenths, cut toward zero: 359.99 becomes 3599, not 3600. A zoom of 0 or
// NaN only drops the zoom part, while a pan or tilt that is not finite cancels the whole move. A
// huge zoom is capped at 100000000.
TEST_F(PanasonicWVTest, AbsolutePositionAndCentringTable)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float pan, tilt, zoom;
        const char* sent;   // nullptr: nothing
    } cases[] = {
        {123.45f, 10.07f, 2.5f, "absctrl?pan=1234&tilt=100&zoom=25"},
        {123.45f, 10.07f, 0, "absctrl?pan=1234&tilt=100"},
        {359.99f, 90, 1, "absctrl?pan=3599&tilt=900&zoom=10"},
        {0, 0, nan, "absctrl?pan=0&tilt=0"},
        {0, 0, 1e30f, "absctrl?pan=0&tilt=0&zoom=100000000"},
        {-0.05f, 0, 0, "absctrl?pan=0&tilt=0"},   // toward zero
        {nan, 0, 1, nullptr},
        {0, inf, 1, nullptr},
    };
    for (const auto& c : cases) {
        h.http.Clear();
        wv->SetAbsolutePosition(c.pan, c.tilt, c.zoom);
        if (c.sent == nullptr)
            EXPECT_EQ(h.http.Count(), 0u) << c.pan << "," << c.tilt;
        else
            EXPECT_EQ(Described(h.http), (Lines{std::string(c.sent) + " /p5"})) << c.pan << "," << c.tilt;
    }

    // Centring takes percentages of a 640 by 480 picture: 33 gives 211.2 and 158.4, sent as 211
    // and 158. Percentages beyond 0..100 are not refused; the results are held to the int range
    // instead of wrapping.
    h.http.Clear();
    wv->CenterOnPoint(0, 100);
    wv->CenterOnPoint(33, 33);
    wv->CenterOnPoint(INT_MAX, INT_MIN);
    EXPECT_EQ(Described(h.http), (Lines{"camctrl?center_x=0&center_y=480&resolution=640 /p6",
                                        "camctrl?center_x=211&center_y=158&resolution=640 /p6",
                                        "camctrl?center_x=2147483647&center_y=-2147483648&resolution=640 /p6"}));
}

// Preset 0 is valid, and its request shows that the negative calls before it were refused rather
// than the connection being silent.
TEST_F(PanasonicWVTest, NegativePresetsSendNothing)
{
    wv->GotoPreset(-1);
    wv->SetPreset(-5);
    wv->GotoPreset(0);
    EXPECT_EQ(Described(h.http), (Lines{"camctrl?preset=0 /p3"}));
}

// The real queue: a lens stop survives any later lens move.
TEST_F(PanasonicWVTest, ALensStopIsNeverLostToALaterLensMove)
{
    CHTTPConnection queue("wv.example:81", "admin", "pa55");   // never started
    wv = h.MakeWith<CPanasonicWVDevice>(WVRecord(), &queue);
    wv->ZoomIn(50);
    wv->StopZoom();    // replaces the waiting ZoomIn
    wv->FocusFar(50);  // replaces the first zoom stop, never the second
    // The stop in group 4 replaces the waiting FocusFar; the one under p1 is out of reach of group
    // 4.
    wv->StopFocus();
    wv->IrisOpen(50);
    wv->StopIris();
    // Replaces the iris stop in group 4. The three private stops stay ahead of it, so the newest
    // movement goes out last.
    wv->FocusNear(50);
    EXPECT_EQ(Described(queue.PeekQueue()), (Lines{"directctrl?rzoom=0 /p0S", "directctrl?rfocus=0 /p1S",
                                                   "camctrl?iris=0 /p2S", "directctrl?focus=-1 /4"}));
}

TEST_F(PanasonicWVTest, RepeatedRequestsKeepOneCopyWaitingAndPresetStoresAllGoOut)
{
    CHTTPConnection queue("wv.example:81", "", "");
    wv = h.MakeWith<CPanasonicWVDevice>(WVRecord(), &queue);
    // Different values in each round show which copy survived: 1 and 2 percent give center_x 6 and
    // 12, as 6.4 and 12.8 lose their fraction.
    for (int i = 0; i < 3; ++i) {
        wv->SetAbsolutePosition(static_cast<float>(i), 0, 0);
        wv->CenterOnPoint(i, i);
        wv->GotoPreset(i);
        // The store has mask 0, so it neither replaces nor is replaced; each round therefore
        // leaves its six requests in the queue, 18 in all.
        wv->SetPreset(i);
        wv->StopZoom();
    }
    // Start and stop share kind p4 and no store lies between them, so just the stop is left.
    wv->StartAutoPan(1);
    wv->StopAutoPan();
    // Each store shields what waits before it; after the last one, the newer copies
    // replace the waiting ones.
    EXPECT_EQ(Described(queue.PeekQueue()), (Lines{
                                                "absctrl?pan=0&tilt=0 /p5",
                                                "camctrl?center_x=0&center_y=0&resolution=640 /p6",
                                                "camctrl?preset=0 /p3",
                                                "camposiset?presetset=0 /0",
                                                "directctrl?rzoom=0 /4S",
                                                "directctrl?rzoom=0 /p0S",
                                                "absctrl?pan=10&tilt=0 /p5",
                                                "camctrl?center_x=6&center_y=4&resolution=640 /p6",
                                                "camctrl?preset=1 /p3",
                                                "camposiset?presetset=1 /0",
                                                "directctrl?rzoom=0 /4S",
                                                "directctrl?rzoom=0 /p0S",
                                                "absctrl?pan=20&tilt=0 /p5",
                                                "camctrl?center_x=12&center_y=9&resolution=640 /p6",
                                                "camctrl?preset=2 /p3",
                                                "camposiset?presetset=2 /0",
                                                "directctrl?rzoom=0 /4S",
                                                "directctrl?rzoom=0 /p0S",
                                                "camctrl?atpan=off /p4",
                                            }));
}

// One query may be outstanding at a time; it is released by a readable answer, or by OnTick once
// five seconds have passed since it was sent.
TEST_F(PanasonicWVTest, PositionQueryIsGuardedForFiveSeconds)
{
    const std::regex query(R"(http://wv\.example:81/cgi-bin/absget\?page=\d+)");
    wv->RequestPosition(CPositionRequest{"A", "127.0.0.1", 1});
    ASSERT_EQ(h.http.Count(), 1u);
    const HttpCall call = h.http.Calls()[0];
    EXPECT_TRUE(std::regex_match(call.url, query)) << call.url;
    EXPECT_EQ(call.kindMask, kKindPanasonicWVPositionQuery);
    EXPECT_EQ(call.replyKind, 12);
    EXPECT_EQ(call.replyLength, -1);
    EXPECT_EQ(call.deviceName, "Yard");
    EXPECT_TRUE(wv->IsQueryPending());

    h.clock.Advance(1000);
    wv->OnTick();
    // Request A gets no report of its own: an answer to the query already sent would be reported
    // for B.
    wv->RequestPosition(CPositionRequest{"B", "127.0.0.1", 2});   // only replaces the request
    EXPECT_EQ(h.http.Count(), 1u);
    EXPECT_EQ(wv->GetPositionRequest().tag, "B");

    // 1000 + 3999 ms is one short of the limit, and the next millisecond reaches it. B, made at 1
    // s, did not restart the count, or the query would be held until 6 s.
    h.clock.Advance(3999);   // 4.999 s
    wv->OnTick();
    EXPECT_TRUE(wv->IsQueryPending());
    h.clock.Advance(1);      // 5 s
    wv->OnTick();
    EXPECT_FALSE(wv->IsQueryPending());
    h.clock.Advance(1000);   // 6 s after the first
    wv->RequestPosition(CPositionRequest{"C", "127.0.0.1", 3});
    EXPECT_EQ(h.http.Count(), 2u);
}

// With the clock set back, the elapsed time is negative and the five second limit would be reached
// only after the clock had caught up again; the tick therefore releases the query at once.
TEST_F(PanasonicWVTest, AClockThatGoesBackReleasesTheQuery)
{
    h.clock.Advance(10000);
    wv->RequestPosition(CPositionRequest{"A", "127.0.0.1", 1});
    h.clock.Set(9000);
    wv->OnTick();
    EXPECT_FALSE(wv->IsQueryPending());
}

TEST_F(PanasonicWVTest, AReadAnswerReportsAndReleasesTheQuery)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    wv->RequestPosition(CPositionRequest{"A", "127.0.0.1", 1});
    wv->RequestPosition(CPositionRequest{"B", "127.0.0.1", 2});
    DeliverReply(*wv, kPanasonicWVPositionReply, "<html>PAN=1800&TILT=450&ZOOM=30</html>");
    ASSERT_EQ(h.reports.Reports().size(), 1u);
    const auto r = h.reports.Reports()[0];
    // Two requests shared one query, and the single report carries the later of them.
    EXPECT_EQ(r.request, (CPositionRequest{"B", "127.0.0.1", 2}));
    EXPECT_FLOAT_EQ(r.pan, 180.0f);
    EXPECT_FLOAT_EQ(r.tilt, 45.0f);
    EXPECT_FLOAT_EQ(r.zoom, 3.0f);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(wv->IsQueryPending());
    // No time has passed, so it is the answer and not the timeout that lets this second query out.
    wv->RequestPosition(CPositionRequest{"C", "127.0.0.1", 3});
    EXPECT_EQ(h.http.Count(), 2u);

    // Another kind, or an answer without a key, leaves the query outstanding.
    DeliverReply(*wv, 7, "<html>PAN=1800&TILT=450&ZOOM=30</html>");
    DeliverReply(*wv, kPanasonicWVPositionReply, "<html>PAN=1800&TILT=450&zoom=30</html>");
    EXPECT_EQ(h.reports.Reports().size(), 1u);
    EXPECT_TRUE(wv->IsQueryPending());
}

// Padding dots bring short rows to the 35 byte minimum, so that a refusal comes from the fault
// named in the row and not from the length. The 34 and 35 byte rows are 19 characters plus 15 or
// 16 dots. The zero byte row passes its length, because a std::string built from a bare literal
// ends at the first zero.
TEST(PanasonicWVReply, AnswerTable)
{
    const struct {
        const char* name;
        std::string text;
        const char* read;   // "pan tilt zoom"; nullptr: nothing
    } cases[] = {
        {"plain", "<html>PAN=1800&TILT=450&ZOOM=30</html>", "180 45 3"},
        {"tenths kept", "<html>PAN=1805&TILT=-7&ZOOM=15 ....</html>", "180.5 -0.7 1.5"},
        {"any order", "ZOOM=10\r\nTILT=20\r\nPAN=30\r\n..................", "3 2 1"},
        {"plus sign", "PAN=+10 TILT=+20 ZOOM=+30 .................", "1 2 3"},
        {"34 bytes", std::string("PAN=1 TILT=2 ZOOM=3") + std::string(15, '.'), nullptr},
        {"35 bytes", std::string("PAN=1 TILT=2 ZOOM=3") + std::string(16, '.'), "0.1 0.2 0.3"},
        {"lower-case key", "<html>pan=1800&TILT=450&ZOOM=30</html>", nullptr},
        {"missing zoom", "<html>PAN=1800&TILT=450&ZOOX=30</html>", nullptr},
        {"no digits", "<html>PAN=&TILT=450&ZOOM=30.........</html>", nullptr},
        {"sign alone", "<html>PAN=-&TILT=450&ZOOM=30.........</html>", nullptr},
        {"beyond 32 bits", "<html>PAN=99999999999&TILT=450&ZOOM=30</html>", nullptr},
        {"digits end the buffer", "..............................PAN=1 TILT=2 ZOOM=3", "0.1 0.2 0.3"},
        {"zero byte", std::string("PAN=10\0TILT=20 ZOOM=30 ..............", 38), "1 2 3"},
    };
    for (const auto& c : cases) {
        const auto position = ParsePanasonicWVPosition(c.text);
        if (c.read == nullptr) {
            EXPECT_FALSE(position.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(position.has_value()) << c.name;
        EXPECT_EQ(FormatDouble(position->pan) + " " + FormatDouble(position->tilt) + " " +
                      FormatDouble(position->zoom),
                  c.read)
            << c.name;
    }
}

// Each shorter piece arrives in a buffer of exactly its size (the address sanitizer
// catches any read beyond it); only the whole answer reports.
TEST_F(PanasonicWVTest, AnswerPiecesAreReadOnlyAsFarAsTheyGo)
{
    const std::string answer = "<html>xxx PAN=1800&TILT=450&ZOOM=30";   // 35 bytes
    // The bound is inclusive so that the last round delivers the whole answer. At 34 bytes the
    // text ends in "ZOOM=3", which would read as a zoom of 0.3; the minimum length is what holds
    // it back.
    for (std::size_t n = 0; n <= answer.size(); ++n) {
        wv->RequestPosition(CPositionRequest{"T", "127.0.0.1", 9});
        DeliverReply(*wv, kPanasonicWVPositionReply, std::string_view(answer).substr(0, n));
    }
    EXPECT_EQ(h.reports.Reports().size(), 1u);
    // A null buffer and a negative length must both be turned away before a view is made of them:
    // -1 taken as an unsigned size would reach far beyond the answer.
    wv->OnReply(kPanasonicWVPositionReply, nullptr, 50);
    wv->OnReply(kPanasonicWVPositionReply, reinterpret_cast<const BYTE*>(answer.data()), -1);
    EXPECT_EQ(h.reports.Reports().size(), 1u);
}

TEST_F(PanasonicWVTest, StatusFactoryAndForeignConnection)
{
    h.http.SetStatus("Connection error: 401");
    EXPECT_EQ(wv->GetStatusText(), "Connection error: 401");

    DriverTable table;
    RegisterAllDrivers(table);
    const DriverTable::Entry entry = table.Find(kCamPanasonicWV);
    ASSERT_NE(entry.maker, nullptr);
    EXPECT_EQ(entry.transport, DriverTransport::Connection);
    std::unique_ptr<CCamDevice> made = entry.maker(WVRecord(), &h.http, h.Services());
    EXPECT_NE(dynamic_cast<CPanasonicWVDevice*>(made.get()), nullptr);

    CCamConfig serial = WVRecord();
    serial.connection = kConnRS485Comm;
    // A record set to RS-485 gives this HTTP driver a connection it cannot use. It then behaves as
    // if it had none: no request goes out and the status text is its own.
    auto misfit = h.Make<CPanasonicWVDevice>(serial);
    misfit->PanRight(10);
    misfit->RequestPosition(CPositionRequest{"t", "127.0.0.1", 1});
    EXPECT_EQ(h.connection.Count(), 0u);
    EXPECT_EQ(misfit->GetStatusText(), "Not connected");
}
