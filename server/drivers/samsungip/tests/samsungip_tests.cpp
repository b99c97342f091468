// Both Samsung network-camera drivers against the fake HTTP connection: the URL tables
// (under a decimal-comma locale), the speed step, the capability cadence, the position
// answers, centring and its normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "server/drivers/samsungip/samsungip2device.h"
#include "server/drivers/samsungip/samsungipcommon.h"
#include "server/drivers/samsungip/samsungipdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"

namespace samsungiptest {

// Compared with whole URLs, so its address must stay the same as the one in Record.
constexpr const char* kCap = "http://cam.example:8080/cgi-bin/about.cgi?msubmenu=capability&action=view";

// "<url without the address prefix> /<mask>[S]" of each call.
std::vector<std::string> SamsungIPSent(const FakeHttpConnection& http)
{
    std::vector<std::string> out;
    for (const HttpCall& c : http.Calls()) {
        std::string url = c.url;
        const std::string prefix = "http://cam.example:8080/";
        // Strips the address only at the very start. A URL with any other address stays whole and
        // so fails the comparison visibly.
        if (url.rfind(prefix, 0) == 0)
            url.erase(0, prefix.size());
        // The mask is printed without the stop flag, which shows as a trailing S. A pan therefore
        // reads "/1" and a stop reads like "/256S".
        out.push_back(url + " /" + std::to_string(ReplacementMask(c.kindMask)) + (IsStopKind(c.kindMask) ? "S" : ""));
    }
    return out;
}

// Holds one harness whose fake connection records each request in order. Rows that share it must
// clear the record themselves, or they would see the requests of the row before.
class SamsungIPTest : public ::testing::Test {
protected:
    // A missing German locale fails the test here, before its body runs. Otherwise the URL checks
    // would pass without showing that numbers keep their decimal point under a decimal-comma
    // locale.
    void SetUp() override { ASSERT_TRUE(german.Active()); }

    // The port is part of the address, so the expected URLs also show that it reaches the request.
    // Changing it means changing kCap, the prefix in SamsungIPSent and the URLs written out in the
    // tests.
    CCamConfig Record(int type)
    {
        CCamConfig r = DriverHarness::Record(type, kConnIPCamera);
        r.addrINet = "cam.example:8080";
        return r;
    }
    // A first-generation camera that has answered its capability query.
    std::unique_ptr<CSamsungIPDevice> MakeGen1Known()
    {
        auto camera = h.MakeOnHttp<CSamsungIPDevice>(Record(kCamSamsungIP));
        // The comma and the line feed are both needed for the answer to count. Once it does, no
        // capability query mixes with the commands a test compares.
        DeliverReply(*camera, kSamsungIPCapabilityReply, "PanTilt.Speed=1,2,3,4,5,6\n");
        return camera;
    }

    // Declared before the harness so that the locale is in force before the harness is built and
    // until after it is gone.
    ScopedLocale german{"de_DE.UTF-8"};
    DriverHarness h;
};

}   // namespace samsungiptest

using samsungiptest::SamsungIPSent;
using samsungiptest::SamsungIPTest;

TEST(SamsungIPSpeed, StepTable)
{
    // The expected steps fit speed * 6 / 100, cut to a whole number and held to 1..6: 33 gives
    // 1.98 and so 1, 34 gives 2.04 and so 2, 99 gives 5.94 and so 5. The last two rows cover
    // speeds outside 0..100.
    const struct {
        int speed, step;
    } cases[] = {{0, 1}, {33, 1}, {34, 2}, {50, 3}, {66, 3}, {67, 4}, {99, 5}, {100, 6}, {-5, 1}, {1000, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(SamsungIPSpeedStep(c.speed), c.step) << c.speed;
}

TEST_F(SamsungIPTest, FirstGenerationUrlTable)
{
    // Each row lists the calls and the exact requests they must leave, in order. The fake
    // connection keeps them all, so two commands with the same mask both appear here, although the
    // real queue would keep only the newer waiting one.
    const struct {
        const char* name;
        std::function<void(CSamsungIPDevice&)> op;
        std::vector<std::string> sent;
    } cases[] = {
        {"pan left", [](CSamsungIPDevice& d) { d.PanLeft(34); }, {"cgi-bin/ptz.cgi?mode=ptz&move=left&speed=2 /1"}},
        {"pan right", [](CSamsungIPDevice& d) { d.PanRight(100); }, {"cgi-bin/ptz.cgi?mode=ptz&move=right&speed=6 /1"}},
        {"tilt", [](CSamsungIPDevice& d) {
             d.TiltUp(0);
             d.TiltDown(50);
         },
         {"cgi-bin/ptz.cgi?mode=ptz&move=up&speed=1 /2", "cgi-bin/ptz.cgi?mode=ptz&move=down&speed=3 /2"}},
        {"diagonals", [](CSamsungIPDevice& d) {
             // The URL has room for one speed. With both axes moving it is the step of the smaller
             // one, as in (-100, -50), where 50 gives 3. Negative pan is left and negative tilt is
             // up. Each of these has the diagonal mask 3, even when just one axis moves.
             d.MoveDiagonal(-100, -50);
             d.MoveDiagonal(100, 0);
             d.MoveDiagonal(0, 100);
             d.MoveDiagonal(0, 0);
             d.MoveDiagonal(50, 100);
         },
         {"cgi-bin/ptz.cgi?mode=ptz&move=leftup&speed=3 /3", "cgi-bin/ptz.cgi?mode=ptz&move=right&speed=6 /3",
          "cgi-bin/ptz.cgi?mode=ptz&move=down&speed=1 /3", "cgi-bin/ptz.cgi?mode=ptz&move=stop&speed=1 /3",
          "cgi-bin/ptz.cgi?mode=ptz&move=rightdown&speed=3 /3"}},
        {"stops", [](CSamsungIPDevice& d) {
             // Pan and tilt share one stop command and one mask on this generation, so stopping
             // either axis stops both.
             d.StopPan();
             d.StopTilt();
             d.StopZoom();
             d.StopFocus();
         },
         {"cgi-bin/ptz.cgi?mode=ptz&move=stop /256S", "cgi-bin/ptz.cgi?mode=ptz&move=stop /256S",
          "cgi-bin/ptz.cgi?zoom=stop /512S", "cgi-bin/ptz.cgi?focus=stop /2048S"}},
        {"lens", [](CSamsungIPDevice& d) {
             // Speeds 10 and 90 must give the same zoom request, since the given speed is not
             // used.
             d.ZoomIn(10);
             d.ZoomOut(90);
             d.FocusFar(0);
             d.FocusNear(0);
         },
         {"cgi-bin/ptz.cgi?zoom=in&speed=1 /4", "cgi-bin/ptz.cgi?zoom=out&speed=1 /4", "cgi-bin/ptz.cgi?focus=far /1024",
          "cgi-bin/ptz.cgi?focus=near /1024"}},
        {"presets from 1", [](CSamsungIPDevice& d) {
             // Client preset 0 becomes 1 and 4 becomes 5. The last two calls must send nothing: -1
             // is negative, and 2147483647 has no successor in an int.
             d.SetPreset(0);
             d.GotoPreset(4);
             d.GotoPreset(-1);
             d.SetPreset(2147483647);
         },
         {"cgi-bin/ptz.cgi?savepresetno=1 /0", "cgi-bin/ptz.cgi?movepresetno=5 /8"}},
        {"menu", [](CSamsungIPDevice& d) {
             // Mask 0 keeps a later key from replacing a waiting one, which would lose a step in
             // the menu.
             d.MenuOn();
             d.MenuUp();
             d.MenuDown();
             d.MenuLeft();
             d.MenuRight();
             d.MenuEnter();
             d.MenuOff();
         },
         {"cgi-bin/ptz.cgi?menu=on /0", "cgi-bin/ptz.cgi?mode=osd&move=up&speed=1 /0",
          "cgi-bin/ptz.cgi?mode=osd&move=down&speed=1 /0", "cgi-bin/ptz.cgi?mode=osd&move=left&speed=1 /0",
          "cgi-bin/ptz.cgi?mode=osd&move=right&speed=1 /0", "cgi-bin/ptz.cgi?menu=enter /0",
          "cgi-bin/ptz.cgi?menu=off /0"}},
        {"absolute", [](CSamsungIPDevice& d) {
             // Two decimals with rounding: 123.456 becomes 123.46. A zoom of 0.5 or NaN goes out
             // as 1.00, while a NaN pan drops the whole command, so four calls leave three
             // requests.
             d.SetAbsolutePosition(123.456f, 7.5f, 2.25f);
             d.SetAbsolutePosition(1, 2, 0.5f);
             d.SetAbsolutePosition(1, 2, NAN);
             d.SetAbsolutePosition(NAN, 2, 2);
         },
         {"cgi-bin/ptz.cgi?move=absmove&pan=123.46&tilt=7.50&zoom=2.25 /4096",
          "cgi-bin/ptz.cgi?move=absmove&pan=1.00&tilt=2.00&zoom=1.00 /4096",
          "cgi-bin/ptz.cgi?move=absmove&pan=1.00&tilt=2.00&zoom=1.00 /4096"}},
        {"nothing for iris and scans", [](CSamsungIPDevice& d) {
             // The first-generation driver overrides none of these, so they must end in the base
             // class without a request.
             d.IrisOpen(50);
             d.StartScan(1);
             d.StartAutoPan(1);
             d.RunPattern(1);
         },
         {}},
    };
    for (const auto& c : cases) {
        auto camera = MakeGen1Known();
        // Cleared after the camera is made, so that the row compares only what its own calls
        // queued.
        h.http.Clear();
        c.op(*camera);
        EXPECT_EQ(SamsungIPSent(h.http), c.sent) << c.name;
        for (const HttpCall& call : h.http.Calls()) {
            // Reply kind 0 and an empty device name mark a command whose answer nobody waits for.
            // Only the queries carry both.
            EXPECT_EQ(call.replyKind, 0) << c.name;
            EXPECT_TRUE(call.deviceName.empty()) << c.name;
        }
    }
}

TEST_F(SamsungIPTest, SecondGenerationUrlTable)
{
    const std::string cont = "stw-cgi/ptzcontrol.cgi?msubmenu=continuous&action=control";
    const struct {
        const char* name;
        std::function<void(CSamsungIP2Device&)> op;
        std::vector<std::string> sent;
    } cases[] = {
        {"pan and tilt", [](CSamsungIP2Device& d) {
             // Direction is the sign of the value here: left and down are negative, right and up
             // positive. The size is the same speed step as in the first generation, so 34 gives
             // 2.
             d.PanLeft(34);
             d.PanRight(100);
             d.TiltUp(50);
             d.TiltDown(0);
         },
         {cont + "&Pan=-2 /1", cont + "&Pan=6 /1", cont + "&Tilt=3 /2", cont + "&Tilt=-1 /2"}},
        {"diagonals", [](CSamsungIP2Device& d) {
             // Each axis keeps its own speed, and an axis at zero is left out of the URL unless
             // both are zero. The tilt sign flips on the way: the client's -50 means up and is
             // sent as 3.
             d.MoveDiagonal(-100, -50);
             d.MoveDiagonal(-100, 0);
             d.MoveDiagonal(-100, 50);
             d.MoveDiagonal(0, -50);
             d.MoveDiagonal(0, 0);
             d.MoveDiagonal(0, 50);
             d.MoveDiagonal(34, -100);
             d.MoveDiagonal(34, 0);
             d.MoveDiagonal(34, 100);
         },
         {cont + "&Pan=-6&Tilt=3 /3", cont + "&Pan=-6 /3", cont + "&Pan=-6&Tilt=-3 /3", cont + "&Tilt=3 /3",
          cont + "&Pan=0&Tilt=0 /3", cont + "&Tilt=-3 /3", cont + "&Pan=2&Tilt=6 /3", cont + "&Pan=2 /3",
          cont + "&Pan=2&Tilt=-6 /3"}},
        {"stops", [](CSamsungIP2Device& d) {
             // Unlike the first generation, each kind of stop has its own mask, so a waiting pan
             // stop is not replaced by a tilt stop.
             d.StopPan();
             d.StopTilt();
             d.StopPanTilt();
             d.StopZoom();
             d.StopFocus();
         },
         {cont + "&Pan=0 /256S", cont + "&Tilt=0 /512S", cont + "&Pan=0&Tilt=0 /1024S", cont + "&Zoom=0 /2048S",
          cont + "&Focus=Stop /8192S"}},
        {"lens", [](CSamsungIP2Device& d) {
             d.ZoomIn(1);
             d.ZoomOut(1);
             d.FocusFar(1);
             d.FocusNear(1);
         },
         {cont + "&Zoom=2 /4", cont + "&Zoom=-2 /4", cont + "&Focus=Far /4096", cont + "&Focus=Near /4096"}},
        {"presets as sent", [](CSamsungIP2Device& d) {
             // Preset numbers go out unshifted, 0 included, and storing also uses the number as
             // the name. A negative number still sends nothing.
             d.SetPreset(0);
             d.GotoPreset(4);
             d.GotoPreset(-1);
         },
         {"stw-cgi/ptzconfig.cgi?msubmenu=preset&action=add&Preset=0&Name=0 /0",
          "stw-cgi/ptzcontrol.cgi?msubmenu=preset&action=control&Preset=4 /8"}},
        {"swing and groups", [](CSamsungIP2Device& d) {
             // Start and stop share a mask within the swing and within the groups, so the newer of
             // the two replaces one still waiting. The group stop carries no group number,
             // whatever the caller passes.
             d.StartAutoPan(50);
             d.StopAutoPan();
             d.RunPattern(3);
             d.StopPattern(3);
         },
         {"stw-cgi/ptzcontrol.cgi?msubmenu=swing&action=control&Mode=Pan /16384",
          "stw-cgi/ptzcontrol.cgi?msubmenu=swing&action=control&Mode=Stop /16384",
          "stw-cgi/ptzcontrol.cgi?msubmenu=group&action=control&Group=3&Mode=Start /32768",
          "stw-cgi/ptzcontrol.cgi?msubmenu=group&action=control&Mode=Stop /32768"}},
        {"menu through ptz.cgi", [](CSamsungIP2Device& d) {
             d.MenuOn();
             d.MenuLeft();
             d.MenuEnter();
             d.MenuOff();
         },
         {"cgi-bin/ptz.cgi?menu=on /0", "cgi-bin/ptz.cgi?mode=osd&move=left&speed=1 /0",
          "cgi-bin/ptz.cgi?menu=enter /0", "cgi-bin/ptz.cgi?menu=off /0"}},
        {"absolute", [](CSamsungIP2Device& d) {
             // Rounding can reach 360.00, because an absolute move is not wrapped into one turn:
             // 359.999 is sent as 360.00. A zoom of 0 counts as 1.
             d.SetAbsolutePosition(359.999f, 0.004f, 30.5f);
             d.SetAbsolutePosition(10, 20, 0);
         },
         {"stw-cgi/ptzcontrol.cgi?msubmenu=absolute&action=control&Pan=360.00&Tilt=0.00&Zoom=30.50 /65536",
          "stw-cgi/ptzcontrol.cgi?msubmenu=absolute&action=control&Pan=10.00&Tilt=20.00&Zoom=1.00 /65536"}},
    };
    for (const auto& c : cases) {
        // Clearing before the camera is made also checks that building this driver queues nothing.
        // There is no capability query to answer first.
        h.http.Clear();
        auto camera = h.MakeOnHttp<CSamsungIP2Device>(Record(kCamSamsungIP2));
        c.op(*camera);
        EXPECT_EQ(SamsungIPSent(h.http), c.sent) << c.name;
    }
}

TEST_F(SamsungIPTest, CapabilityQueryPrecedesEveryFifthCommandUntilAnswered)
{
    auto camera = h.MakeOnHttp<CSamsungIPDevice>(Record(kCamSamsungIP));
    for (int n = 0; n < 11; ++n)
        camera->PanRight(50);
    // Sent after the 11th command to show that a position query neither draws a capability query
    // nor moves the count.
    camera->RequestPosition({"T", "127.0.0.1", 9});   // not counted
    std::vector<std::size_t> at;
    const auto calls = h.http.Calls();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].url == samsungiptest::kCap) {
            // Indexes count all requests: the query at 0, five commands at 1 to 5, the next query
            // at 6, five more commands, then the query at 12 just ahead of the 11th command.
            at.push_back(i);
            EXPECT_EQ(calls[i].replyKind, kSamsungIPCapabilityReply);
            EXPECT_EQ(calls[i].replyLength, kHttpTextReply);
            EXPECT_EQ(calls[i].deviceName, "Cam");
        }
    // Before the 1st, 6th and 11th command.
    EXPECT_EQ(at, (std::vector<std::size_t>{0, 6, 12}));

    // Unusable answers change nothing; one with a comma on its "PanTilt.Speed" line ends it.
    for (const char* bad : {"", "PanTilt.Speed=6\n", "PanTilt.Speed=1,6", "Zoom.Speed=1,6\n"})
        DeliverReply(*camera, kSamsungIPCapabilityReply, bad);
    // Each of the four answers misses something: the first and last have no "PanTilt.Speed", the
    // second has no comma and the third no line feed.
    EXPECT_FALSE(camera->IsCapabilityKnown());
    // The key need not come first, and the comma in "Pan.Range=0,360" does not count because it
    // stands before the key.
    DeliverReply(*camera, kSamsungIPCapabilityReply, "Pan.Range=0,360\r\nPanTilt.Speed=1,2,3,4,5,6\r\n");
    EXPECT_TRUE(camera->IsCapabilityKnown());
    h.http.Clear();
    // Eleven commands have gone out already. Were the answer ignored, these twenty would draw four
    // more queries, before the 16th, 21st, 26th and 31st.
    for (int n = 0; n < 20; ++n)
        camera->TiltUp(50);
    for (const std::string& url : h.http.Urls())
        EXPECT_NE(url, samsungiptest::kCap);
}

TEST_F(SamsungIPTest, PositionAnswersOfBothGenerations)
{
    // For an accepted answer the expected status is the whole part of the zoom: 2.75 gives 2 and
    // 4.9 gives 4. Refused rows cover wrong order, an empty value, a missing value, the wrong
    // separator, a number too large and, for the second generation, the wrong case.
    const struct {
        bool second;
        const char* answer;
        bool reported;
        float pan, tilt, zoom;
        int status;
    } cases[] = {
        {false, "pan:12.5\r\ntilt:-3.25\r\nzoom:2.75\r\n", true, 12.5f, -3.25f, 2.75f, 2},
        {false, "\r\n\nPAN:1\nTilt:2\nZOOM:3", true, 1, 2, 3, 3},
        {false, "tilt:1\npan:2\nzoom:3\n", false, 0, 0, 0, 0},
        {false, "pan:1\ntilt:\nzoom:3\n", false, 0, 0, 0, 0},
        {false, "pan:1\ntilt:2\n", false, 0, 0, 0, 0},
        {false, "pan=1\ntilt=2\nzoom=3\n", false, 0, 0, 0, 0},
        {false, "pan:1e999\ntilt:2\nzoom:3\n", false, 0, 0, 0, 0},
        {true, "Pan=10.5\r\nTilt=20\r\nZoom=4.9\r\n", true, 10.5f, 20, 4.9f, 4},
        {true, "Zoom=1&Tilt=2&Pan=3", true, 3, 2, 1, 1},
        {true, "Pan=1\r\nTilt=2\r\n", false, 0, 0, 0, 0},
        {true, "pan=1\r\ntilt=2\r\nzoom=3\r\n", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A fresh harness for each row keeps the report count at zero or one, with nothing left
        // from an earlier answer.
        DriverHarness local;
        std::unique_ptr<CCamDevice> camera;
        if (c.second)
            camera = local.MakeOnHttp<CSamsungIP2Device>(Record(kCamSamsungIP2));
        else
            camera = local.MakeOnHttp<CSamsungIPDevice>(Record(kCamSamsungIP));
        camera->RequestPosition({"T", "127.0.0.1", 9});
        const auto query = local.http.Calls().back();
        EXPECT_EQ(query.url, c.second ? "http://cam.example:8080/stw-cgi/ptzcontrol.cgi?"
                                        "msubmenu=query&action=view&Query=Pan,Tilt,Zoom"
                                      : "http://cam.example:8080/cgi-bin/ptz.cgi?query=ptz");
        EXPECT_EQ(query.replyKind, kSamsungIPPositionReply);
        EXPECT_EQ(query.replyLength, kHttpTextReply);
        DeliverReply(*camera, 7, c.answer);   // another kind is ignored
        DeliverReply(*camera, kSamsungIPPositionReply, c.answer);
        const auto reports = local.reports.Reports();
        // Stops the test on a wrong count, because the checks below read the first report.
        ASSERT_EQ(reports.size(), c.reported ? 1u : 0u) << c.answer;
        if (c.reported) {
            EXPECT_EQ(reports[0].request.tag, "T");
            EXPECT_FLOAT_EQ(reports[0].pan, c.pan) << c.answer;
            EXPECT_FLOAT_EQ(reports[0].tilt, c.tilt) << c.answer;
            EXPECT_FLOAT_EQ(reports[0].zoom, c.zoom) << c.answer;
            EXPECT_EQ(reports[0].status, c.status) << c.answer;
        }
    }
}

TEST_F(SamsungIPTest, CentringNormalisesAndNeverSendsNaN)
{
    // Pan wraps into one turn (370 - 360 = 10, -30 + 360 = 330), tilt is held to 0..90 and zoom is
    // raised to at least 1.
    const struct {
        const char* answer;
        const char* sent;
    } cases[] = {
        {"pan:370\ntilt:10\nzoom:2\n", "pan=10.00&tilt=10.00&zoom=2.00"},
        {"pan:-30\ntilt:10\nzoom:2\n", "pan=330.00&tilt=10.00&zoom=2.00"},
        {"pan:20\ntilt:-5\nzoom:2\n", "pan=20.00&tilt=0.00&zoom=2.00"},
        {"pan:20\ntilt:95\nzoom:2\n", "pan=20.00&tilt=90.00&zoom=2.00"},
        {"pan:20\ntilt:10\nzoom:0.5\n", "pan=20.00&tilt=10.00&zoom=1.00"},
        {"pan:20\ntilt:10\nzoom:0\n", "pan=20.00&tilt=10.00&zoom=1.00"},
    };
    for (const auto& c : cases) {
        auto camera = MakeGen1Known();
        // The offset from the centre is zero here, so the move repeats the camera's answer and any
        // difference comes from the normalising alone.
        camera->CenterOnPoint(50, 50);   // the picture's centre: the camera stays
        // Drops the centring's own position query, leaving only the move that the answer triggers.
        h.http.Clear();
        DeliverReply(*camera, kSamsungIPPositionReply, c.answer);
        EXPECT_EQ(h.http.Urls(),
                  (std::vector<std::string>{std::string("http://cam.example:8080/cgi-bin/ptz.cgi?move=absmove&") + c.sent}))
            << c.answer;
        // The centring is used up by one answer, so a later one is free to be reported.
        EXPECT_FALSE(camera->IsCentrePending());
    }

    // Off the centre with zoom 0 in the answer: the offsets divide by 1, not by 0.
    for (int x : {0, 100}) {
        h.http.Clear();
        auto camera = h.MakeOnHttp<CSamsungIP2Device>(Record(kCamSamsungIP2));
        // 0 and 100 percent are the left and right edges, offsets -100 and 100 from the centre, so
        // both directions are tried.
        camera->CenterOnPoint(x, 0);
        DeliverReply(*camera, kSamsungIPPositionReply, "Pan=100\nTilt=30\nZoom=0\n");
        const std::string url = h.http.Urls().back();
        EXPECT_EQ(url.find("nan"), std::string::npos) << url;
        // Also shows that the last request is the move: the position query has no "&Zoom=1.00" in
        // it.
        EXPECT_NE(url.find("&Zoom=1.00"), std::string::npos) << url;
        EXPECT_EQ(url.find("Pan=100.00"), std::string::npos) << url;   // it moved
    }
}

// One answer does one job. The centring goes first although the report was asked for earlier, and
// the report's request stays kept until the second answer.
TEST_F(SamsungIPTest, AnAnswerDuringACentringServesTheCentringAlone)
{
    auto camera = MakeGen1Known();
    camera->RequestPosition({"T1", "127.0.0.1", 9});
    camera->CenterOnPoint(50, 50);
    // Two queries wait: the centring's has its own mask, so it leaves the report's alone.
    const auto calls = h.http.Calls();
    // Must hold before the next line, where subtracting 2 from a smaller unsigned size would wrap
    // round to a huge index.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_NE(calls[calls.size() - 1].kindMask, calls[calls.size() - 2].kindMask);
    DeliverReply(*camera, kSamsungIPPositionReply, "pan:1\ntilt:2\nzoom:3\n");
    EXPECT_TRUE(h.reports.Reports().empty());
    // The next answer is reported to the client that asked.
    DeliverReply(*camera, kSamsungIPPositionReply, "pan:1\ntilt:2\nzoom:3\n");
    ASSERT_EQ(h.reports.Reports().size(), 1u);
    EXPECT_EQ(h.reports.Reports()[0].request.tag, "T1");
}

TEST_F(SamsungIPTest, WithoutAnHttpConnectionNothingIsSent)
{
    // This connection exists but is not an HTTP one. The second camera below has none at all, and
    // both must behave the same.
    auto camera = h.MakeWith<CSamsungIPDevice>(Record(kCamSamsungIP), &h.connection);
    camera->PanRight(50);
    camera->RequestPosition({"T", "127.0.0.1", 9});
    auto camera2 = h.MakeWith<CSamsungIP2Device>(Record(kCamSamsungIP2), nullptr);
    camera2->PanRight(50);
    // Both counters are checked, so the commands must not have gone to the plain connection
    // either.
    EXPECT_EQ(h.connection.Count(), 0u);
    EXPECT_EQ(h.http.Count(), 0u);
    EXPECT_EQ(camera2->GetStatusText(), "");
}
