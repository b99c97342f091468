// The Acti driver: the command table with its speed steps and masks, the escaped
// credentials, absolute positions with the clamped zoom, the two-step position query,
// centring from the camera's answers, and answers short, malformed and correct.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "server/connections/httpconnection.h"
#include "server/drivers/acti/actidevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/zoom/zoomcurves.h"
#include "testsupport/scopedenv.h"

namespace actitest {

using Lines = std::vector<std::string>;

// A private mask reads as "p" and its number, so 1024 becomes "p2", while a shared one such as 3
// stays decimal. The stop flag is left out of the number by ReplacementMask and comes back as a
// trailing "S", which gives "p0S" for the stop command.
std::string ActiMaskText(int kindMask)
{
    const int mask = ReplacementMask(kindMask);
    std::string text = std::to_string(mask);
    for (int n = 0; n < 22; ++n)
        if (mask == KindPrivate(n))
            text = "p" + std::to_string(n);
    return text + (IsStopKind(kindMask) ? "S" : "");
}

// The command after the credentials, and " /<mask>".
std::string ActiDescribe(const std::string& url, int kindMask)
{
    // A URL with another host, path or credentials keeps its full text behind a "?", so it can
    // match none of the expected lines and the failure shows what was sent.
    const std::string prefix = "http://acti.example/cgi-bin/encoder?User=op&PWD=pw&";
    const std::string rest = url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : "?" + url;
    return rest + " /" + ActiMaskText(kindMask);
}

// The address and name set here come back in the expectations: the host in the URL prefix, "Acti"
// as the device name of the position query.
CCamConfig ActiRecord()
{
    CCamConfig record = DriverHarness::Record(kCamActi, kConnIPCamera);
    record.name = "Acti";
    record.addrINet = "acti.example";
    return record;
}

// Expected zoom units are computed from the curve, so the tests hold no table values of their own.
// The cast drops the fraction, which is why a factor read back from these units is compared with a
// tolerance.
std::string Units(double factor)
{
    return std::to_string(static_cast<int>(FactorToUnitsClamped(ZoomCurve::Acti, factor)));
}

// Devices are built on this fixture's own `http`, whose user and password match the prefix in
// ActiDescribe. A device is a local of its test, so it is gone before the connection it points to.
class ActiTest : public ::testing::Test {
protected:
    DriverHarness h;
    FakeHttpConnection http{"acti.example", "op", "pw"};
    std::unique_ptr<CActiDevice> Make() { return h.MakeWith<CActiDevice>(ActiRecord(), &http); }

    // Clears the recorded requests first, so the result holds just what this call sent, in sending
    // order. The call runs under the device lock, as the driver's callers must hold it.
    Lines Run(CActiDevice& d, const std::function<void(CActiDevice&)>& call)
    {
        http.Clear();
        ScopedLock hold(d.DeviceLock());
        call(d);
        return Described();
    }
    // Reads the list without clearing it, so it can also be used after a DeliverReply, which does
    // not go through Run.
    Lines Described() const
    {
        Lines out;
        for (const HttpCall& c : http.Calls())
            out.push_back(ActiDescribe(c.url, c.kindMask));
        return out;
    }
};

}   // namespace actitest

using namespace actitest;

TEST_F(ActiTest, CommandTable)
{
    // A German locale writes decimals with a comma, the character that separates the fields of
    // these commands, so the expected strings must come out the same under it.
    ScopedLocale german("de_DE.UTF-8");
    auto d = Make();
    using Call = std::function<void(CActiDevice&)>;
    // Speeds shrink to steps of 20, truncated: 19 gives 0, 40 gives 2, and 999 is held at 100 and
    // gives 5. In a diagonal, negative pan is left and negative tilt is up, and the signs move
    // into the direction word. Positions are hundredths of a degree, truncated: 123.456 gives
    // 12345. Preset 0 is the camera's preset 1.
    const std::pair<Call, Lines> rows[] = {
        {[](CActiDevice& x) { x.PanLeft(100); }, {"MOVE=LEFT,5 /1"}},
        {[](CActiDevice& x) { x.PanLeft(19); }, {"MOVE=LEFT,0 /1"}},
        {[](CActiDevice& x) { x.PanRight(40); }, {"MOVE=RIGHT,2 /1"}},
        {[](CActiDevice& x) { x.TiltUp(60); }, {"MOVE=UP,3 /2"}},
        {[](CActiDevice& x) { x.TiltDown(999); }, {"MOVE=DOWN,5 /2"}},
        {[](CActiDevice& x) { x.MoveDiagonal(-60, 40); }, {"MOVE=DOWNLEFT,3,2 /3"}},
        {[](CActiDevice& x) { x.MoveDiagonal(-60, -40); }, {"MOVE=UPLEFT,3,2 /3"}},
        {[](CActiDevice& x) { x.MoveDiagonal(100, -20); }, {"MOVE=UPRIGHT,5,1 /3"}},
        {[](CActiDevice& x) { x.MoveDiagonal(80, 80); }, {"MOVE=DOWNRIGHT,4,4 /3"}},
        {[](CActiDevice& x) { x.MoveDiagonal(0, 40); }, {"MOVE=STOP /p0S"}},
        {[](CActiDevice& x) { x.StopPan(); }, {"MOVE=STOP /p0S", "FOCUS=AUTO /p1"}},
        {[](CActiDevice& x) { x.StopTilt(); }, {"MOVE=STOP /p0S", "FOCUS=AUTO /p1"}},
        {[](CActiDevice& x) { x.StopPanTilt(); }, {"MOVE=STOP /p0S", "FOCUS=AUTO /p1"}},
        {[](CActiDevice& x) { x.ZoomIn(1); }, {"ZOOM=TELE,2 /4"}},
        {[](CActiDevice& x) { x.ZoomOut(1); }, {"ZOOM=WIDE,2 /4"}},
        {[](CActiDevice& x) { x.StopZoom(); }, {"ZOOM=STOP /p5S", "FOCUS=AUTO /p1"}},
        {[](CActiDevice& x) { x.FocusFar(1); }, {"FOCUS=MANUAL /p3", "STEPPED_FOCUS=FAR,1 /p4"}},
        {[](CActiDevice& x) { x.FocusNear(1); }, {"FOCUS=MANUAL /p3", "STEPPED_FOCUS=NEAR,1 /p4"}},
        {[](CActiDevice& x) { x.StopFocus(); }, {}},
        {[](CActiDevice& x) { x.GotoPreset(0); }, {"PTZ_PRESET_GO=1 /8"}},
        {[](CActiDevice& x) { x.SetPreset(0); }, {"PTZ_PRESET_SET=1,1,0,0,65535,5,5,7,10,Preset1 /0"}},
        {[](CActiDevice& x) { x.SetAbsolutePosition(123.456f, 45.5f, 1); },
         {"position=absolute,12345,4550,5,5 /p7", "zoom=direct," + Units(1) + " /p8"}},
        // The zoom is clamped to 1..8 before the curve.
        {[](CActiDevice& x) { x.SetAbsolutePosition(0, 0, 22); },
         {"position=absolute,0,0,5,5 /p7", "zoom=direct," + Units(8) + " /p8"}},
        {[](CActiDevice& x) { x.SetAbsolutePosition(0, 0, 0.5f); },
         {"position=absolute,0,0,5,5 /p7", "zoom=direct," + Units(1) + " /p8"}},
    };
    // One device serves all rows in turn, so a row also shows that the calls before it left
    // nothing behind that changes its requests.
    for (const auto& [call, expected] : rows)
        EXPECT_EQ(Run(*d, call), expected);
    // Without a real difference between both ends of the curve, the rows with the clamped zoom
    // would pass whatever limit was applied.
    EXPECT_GT(std::stoi(Units(8)), std::stoi(Units(1)));
}

TEST_F(ActiTest, CredentialsArePercentEncoded)
{
    // Both strings hold characters with a meaning in a query: a raw "&" would start a new
    // parameter and a raw "#" would end the query. The fixture's connection has plain credentials,
    // hence a separate one.
    FakeHttpConnection odd("acti.example", "op&x=1", "p#w% +");
    auto d = h.MakeWith<CActiDevice>(ActiRecord(), &odd);
    {
        // Run reports on the fixture's connection, so the lock is taken by hand here.
        ScopedLock hold(d->DeviceLock());
        d->ZoomIn(1);
    }
    ASSERT_EQ(odd.Count(), 1u);
    // The blank must become %20 and the plus sign %2B, since a form decoder would read a bare "+"
    // as a blank.
    EXPECT_EQ(odd.Urls().at(0), "http://acti.example/cgi-bin/encoder?User=op%26x%3D1&PWD=p%23w%25%20%2B&ZOOM=TELE,2");
    // Letters, digits and these four marks need no escape and must pass unchanged.
    EXPECT_EQ(ActiQueryEscape("Az09-._~"), "Az09-._~");
}

TEST_F(ActiTest, TwoStepPositionQueryReports)
{
    auto d = Make();
    // Only the pan-tilt question goes out at first; the zoom question has to wait for a usable
    // answer to it.
    Run(*d, [](CActiDevice& x) { x.RequestPosition(CPositionRequest{"T9", "127.0.0.1", 5000}); });
    ASSERT_EQ(http.Count(), 1u);
    HttpCall call = http.Calls().at(0);
    EXPECT_EQ(ActiDescribe(call.url, call.kindMask), "POSITION_GET /p2");
    EXPECT_EQ(call.kindMask, 1024);
    EXPECT_EQ(call.replyKind, kActiReplyPanTilt);
    EXPECT_EQ(call.replyLength, -1);
    EXPECT_EQ(call.deviceName, "Acti");

    // Malformed pan-tilt answers change nothing and ask for no zoom.
    http.Clear();
    // In turn: an empty body, numbers without quotes, a single number, a first value that is no
    // number, and a second value left empty. The good answer that follows is still taken, so none
    // of these ends the query.
    for (const char* bad : {"", "POSITION_GET=18000,4500", "='18000'", "='x,1'", "='18000,'"})
        DeliverReply(*d, kActiReplyPanTilt, std::string_view(bad));
    EXPECT_EQ(http.Count(), 0u);

    // The values are hundredths of a degree, so 18000 and 4500 must be reported as 180 and 45. The
    // line end after the closing quote does no harm.
    DeliverReply(*d, kActiReplyPanTilt, std::string_view("POSITION_GET='18000,4500'\r\n"));
    ASSERT_EQ(http.Count(), 1u);
    call = http.Calls().at(0);
    EXPECT_EQ(ActiDescribe(call.url, call.kindMask), "zoom_position /p6");
    EXPECT_EQ(call.replyKind, kActiReplyZoom);
    EXPECT_EQ(call.replyLength, -1);

    // A zoom answer without its number, or of another kind, keeps the report waiting.
    DeliverReply(*d, kActiReplyZoom, std::string_view("ZOOM_POSITION=''"));
    // The text is a well-formed zoom answer, so the reply kind alone can be the reason to ignore
    // it.
    DeliverReply(*d, 7, std::string_view("ZOOM_POSITION='100'"));
    EXPECT_TRUE(d->IsReportPending());
    EXPECT_TRUE(h.reports.Reports().empty());

    // Whole units for factor 3 lose their fraction, so the factor read back is only near 3, hence
    // the 0.05 below. The report's status carries the raw units themselves.
    const int units = std::stoi(Units(3));
    DeliverReply(*d, kActiReplyZoom, "ZOOM_POSITION='" + std::to_string(units) + "'");
    EXPECT_FALSE(d->IsReportPending());
    ASSERT_EQ(h.reports.Reports().size(), 1u);
    const auto report = h.reports.Reports().at(0);
    EXPECT_EQ(report.request.tag, "T9");
    EXPECT_FLOAT_EQ(report.pan, 180.0f);
    EXPECT_FLOAT_EQ(report.tilt, 45.0f);
    EXPECT_NEAR(report.zoom, 3.0, 0.05);
    EXPECT_EQ(report.status, units);

    // Units beyond the table give a factor inside it, never below 1.
    Run(*d, [](CActiDevice& x) { x.RequestPosition(CPositionRequest{"T10", "127.0.0.1", 5000}); });
    // No pan-tilt answer is delivered for this second request: a zoom answer alone completes the
    // report.
    DeliverReply(*d, kActiReplyZoom, std::string_view("='-50000'"));
    ASSERT_EQ(h.reports.Reports().size(), 2u);
    EXPECT_GE(h.reports.Reports().at(1).zoom, 1.0f);
}

// Both sides of the limit are tried with the same valid start, padded with blanks: one byte too
// many is ignored, exactly kActiMaxReply bytes are read.
TEST_F(ActiTest, AnswersBeyondTheLimitAreIgnored)
{
    auto d = Make();
    std::string longAnswer = "='18000,4500'";
    longAnswer.resize(kActiMaxReply + 1, ' ');
    // The empty call only clears the recorded requests. No position was asked for, yet a valid
    // pan-tilt answer still leads to the zoom question, and that request is what the counts see.
    Run(*d, [](CActiDevice&) {});
    DeliverReply(*d, kActiReplyPanTilt, longAnswer);
    EXPECT_EQ(http.Count(), 0u);
    longAnswer.resize(kActiMaxReply);
    DeliverReply(*d, kActiReplyPanTilt, longAnswer);
    EXPECT_EQ(http.Count(), 1u);
}

// Centring from pan 90, tilt 45: a click above the centre raises the camera (a smaller
// tilt), below it lowers it, right of it turns it right, left of it left, and the same
// click turns it less at a larger zoom factor.
TEST_F(ActiTest, CentringMovesTheWayOfTheClick)
{
    auto d = Make();
    // Pan and tilt of the move sent, in degrees.
    const auto centre = [&](int x, int y, double factor) {
        // Plays the whole exchange: the click asks for pan and tilt, the answer 9000,4500 puts the
        // camera at 90 and 45 degrees, and the zoom answer triggers the move.
        Run(*d, [&](CActiDevice& dev) { dev.CenterOnPoint(x, y); });
        EXPECT_EQ(Described(), Lines{"POSITION_GET /p2"});
        EXPECT_TRUE(d->IsCenterPending());
        DeliverReply(*d, kActiReplyPanTilt, std::string_view("='9000,4500'"));
        // Drops the zoom question, so that the move is the only request left to look at.
        http.Clear();
        DeliverReply(*d, kActiReplyZoom, "='" + Units(factor) + "'");
        EXPECT_FALSE(d->IsCenterPending());
        const Lines sent = Described();
        int pan = -1, tilt = -1;
        // Exactly one request is allowed, so a zoom command sent along with the move would fail
        // too. The size test comes first and keeps sent[0] from being read in an empty list. On
        // failure the -1 values are returned and the checks after it go on.
        if (sent.size() != 1 || std::sscanf(sent[0].c_str(), "position=absolute,%d,%d,5,5", &pan, &tilt) != 2)
            ADD_FAILURE() << "no move: " << (sent.empty() ? "" : sent[0]);
        return std::pair<double, double>{pan / 100.0, tilt / 100.0};
    };
    const auto [upPan, upTilt] = centre(50, 0, 1);
    EXPECT_NEAR(upPan, 90.0, 0.01);
    EXPECT_LT(upTilt, 30.0);   // about 24 degrees: up, not down to 70
    const auto [downPan, downTilt] = centre(50, 100, 1);
    EXPECT_NEAR(downPan, 90.0, 0.01);
    EXPECT_GT(downTilt, 60.0);
    const auto [rightPan, rightTilt] = centre(100, 50, 1);
    EXPECT_GT(rightPan, 90.0);
    EXPECT_LT(rightTilt, 45.0);   // a turn at constant picture height climbs toward the horizon
    const auto [leftPan, leftTilt] = centre(0, 50, 1);
    EXPECT_LT(leftPan, 90.0);
    // Both pans are whole hundredths of a degree, so each side can be off by up to 0.01 and the
    // two turns by 0.02.
    EXPECT_NEAR(rightPan - 90.0, 90.0 - leftPan, 0.02);
    const auto [zoomedPan, zoomedTilt] = centre(100, 50, 4);
    EXPECT_GT(zoomedPan, 90.0);
    EXPECT_LT(zoomedPan - 90.0, (rightPan - 90.0) / 2);
    const auto [zoomedUpPan, zoomedUpTilt] = centre(50, 0, 4);
    EXPECT_LT(zoomedUpTilt, 45.0);
    // At factor 4 the same click must still raise the camera, but by less, so the tilt lands
    // between the value for factor 1 and the starting 45.
    EXPECT_GT(zoomedUpTilt, upTilt);
    // The middle of the picture: nothing to move.
    Run(*d, [&](CActiDevice& dev) { dev.CenterOnPoint(50, 50); });
    DeliverReply(*d, kActiReplyPanTilt, std::string_view("='9000,4500'"));
    http.Clear();
    DeliverReply(*d, kActiReplyZoom, "='" + Units(1) + "'");
    EXPECT_TRUE(Described().empty());
}

TEST_F(ActiTest, AddressThatIsNoHostSendsNothing)
{
    CCamConfig record = ActiRecord();
    // With this address the "/cgi-bin/encoder" path would end up inside a query, so the driver
    // must refuse it for moves and position queries alike.
    record.addrINet = "acti.example/?";
    auto d = h.MakeWith<CActiDevice>(record, &http);
    Run(*d, [](CActiDevice& x) {
        x.PanLeft(50);
        x.RequestPosition(CPositionRequest{"T", "127.0.0.1", 1});
    });
    EXPECT_EQ(http.Count(), 0u);
    EXPECT_EQ(d->GetStatusText(), "Not connected");
}
