// Angles and zoom factors the client sends as decimal text and the server keeps as floats,
// scaled into each camera's whole units: the values whose float lies just below the
// decimal (0.7, 2.3, 1.1 tenths, 359.9) truncate to what the client meant, and a value
// that does lie below a unit (359.99) still truncates down, as the cameras count. The
// worked examples of each driver stay in the driver's own tests.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/devices/driverfactory.h"
#include "server/devices/meantvalue.h"
#include "server/drivers/cbc/cbcframes.h"
#include "server/drivers/everfocus/everfocusframe.h"
#include "server/drivers/panasonic/panasonicmessages.h"
#include "server/drivers/pelco/pelcoframes.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

const DriverTable& Drivers()
{
    static const DriverTable table = [] {
        DriverTable t;
        RegisterAllDrivers(t);
        return t;
    }();
    return table;
}

// The URLs (and bodies) an HTTP driver queues for one absolute position.
std::vector<std::string> HttpPosition(int camType, float pan, float tilt, float zoom)
{
    DriverHarness h;
    CCamConfig record = DriverHarness::Record(camType, kConnIPCamera);
    record.addrINet = "cam.example";
    auto device = Drivers().Find(camType).maker(record, &h.http, h.Services());
    h.http.Clear();
    device->SetAbsolutePosition(pan, tilt, zoom);
    std::vector<std::string> out;
    for (const HttpCall& c : h.http.Calls())
        out.push_back(c.url + (c.body.empty() ? "" : " " + c.body));
    return out;
}

bool AnyContains(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

}   // namespace

TEST(MeantUnits, SerialFramesCarryTheUnitsTheClientMeant)
{
    // EverFocus: tenths of a degree, the pan within one turn, the tilt 0..90.
    EXPECT_EQ(EverFocusPanTenths(0.7f), 7);
    EXPECT_EQ(EverFocusPanTenths(1.1f), 11);
    EXPECT_EQ(EverFocusPanTenths(359.9f), 3599);
    EXPECT_EQ(EverFocusPanTenths(359.99f), 3599);
    EXPECT_EQ(EverFocusPanTenths(-0.7f), 3593);
    EXPECT_EQ(EverFocusTiltTenths(2.3f), 23);
    EXPECT_EQ(EverFocusTiltTenths(0.7f), 7);
    // Pelco: hundredths, already taken in single precision.
    EXPECT_EQ(PelcoAngleHundredths(0.7f), 70);
    EXPECT_EQ(PelcoAngleHundredths(2.3f), 230);
    EXPECT_EQ(PelcoAngleHundredths(1.1f), 110);
    EXPECT_EQ(PelcoAngleHundredths(359.9f), 35990);
    // CBC pan/tilt: 200 units per 90 degrees of tilt; 0.45 degrees is exactly one unit.
    EXPECT_EQ(CbcTiltValue(MeantValue(0.45f), 0), 1);
    EXPECT_EQ(CbcTiltValue(MeantValue(2.25f), 0), 5);
}

TEST(MeantUnits, PanasonicTenthsOfPanTiltAndZoom)
{
    DriverHarness h;
    auto device = Drivers().Find(kCamPanasonicOld).maker(DriverHarness::Record(kCamPanasonicOld), &h.connection,
                                                         h.Services());
    h.connection.Clear();
    device->SetAbsolutePosition(0.7f, 2.3f, 2.3f);
    std::string sent;
    for (const SentRequest& r : h.connection.Requests())
        sent += std::string(r.bytes.begin(), r.bytes.end()) + "|";
    // Pan 7 and tilt 23 tenths; the zoom x2.3 as 0023 in two two-digit groups.
    EXPECT_NE(sent.find(PanasonicAbsoluteMessage(1, 7, 23)), std::string::npos) << sent;
    EXPECT_NE(sent.find("20214B0:2022008:2022231"), std::string::npos) << sent;
}

TEST(MeantUnits, HttpDriversCarryTheUnitsTheClientMeant)
{
    const struct {
        int camType;
        const char* name;
        float pan, tilt, zoom;
        std::vector<std::string> parts;   // each must appear in one of the requests
    } cases[] = {
        {kCamActi, "Acti", 0.7f, 2.3f, 1.0f, {"position=absolute,70,230,5,5"}},
        {kCamActi, "Acti", 359.9f, 1.1f, 1.0f, {"position=absolute,35990,110,5,5"}},
        {kCamPanasonicWV, "Panasonic WV", 0.7f, 2.3f, 2.3f, {"absctrl?pan=7&tilt=23&zoom=23"}},
        {kCamPanasonicWV, "Panasonic WV", 359.9f, 1.1f, 0.0f, {"absctrl?pan=3599&tilt=11"}},
        {kCamPelcoIP, "Pelco IP", 0.7f, 2.3f, 2.3f,
         {"<x>70</x><y>-230</y>", "<magnification>230</magnification>"}},
        {kCamPelcoIP, "Pelco IP", 359.9f, 1.1f, 1.1f,
         {"<x>35990</x><y>-110</y>", "<magnification>110</magnification>"}},
    };
    for (const auto& c : cases) {
        const auto sent = HttpPosition(c.camType, c.pan, c.tilt, c.zoom);
        for (const std::string& part : c.parts)
            EXPECT_TRUE(AnyContains(sent, part)) << c.name << " " << c.pan << "/" << c.tilt << ": no " << part
                                                 << " in " << (sent.empty() ? "" : sent[0]);
    }
}
