// The Acumen driver: the request table with its speeds, masks and camera id, absolute
// positions, and the position answer short, long, malformed and correct, also under a
// decimal-comma locale.

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "server/drivers/acumen/acumendevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

using Lines = std::vector<std::string>;

// Builds devices on the harness's recording HTTP connection, so the tests compare the URLs a call
// queued without any network.
class AcumenTest : public ::testing::Test {
protected:
    CCamConfig Record(int comm = 3)
    {
        CCamConfig record = DriverHarness::Record(kCamAcumen, kConnIPCamera);
        // Includes a port, which the driver's address check has to let through.
        record.addrINet = "127.0.0.1:8080";
        record.comm = comm;
        return record;
    }
    std::unique_ptr<CAcumenDevice> Make(int comm = 3) { return h.MakeOnHttp<CAcumenDevice>(Record(comm)); }

    // "<url after the host> /<mask>" of each queued request.
    Lines Queued() const
    {
        Lines out;
        for (const HttpCall& call : h.http.Calls()) {
            const std::string prefix = "http://127.0.0.1:8080/";
            // A URL for another host stays whole behind a "?", so it fails the comparison and
            // shows itself in the message.
            std::string url = call.url.rfind(prefix, 0) == 0 ? call.url.substr(prefix.size()) : "?" + call.url;
            out.push_back(url + " /" + std::to_string(call.kindMask));
        }
        return out;
    }

    DriverHarness h;
};

TEST_F(AcumenTest, RequestTable)
{
    auto device = Make();
    // Masks are compared as plain numbers, so this one includes its stop flag.
    const int stop = kKindAcumenStop;
    // Speeds follow s x 7 / 100, truncated: 14 gives 98 / 100 = 0, 50 gives 3, and a tilt of -29
    // gives -2, sent as rtilt=2 because up is positive for the camera. The float nearest to
    // -12.345 lies slightly beyond it, so two decimals give -12.35. The "Position" row must stay
    // last, since the checks after the loop read its request.
    const struct {
        const char* name;
        std::function<void(CAcumenDevice&)> op;
        Lines requests;
    } cases[] = {
        {"PanRight 100", [](auto& d) { d.PanRight(100); }, {"control?camid=3&rpan=7 /1"}},
        {"PanRight 14", [](auto& d) { d.PanRight(14); }, {"control?camid=3&rpan=0 /1"}},
        {"PanLeft 50", [](auto& d) { d.PanLeft(50); }, {"control?camid=3&rpan=-3 /1"}},
        {"TiltUp 30", [](auto& d) { d.TiltUp(30); }, {"control?camid=3&rtilt=2 /2"}},
        {"TiltDown 100", [](auto& d) { d.TiltDown(100); }, {"control?camid=3&rtilt=-7 /2"}},
        {"Diagonal", [](auto& d) { d.MoveDiagonal(-100, 100); }, {"control?camid=3&rpan=-7&rtilt=-7 /3"}},
        {"Diagonal up", [](auto& d) { d.MoveDiagonal(50, -29); }, {"control?camid=3&rpan=3&rtilt=2 /3"}},
        {"Diagonal 0", [](auto& d) { d.MoveDiagonal(0, 0); }, {"control?camid=3&stop=1 /" + std::to_string(stop)}},
        {"Stops", [](auto& d) { d.StopPan(); d.StopTilt(); d.StopPanTilt(); d.StopZoom(); d.StopFocus(); d.StopIris(); },
         Lines(6, "control?camid=3&stop=1 /" + std::to_string(stop))},
        {"ZoomIn", [](auto& d) { d.ZoomIn(50); }, {"control?camid=3&rzoom=-1 /4"}},
        {"ZoomOut", [](auto& d) { d.ZoomOut(50); }, {"control?camid=3&rzoom=1 /4"}},
        {"Focus", [](auto& d) { d.FocusFar(50); d.FocusNear(50); }, {"camera?camid=3&focus=1 /0", "camera?camid=3&focus=-1 /0"}},
        {"Iris", [](auto& d) { d.IrisOpen(50); d.IrisClose(50); }, {"camera?camid=3&iris=1 /0", "camera?camid=3&iris=-1 /0"}},
        {"SetPreset", [](auto& d) { d.SetPreset(4); }, {"ptzpreset?camid=3&set_preset=5 /" + std::to_string(kKindStore)}},
        {"GotoPreset", [](auto& d) { d.GotoPreset(0); }, {"ptzpreset?camid=3&goto_preset=1 /8"}},
        {"Bad presets", [](auto& d) { d.GotoPreset(-1); d.SetPreset(std::numeric_limits<int>::max()); }, {}},
        {"Absolute", [](auto& d) { d.SetAbsolutePosition(-12.345f, 30, 2.5f); },
         {"control?camid=3&panposdegree=-12.35&tiltposdegree=30.00&zoomposdegree=2.50 /" +
          std::to_string(kKindAcumenPosition)}},
        {"Absolute nan", [](auto& d) { d.SetAbsolutePosition(std::numeric_limits<float>::quiet_NaN(), 0, 1); }, {}},
        {"Centre", [](auto& d) { d.CenterOnPoint(10, 90); }, {}},
        {"Position", [](auto& d) { d.RequestPosition({"T", "127.0.0.1", 1}); }, {"control?camid=3&cmd=getallposdegree /1024"}},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so a row that expects no request really shows that nothing was
        // sent.
        h.http.Clear();
        c.op(*device);
        EXPECT_EQ(Queued(), c.requests) << c.name;
    }
    // The list still holds the request of the last row. Its reply length of -1 asks for the whole
    // body, and "Cam" is the name the harness gave the record, as Record sets none.
    const HttpCall query = h.http.Calls().at(0);
    EXPECT_EQ(query.replyKind, kAcumenPositionReply);
    EXPECT_EQ(query.replyLength, -1);
    EXPECT_EQ(query.deviceName, "Cam");
}

TEST_F(AcumenTest, PositionAnswerIsReadByItsEqualSigns)
{
    // The second row mixes blanks, a plus sign, an exponent and a tab. 1e39 fits a double, so only
    // the check against the float range can refuse it. The padded answer is valid in its first 19
    // bytes and 1119 bytes long in all, so its length is the one reason to refuse it. In the last
    // row the ",5" and ",25" are passed over on the way to the next "=".
    const struct {
        std::string answer;
        bool read;
        float pan, tilt, zoom;
    } cases[] = {
        {"pan=10.5&tilt=20&zoom=3", true, 10.5f, 20, 3},
        {"a= -170.25\nb=+45.5e0\nc=\t12", true, -170.25f, 45.5f, 12},
        {"x=1=2=3", true, 1, 2, 3},
        {"pan=10.5&tilt=20", false, 0, 0, 0},           // two signs only
        {"pan=10.5&tilt=&zoom=3", false, 0, 0, 0},      // a sign without its number
        {"pan=nan&tilt=1&zoom=1", false, 0, 0, 0},
        {"pan=1&tilt=inf&zoom=1", false, 0, 0, 0},
        {"pan=1&tilt=1&zoom=1e39", false, 0, 0, 0},     // beyond a float
        {"pan=1&tilt=1&zoom=+-1", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"pan=1&tilt=2&zoom=3" + std::string(1100, ' '), false, 0, 0, 0},   // longer than 1024 bytes
        {"pan=10,5&tilt=20,25&zoom=3", true, 10, 20, 3},           // read up to the comma
    };
    for (const auto& c : cases) {
        const auto position = AcumenReadPosition(c.answer);
        // Must be an ASSERT: after a mismatch the lines below would read a position that is not
        // there.
        ASSERT_EQ(position.has_value(), c.read) << c.answer;
        if (c.read) {
            EXPECT_FLOAT_EQ(position->pan, c.pan) << c.answer;
            EXPECT_FLOAT_EQ(position->tilt, c.tilt) << c.answer;
            EXPECT_FLOAT_EQ(position->zoom, c.zoom) << c.answer;
        }
    }
}

TEST_F(AcumenTest, OneReportPerRequestLocaleFree)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied into a string, because the buffer setlocale returns may be overwritten by the next
    // call, and that call follows at once.
    const std::string saved = old ? old : "C";
    // Under this locale a reader that follows it would stop at the point of "10.5" and give 10, so
    // the fractions expected below show that the locale is not used.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the setup script generates de_DE.UTF-8";

    auto device = Make();
    // The answer is a good one, so the missing request is the only reason for no report.
    DeliverReply(*device, kAcumenPositionReply, "pan=10.5&tilt=20&zoom=3");   // nobody asked
    EXPECT_TRUE(h.reports.Reports().empty());

    device->RequestPosition({"T9", "127.0.0.1", 4000});
    DeliverReply(*device, kAcumenPositionReply + 1, "pan=1&tilt=2&zoom=3");   // another kind
    DeliverReply(*device, kAcumenPositionReply, "pan=10.5&tilt=20");          // malformed
    // Neither the answer of another kind nor the one with two numbers may use up the request; the
    // next good answer must still be able to complete it.
    EXPECT_TRUE(device->IsReportPending());
    DeliverReply(*device, kAcumenPositionReply, "pan=10.5&tilt=20.25&zoom=3");
    // Its values differ from the answer before, so a report made from it would show in the count
    // and in the numbers.
    DeliverReply(*device, kAcumenPositionReply, "pan=1&tilt=2&zoom=3");       // no second report
    // Put back before the ASSERT below, which leaves the test when it fails and would hand the
    // German locale on to later tests.
    std::setlocale(LC_ALL, saved.c_str());

    ASSERT_EQ(h.reports.Reports().size(), 1u);
    const auto report = h.reports.Reports().at(0);
    // Compares the whole request, so the tag, the address and the port must all come back as they
    // were given.
    EXPECT_EQ(report.request, (CPositionRequest{"T9", "127.0.0.1", 4000}));
    EXPECT_FLOAT_EQ(report.pan, 10.5f);
    EXPECT_FLOAT_EQ(report.tilt, 20.25f);
    EXPECT_FLOAT_EQ(report.zoom, 3.0f);
    EXPECT_EQ(report.status, 0);
    EXPECT_FALSE(device->IsReportPending());
}

TEST_F(AcumenTest, AnAddressThatCouldMoveTheRequestSendsNothing)
{
    CCamConfig record = Record();
    // Put in front of "/control?camid=3&...", this text would turn the whole command into the
    // value of "x" on another path, so the driver has to refuse the address.
    record.addrINet = "127.0.0.1/evil?x=";
    auto device = h.MakeOnHttp<CAcumenDevice>(record);
    device->PanRight(50);
    device->RequestPosition({"T", "127.0.0.1", 1});
    // Covers both ways out, the command and the position query, as each builds its own URL.
    EXPECT_EQ(h.http.Count(), 0u);
    EXPECT_EQ(device->GetStatusText(), "Not connected");
}

}   // namespace
