// The RVI driver: the action table with speed steps and masks, absolute positions with
// the pan offset and the clamped zoom, the status answer under both key spellings,
// short, malformed and partial answers, pattern recording, and the address check.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/connections/httpconnection.h"
#include "server/drivers/rvi/rvidevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/zoom/zoomcurves.h"
#include "testsupport/scopedenv.h"

namespace rvitest {

using Lines = std::vector<std::string>;

// Gives a mask a short text for the expected lines: "store" for either kind of store, "p<n>" for
// private mask n, the plain number otherwise, and a final "S" for a stop. The stop mask of pan,
// KindPrivate(10) | kKindStop, reads "p10S".
std::string RviMaskText(int kindMask)
{
    // Both store kinds read the same here, so these tests do not tell kKindStore from
    // kKindRecordedStore.
    if (IsStoreKind(kindMask))
        return "store";
    const int mask = ReplacementMask(kindMask);
    std::string text = std::to_string(mask);
    // The search must reach the highest private mask the driver uses, now 17. A mask beyond the
    // limit would show as a bare number and fail the comparison.
    for (int n = 0; n < 22; ++n)
        if (mask == KindPrivate(n))
            text = "p" + std::to_string(n);
    return text + (IsStopKind(kindMask) ? "S" : "");
}

// The URL after "http://rvi.example/cgi-bin/ptz.cgi?", and " /<mask>".
std::string RviDescribe(const std::string& url, int kindMask)
{
    const std::string prefix = "http://rvi.example/cgi-bin/ptz.cgi?";
    // rfind with position 0 tests only the start of the URL. A URL with another host or path is
    // kept whole behind a "?", so it matches no expected line and the failure shows it.
    const std::string rest = url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : "?" + url;
    return rest + " /" + RviMaskText(kindMask);
}

// The name "Rvi" is also the key under which the tests set PanOffset, and the device name expected
// in the status query. The address must agree with the prefix in RviDescribe.
CCamConfig RviRecord()
{
    CCamConfig record = DriverHarness::Record(kCamRVI, kConnIPCamera);
    record.name = "Rvi";
    record.addrINet = "rvi.example";
    return record;
}

// GoogleTest builds a new fixture for each test, so recorded calls, tweaks and reports do not
// carry over from one test to another.
class RVITest : public ::testing::Test {
protected:
    DriverHarness h;
    std::unique_ptr<CRVIDevice> Make() { return h.MakeOnHttp<CRVIDevice>(RviRecord()); }

    // Runs one command and returns the requests it caused, in order. Earlier calls are cleared
    // first, so an empty result means that this command sent nothing. The device lock is held
    // during the call, as the driver expects of its callers.
    Lines Run(CRVIDevice& d, const std::function<void(CRVIDevice&)>& call)
    {
        h.http.Clear();
        ScopedLock hold(d.DeviceLock());
        call(d);
        Lines out;
        for (const HttpCall& c : h.http.Calls())
            out.push_back(RviDescribe(c.url, c.kindMask));
        return out;
    }
};

// Builds the expected query with channel and arg3 fixed at 0, as SendAction sends them. The order
// of the parameters matters, because whole strings are compared.
std::string Act(const char* action, const char* code, int a1, int a2)
{
    return std::string("action=") + action + "&channel=0&code=" + code + "&arg1=" + std::to_string(a1) +
           "&arg2=" + std::to_string(a2) + "&arg3=0";
}

}   // namespace rvitest

using namespace rvitest;

// Runs the commands one by one and compares the whole query and the mask of each. Speeds 14 and 15
// lie on either side of the change from step 1 to step 2, and 1000 shows that a speed beyond 100
// stays at step 8.
TEST_F(RVITest, ActionTable)
{
    auto d = Make();
    using Call = std::function<void(CRVIDevice&)>;
    // In the diagonal rows arg1 is the tilt step: (-100, -15) gives 2 for the tilt and 8 for the
    // pan. The last row would overflow an int in the multiplication by 200 if the point were not
    // clamped first.
    const std::pair<Call, Lines> rows[] = {
        {[](CRVIDevice& x) { x.PanLeft(50); }, {Act("start", "Left", 0, 4) + " /1"}},
        {[](CRVIDevice& x) { x.PanRight(0); }, {Act("start", "Right", 0, 1) + " /1"}},
        {[](CRVIDevice& x) { x.PanRight(100); }, {Act("start", "Right", 0, 8) + " /1"}},
        {[](CRVIDevice& x) { x.PanRight(1000); }, {Act("start", "Right", 0, 8) + " /1"}},
        {[](CRVIDevice& x) { x.TiltUp(14); }, {Act("start", "Up", 0, 1) + " /2"}},
        {[](CRVIDevice& x) { x.TiltDown(15); }, {Act("start", "Down", 0, 2) + " /2"}},
        {[](CRVIDevice& x) { x.MoveDiagonal(-100, -15); }, {Act("start", "LeftUp", 2, 8) + " /3"}},
        {[](CRVIDevice& x) { x.MoveDiagonal(-30, 0); }, {Act("start", "LeftDown", 1, 3) + " /3"}},
        {[](CRVIDevice& x) { x.MoveDiagonal(0, -50); }, {Act("start", "RightUp", 4, 1) + " /3"}},
        {[](CRVIDevice& x) { x.MoveDiagonal(70, 70); }, {Act("start", "RightDown", 5, 5) + " /3"}},
        {[](CRVIDevice& x) { x.StopPan(); }, {Act("stop", "Left", 0, 0) + " /p10S"}},
        {[](CRVIDevice& x) { x.StopTilt(); }, {Act("stop", "Up", 0, 0) + " /p11S"}},
        {[](CRVIDevice& x) { x.StopPanTilt(); }, {Act("stop", "Up", 0, 0) + " /p11S"}},
        {[](CRVIDevice& x) { x.ZoomIn(5); }, {Act("start", "ZoomTele", 0, 1) + " /4"}},
        {[](CRVIDevice& x) { x.ZoomOut(5); }, {Act("start", "ZoomWide", 0, 1) + " /4"}},
        {[](CRVIDevice& x) { x.StopZoom(); }, {Act("stop", "ZoomWide", 0, 0) + " /p12S"}},
        {[](CRVIDevice& x) { x.FocusFar(5); }, {Act("start", "FocusFar", 0, 1) + " /p0"}},
        {[](CRVIDevice& x) { x.FocusNear(5); }, {Act("start", "FocusNear", 0, 1) + " /p0"}},
        {[](CRVIDevice& x) { x.StopFocus(); }, {Act("stop", "FocusFar", 0, 0) + " /p13S"}},
        {[](CRVIDevice& x) { x.IrisOpen(5); }, {Act("start", "IrisLarge", 0, 1) + " /p1"}},
        {[](CRVIDevice& x) { x.IrisClose(5); }, {Act("start", "IrisSmall", 0, 1) + " /p1"}},
        {[](CRVIDevice& x) { x.StopIris(); }, {Act("stop", "IrisLarge", 0, 0) + " /p14S"}},
        {[](CRVIDevice& x) { x.GotoPreset(4); }, {Act("start", "GotoPreset", 0, 5) + " /p2"}},
        {[](CRVIDevice& x) { x.SetPreset(4); }, {Act("start", "SetPreset", 0, 5) + " /store"}},
        {[](CRVIDevice& x) { x.MenuOn(); }, {Act("start", "Menu", 0, 0) + " /p3"}},
        {[](CRVIDevice& x) { x.MenuOff(); }, {Act("stop", "Menu", 0, 0) + " /p3"}},
        {[](CRVIDevice& x) { x.MenuUp(); }, {Act("start", "MenuUp", 0, 0) + " /0"}},
        {[](CRVIDevice& x) { x.MenuDown(); }, {Act("start", "MenuDown", 0, 0) + " /0"}},
        {[](CRVIDevice& x) { x.MenuLeft(); }, {Act("start", "MenuLeft", 0, 0) + " /0"}},
        {[](CRVIDevice& x) { x.MenuRight(); }, {Act("start", "MenuRight", 0, 0) + " /0"}},
        {[](CRVIDevice& x) { x.MenuEnter(); }, {Act("start", "Enter", 0, 0) + " /0"}},
        {[](CRVIDevice& x) { x.StartAutoPan(3); }, {Act("start", "AutoPanOn", 0, 0) + " /p4"}},
        {[](CRVIDevice& x) { x.StartScan(3); }, {Act("start", "AutoScanOn", 0, 0) + " /p5"}},
        {[](CRVIDevice& x) { x.RunPattern(2); }, {Act("start", "StartPattern", 3, 0) + " /p6"}},
        {[](CRVIDevice& x) { x.CenterOnPoint(0, 100); }, {Act("start", "Position", -10000, 10000) + " /p7"}},
        {[](CRVIDevice& x) { x.CenterOnPoint(50, 75); }, {Act("start", "Position", 0, 5000) + " /p7"}},
        {[](CRVIDevice& x) { x.CenterOnPoint(-2000000000, 2000000000); },
         {Act("start", "Position", -10000, 10000) + " /p7"}},
    };
    // One device serves all rows, so a row must not depend on state left behind by another.
    for (const auto& [call, expected] : rows)
        EXPECT_EQ(Run(*d, call), expected);
    // The order counts as well, since the lists are compared element by element. The three masks
    // differ, so none of these requests can stand in for another.
    const Lines stops = {Act("start", "AutoPanOff", 0, 0) + " /p15", Act("start", "AutoScanOff", 0, 0) + " /p16",
                         Act("start", "StopPattern", 0, 0) + " /p17"};
    EXPECT_EQ(Run(*d, [](CRVIDevice& x) { x.StopScan(); }), stops);
    EXPECT_EQ(Run(*d, [](CRVIDevice& x) { x.StopAutoPan(); }), stops);
    EXPECT_EQ(Run(*d, [](CRVIDevice& x) { x.StopPattern(1); }), stops);
}

// The begin and end of a recording are stores: an end queued right after its begin
// leaves both waiting, in order.
TEST_F(RVITest, PatternRecording)
{
    auto d = Make();
    // No recording is open on a new device, so the end has no pattern to name.
    EXPECT_TRUE(Run(*d, [](CRVIDevice& x) { x.EndPatternRecord(); }).empty());
    EXPECT_EQ(Run(*d, [](CRVIDevice& x) { x.BeginPatternRecord(2); }),
              Lines{Act("start", "SetPatternBegin", 3, 0) + " /store"});
    // What is added between begin and end causes no request, and it must leave the remembered
    // pattern number alone.
    EXPECT_TRUE(Run(*d, [](CRVIDevice& x) {
                    x.AddPatternPreset(1);
                    x.SetPatternStep(1, 2, 3);
                }).empty());
    // The end takes no argument; its 3 comes from the 2 given to BeginPatternRecord.
    EXPECT_EQ(Run(*d, [](CRVIDevice& x) { x.EndPatternRecord(); }),
              Lines{Act("start", "SetPatternEnd", 3, 0) + " /store"});
    // The first end has reset the number to -1.
    EXPECT_TRUE(Run(*d, [](CRVIDevice& x) { x.EndPatternRecord(); }).empty());
}

// In the real HTTP queue (never started) an end queued behind its begin replaces nothing,
// and neither does the running of a pattern.
TEST_F(RVITest, PatternRecordingBeginAndEndBothWait)
{
    // Declared before the device, so it is destroyed after it: the driver uses the connection but
    // does not own it.
    CHTTPConnection queue("rvi.example", "", "");
    auto d = h.MakeWith<CRVIDevice>(RviRecord(), &queue);
    {
        ScopedLock hold(d->DeviceLock());
        d->BeginPatternRecord(2);
        d->EndPatternRecord();
        d->RunPattern(2);
    }
    Lines waiting;
    for (const CHTTPRequest& r : queue.PeekQueue())
        waiting.push_back(RviDescribe(r.url, r.kindMask));
    // The begin and the end carry the same kind of mask, so only the rule that stores are never
    // merged keeps both in the queue.
    EXPECT_EQ(waiting, (Lines{Act("start", "SetPatternBegin", 3, 0) + " /store",
                              Act("start", "SetPatternEnd", 3, 0) + " /store",
                              Act("start", "StartPattern", 3, 0) + " /p6"}));
}

// Checks the path from client values to the PositionABS request: offset, wrap, zoom clamp and
// number format.
TEST_F(RVITest, AbsolutePositionWrapsPanAndClampsZoom)
{
    // German writes a decimal comma, so formatting that followed the locale would send "10,00"
    // where "10.00" is expected.
    ScopedLocale german("de_DE.UTF-8");
    h.SetTweak("Rvi", "PanOffset", "20");
    auto d = Make();
    ASSERT_EQ(d->GetPanOffset(), 20);
    // Expected units come from the same curve function as the driver's. The test therefore covers
    // the clamping, truncation and format around the curve, not the shape of the curve itself.
    const auto units = [](double f) {
        return std::to_string(static_cast<int>(FactorToUnitsClamped(ZoomCurve::Rvi, f))) + ".00";
    };
    struct Row {
        float pan, tilt, zoom;
        std::string expected;
    };
    // With the offset of 20 the pans become 370, -10, 360, -360 and 1080, and go out as 10, 350,
    // 360, 0 and 360. Exactly 360 is kept, and a multiple above it ends at 360, while a negative
    // one ends at 0.
    const Row rows[] = {
        {350, 10, 1, "arg1=10.00&arg2=10.00&arg3=" + units(1)},
        {-30, -5.5f, 4, "arg1=350.00&arg2=-5.50&arg3=" + units(4)},
        {340, 0, 16, "arg1=360.00&arg2=0.00&arg3=" + units(16)},
        {-380, 0, 2, "arg1=0.00&arg2=0.00&arg3=" + units(2)},
        {1060, 0, 2, "arg1=360.00&arg2=0.00&arg3=" + units(2)},
        // Beyond the camera's range the zoom is clamped to 1..16 before the curve.
        {0, 0, 0.5f, "arg1=20.00&arg2=0.00&arg3=" + units(1)},
        {0, 0, 40, "arg1=20.00&arg2=0.00&arg3=" + units(16)},
    };
    for (const Row& row : rows) {
        const Lines got = Run(*d, [&](CRVIDevice& x) { x.SetAbsolutePosition(row.pan, row.tilt, row.zoom); });
        EXPECT_EQ(got, Lines{"action=start&channel=0&code=PositionABS&" + row.expected + " /p8"}) << row.pan;
    }
    // These two lines anchor the rows above: factor 1 is unit 1 and factor 16 is more, so the
    // lower and upper clamp cannot pass by giving the same number.
    EXPECT_EQ(units(1), "1.00");
    EXPECT_GT(FactorToUnitsClamped(ZoomCurve::Rvi, 16), 1.0);
}

// Follows one request from the query through unusable answers to a single report, and then shows
// that a repeated answer is ignored.
TEST_F(RVITest, StatusAnswerUnderEitherSpelling)
{
    h.SetTweak("Rvi", "PanOffset", "30");
    auto d = Make();
    {
        ScopedLock hold(d->DeviceLock());
        d->RequestPosition(CPositionRequest{"T1", "127.0.0.1", 4000});
    }
    // An ASSERT, because the next line reads the first call and needs it to exist.
    ASSERT_EQ(h.http.Count(), 1u);
    const HttpCall query = h.http.Calls().at(0);
    EXPECT_EQ(query.url, "http://rvi.example/cgi-bin/ptz.cgi?action=getStatus");
    EXPECT_EQ(query.replyKind, kRVIReplyStatus);
    EXPECT_EQ(query.replyLength, -1);
    EXPECT_EQ(query.deviceName, "Rvi");
    EXPECT_EQ(RviMaskText(query.kindMask), "p9");
    EXPECT_TRUE(d->IsReportPending());

    // Answers that miss a value: no report, still pending.
    for (const char* partial : {"", "status.Position[0]=1\nstatus.Position[1]=2\n",
                                "status.Position[0]=x\nstatus.Position[1]=2\nstatus.Position[2]=3\n",
                                "status.Position[0]=1\nstatus.Position[1]=2\nstatus.Position[2]="}) {
        // The flag must survive each of these, or the good answer further down would be dropped as
        // one that nobody asked for.
        DeliverReply(*d, kRVIReplyStatus, std::string_view(partial));
        EXPECT_TRUE(d->IsReportPending()) << partial;
    }
    EXPECT_EQ(h.reports.Reports().size(), 0u);
    // Another reply kind is not read.
    DeliverReply(*d, 7, std::string_view("status.Position[0]=1 status.Position[1]=2 status.Position[2]=3"));
    EXPECT_TRUE(d->IsReportPending());

    // Starts from factor 4 and turns it into units, so the report must lead back to about 4
    // through the reverse curve.
    const double units = FactorToUnitsClamped(ZoomCurve::Rvi, 4);
    // Mixes both spellings in one answer, since the spelling is looked up for each value
    // separately.
    const std::string answer = "status.Postion[0]=10.5\r\nstatus.Position[1]=-12.25\r\nstatus.Postion[2]=" +
                               std::to_string(units) + "\r\n";
    DeliverReply(*d, kRVIReplyStatus, answer);
    EXPECT_FALSE(d->IsReportPending());
    ASSERT_EQ(h.reports.Reports().size(), 1u);
    const auto report = h.reports.Reports().at(0);
    EXPECT_EQ(report.request.tag, "T1");
    EXPECT_FLOAT_EQ(report.pan, 340.5f);   // 10.5 - 30 brought into 0..360
    EXPECT_FLOAT_EQ(report.tilt, -12.25f);
    // The tolerance leaves room for rounding on the way through the curve and the printed units.
    EXPECT_NEAR(report.zoom, 4.0, 0.05);
    // The status field carries the camera's raw zoom units with the fraction cut off.
    EXPECT_EQ(report.status, static_cast<int>(units));
    // A further answer without a request reports nothing.
    DeliverReply(*d, kRVIReplyStatus, answer);
    EXPECT_EQ(h.reports.Reports().size(), 1u);
}

// Calls the reader directly, without a device. A missing number, another index and a number too
// large for a double must all give nothing, not 0, because 0 is a valid angle.
TEST(RVIStatusValueTest, ReadsOnlyWhatArrived)
{
    EXPECT_EQ(RVIStatusValue("status.Position[1]= 7.5", 1), 7.5);
    EXPECT_EQ(RVIStatusValue("status.Postion[2]=-3", 2), -3.0);
    EXPECT_EQ(RVIStatusValue("status.Position[2]=", 2), std::nullopt);
    EXPECT_EQ(RVIStatusValue("status.Position[0]=1", 1), std::nullopt);
    EXPECT_EQ(RVIStatusValue("status.Position[0]=1e999", 0), std::nullopt);
    // The first spelling wins when both are there.
    EXPECT_EQ(RVIStatusValue("status.Postion[0]=2 status.Position[0]=1", 0), 1.0);
    // Unaffected by the process locale.
    ScopedLocale german("de_DE.UTF-8");
    // A reader that followed the German locale would stop at the "." and return 12.
    EXPECT_EQ(RVIStatusValue("status.Position[0]=12.5", 0), 12.5);
}

// The "/" and "#" would change the URL: the "#" would turn everything after it, the CGI path
// included, into a fragment. The driver must treat such an address as unusable.
TEST_F(RVITest, AddressThatIsNoHostSendsNothing)
{
    CCamConfig record = RviRecord();
    record.addrINet = "rvi.example/x#";
    FakeHttpConnection http;
    auto d = h.MakeWith<CRVIDevice>(record, &http);
    {
        ScopedLock hold(d->DeviceLock());
        // The three calls cover the three ways out of the driver, SendAction, SendPositionAbs and
        // the status query, each of which tests the link on its own.
        d->PanLeft(1);
        d->SetAbsolutePosition(1, 2, 3);
        d->RequestPosition(CPositionRequest{"T", "127.0.0.1", 1});
    }
    EXPECT_EQ(http.Count(), 0u);
    // The text comes from the link, so the refused address also shows in the device's status.
    EXPECT_EQ(d->GetStatusText(), "Not connected");
}
