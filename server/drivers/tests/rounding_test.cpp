// Angles and zoom factors the client sends as decimal text and the server keeps as floats,
// scaled into each camera's whole units: the values whose float lies just below the
// decimal (0.7, 2.3, 1.1 tenths, 359.9) truncate to what the client meant, and a value
// that does lie below a unit (359.99) still truncates down, as the cameras count. The
// worked examples of each driver stay in the driver's own tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/devices/driverfactory.h"
#include "server/devices/meantvalue.h"
#include "server/drivers/axis/axisdevice.h"
#include "server/drivers/cbc/cbcframes.h"
#include "server/drivers/dallmeier/dallmeierptz.h"
#include "server/drivers/everfocus/everfocusframe.h"
#include "server/drivers/hikvision/hikvisionposition.h"
#include "server/drivers/lilin/lilin2device.h"
#include "server/drivers/panasonic/panasonicmessages.h"
#include "server/drivers/pelco/pelcoframes.h"
#include "server/drivers/qv485/qv485device.h"
#include "server/drivers/samsung/samsungdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "server/drivers/tests/meantsweep.h"

namespace {

// The URLs (and bodies) an HTTP driver queues for one absolute position.
std::vector<std::string> HttpPosition(int camType, float pan, float tilt, float zoom)
{
    DriverHarness h;
    CCamConfig record = DriverHarness::Record(camType, kConnIPCamera);
    record.addrINet = "cam.example";
    auto device = AllRegisteredDrivers().Find(camType).maker(record, &h.http, h.Services());
    h.http.Clear();
    device->SetAbsolutePosition(pan, tilt, zoom);
    std::vector<std::string> out;
    for (const HttpCall& c : h.http.Calls())
        out.push_back(c.url + (c.body.empty() ? "" : " " + c.body));
    return out;
}

void SweepDriver(const char* name, int camType, bool http, bool panAxis, int from, int to,
                 const std::function<long(const std::vector<Queued>&)>& read,
                 const std::function<long(long)>& decimal)
{
    SweepDriver(SweepRow{name, camType, http, panAxis ? SweepAxis::Pan : SweepAxis::Tilt, from, to, read, decimal});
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
    auto device = AllRegisteredDrivers().Find(kCamPanasonicOld).maker(DriverHarness::Record(kCamPanasonicOld), &h.connection,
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

TEST(MeantUnits, DallmeierUnitsAreTruncatedFromTheMeantAngles)
{
    const struct {
        float pan, tilt, zoom;
        int panUnits, tiltUnits, zoomUnits;
    } cases[] = {
        {0.45f, 0.45f, 2.0f, 64, 64, 6700},           // 0.45 degrees is 64 units, not 63
        {2.25f, 90.0f, 4.0f, 320, 12800, 11700},      // exact floats: as before
        {359.99f, 1.1f, 16.0f, 51198, 156, 18400},    // a value below a unit still truncates down
        {45.0f, 45.0f, 8.0f, 6400, 6400, 16000},
    };
    for (const auto& c : cases) {
        DriverHarness h;
        auto device = AllRegisteredDrivers().Find(kCamDallmeier).maker(DriverHarness::Record(kCamDallmeier, kConnDallmeier),
                                                          &h.connection, h.Services());
        h.connection.Clear();
        device->SetAbsolutePosition(c.pan, c.tilt, c.zoom);
        ASSERT_EQ(h.connection.Count(), 1u) << c.pan;
        const std::vector<std::uint8_t> f = h.connection.Requests().at(0).bytes;
        ASSERT_EQ(f.size(), 13u);
        EXPECT_EQ((f[6] << 8) | f[7], c.panUnits) << c.pan;
        EXPECT_EQ((f[8] << 8) | f[9], c.tiltUnits) << c.tilt;
        EXPECT_EQ((f[10] << 8) | f[11], c.zoomUnits) << c.zoom;
    }
}

// The hub's position bytes: the pan in 255ths of a turn, tilt and zoom in whole units. No
// decimal a client writes lies just below one of these units (a whole 255th of a turn is
// a multiple of 24/17 degrees), so the meant values change no byte; the rows hold the
// values around the units' edges.
TEST(MeantUnits, QV485HubPositionBytes)
{
    const struct {
        float pan, tilt, zoom;
        const char* bytes;
    } cases[] = {
        {24.0f, 2.3f, 2.3f, "52 11 02 02 00"},     // 17 255ths; 2.3 truncates to 2
        {0.7f, 0.7f, 1.1f, "52 00 00 01 00"},
        {359.99f, 89.99f, 31.99f, "52 fe 59 1f 00"},
        {120.0f, 45.0f, 4.0f, "52 55 2d 04 00"},
    };
    for (const auto& c : cases) {
        DriverHarness h;
        CCamConfig record = DriverHarness::Record(kCamKalatel, kConnQV485Comm);
        auto device = AllRegisteredDrivers().Find(kCamKalatel).maker(record, &h.connection, h.Services());
        auto* hub = dynamic_cast<CQV485Device*>(device.get());
        ASSERT_NE(hub, nullptr);
        h.connection.Clear();
        hub->GotoHubPosition(c.pan, c.tilt, c.zoom);
        ASSERT_EQ(h.connection.Count(), 1u);
        EXPECT_EQ(h.connection.Requests().at(0).Hex(), c.bytes) << c.pan << " " << c.tilt << " " << c.zoom;
    }
}

// Zoom units of the HTTP drivers that take a curve, and the decimal fields of those that
// send degrees: each carries what the client meant.
TEST(MeantUnits, HttpZoomUnitsAndDecimalFields)
{
    const struct {
        int camType;
        const char* name;
        float pan, tilt, zoom;
        std::vector<std::string> parts;
    } cases[] = {
        {kCamRVI, "RVI", 0.7f, 2.3f, 2.0f, {"arg1=0.70&arg2=2.30&arg3=50.00"}},
        {kCamRVI, "RVI", 359.9f, 1.1f, 4.0f, {"arg1=359.90&arg2=1.10&arg3=90.00"}},
        {kCamBeward, "Beward", 10.0f, 20.0f, 2.0f, {"&zoom=960"}},
        {kCamBeward, "Beward", 10.0f, 20.0f, 8.0f, {"&zoom=1600"}},
        {kCamSamsungIP, "Samsung IP", 0.7f, 2.3f, 2.3f, {"pan=0.70&tilt=2.30&zoom=2.30"}},
        {kCamSamsungIP, "Samsung IP", 359.9f, 1.1f, 1.1f, {"pan=359.90&tilt=1.10&zoom=1.10"}},
        {kCamSamsungIP2, "Samsung IP2", 0.7f, 2.3f, 2.3f, {"Pan=0.70&Tilt=2.30&Zoom=2.30"}},
    };
    for (const auto& c : cases) {
        const auto sent = HttpPosition(c.camType, c.pan, c.tilt, c.zoom);
        for (const std::string& part : c.parts)
            EXPECT_TRUE(AnyContains(sent, part)) << c.name << " " << c.pan << "/" << c.tilt << "/" << c.zoom
                                                 << ": no " << part << " in " << (sent.empty() ? "" : sent.back());
    }
}

// Every hundredth of each field's range, through the driver's own scaling, against the
// same scaling done on the decimal in whole numbers: no choice of lucky values.
TEST(MeantUnits, EveryHundredthOfEachScalingIsWhatTheDecimalGives)
{
    SweepHundredths("Pelco pan/tilt", 0, 35999, [](float f) { return long{*PelcoAngleHundredths(f)}; },
                    [](long h) { return h; });
    SweepHundredths("Pelco below 0", -35999, -1, [](float f) { return long{*PelcoAngleHundredths(f)}; },
                    [](long h) { return 36000 + h; });
    SweepHundredths("Axis zoom", 100, 2000, [](float f) { return long{AxisCameraZoom(f)}; },
                    [](long h) { return std::clamp((585 * h - 58400) / 100, 1L, 9999L); });
    SweepHundredths("Dallmeier pan", 0, 35999, [](float f) { return long{DallmeierPanUnits(MeantValue(f))}; },
                    [](long h) { return h * 51200 / 36000; });
    SweepHundredths("Dallmeier tilt", 0, 9000, [](float f) { return long{DallmeierTiltUnits(MeantValue(f))}; },
                    [](long h) { return h * 25600 / 18000; });
    SweepHundredths("EverFocus pan", 0, 35999, [](float f) { return long{*EverFocusPanTenths(f)}; },
                    [](long h) { return h / 10; });
    SweepHundredths("EverFocus tilt", 0, 9000, [](float f) { return long{*EverFocusTiltTenths(f)}; },
                    [](long h) { return h / 10; });
    SweepHundredths("CBC pan", 0, 35999, [](float f) { return long{CbcPanValue(MeantValue(f))}; },
                    [](long h) { return 1 + h * 1600 / 36000; });
    SweepHundredths("CBC tilt", 0, 9000, [](float f) { return long{CbcTiltValue(MeantValue(f), 0)}; },
                    [](long h) { return h * 200 / 9000; });
    SweepHundredths("Hikvision tenths", 0, 35999, [](float f) { return long{HikvisionTenths(MeantValue(f))}; },
                    [](long h) { return h / 10; });
}

// The same, through the drivers whose scaling sits inside SetAbsolutePosition.
TEST(MeantUnits, EveryHundredthThroughPanasonic)
{
    const auto panasonic = [](const std::vector<Queued>& q, bool pan) -> long {
        for (const Queued& r : q) {
            const std::size_t at = r.text.find("GC^:20214C2:2022");
            int p1 = 0, p2 = 0, t1 = 0, t2 = 0;
            if (at != std::string::npos &&
                std::sscanf(r.text.c_str() + at, "GC^:20214C2:2022%2d8:2022%2d9:2022%2dA:2022%2d3", &p1, &p2, &t1,
                            &t2) == 4)
                return pan ? p1 * 100 + p2 : t1 * 100 + t2;
        }
        return -1;
    };
    SweepDriver("Panasonic pan", kCamPanasonicOld, false, true, 0, 35999,
                [&](const std::vector<Queued>& q) { return panasonic(q, true); }, [](long h) { return h / 10; });
    SweepDriver("Panasonic tilt", kCamPanasonicOld, false, false, 0, 9000,
                [&](const std::vector<Queued>& q) { return panasonic(q, false); }, [](long h) { return h / 10; });
}

TEST(MeantUnits, EveryHundredthThroughActi)
{
    SweepDriver("Acti pan", kCamActi, true, true, 0, 35999,
                [](const std::vector<Queued>& q) { return NumberAfter(q, "position=absolute,"); },
                [](long h) { return h; });
}

TEST(MeantUnits, EveryHundredthThroughPelcoIP)
{
    SweepDriver("Pelco IP pan", kCamPelcoIP, true, true, 0, 35999,
                [](const std::vector<Queued>& q) { return NumberAfter(q, "<x>"); }, [](long h) { return h; });
}

TEST(MeantUnits, EveryHundredthThroughPanasonicWV)
{
    SweepDriver("Panasonic WV pan", kCamPanasonicWV, true, true, 0, 35999,
                [](const std::vector<Queued>& q) { return NumberAfter(q, "absctrl?pan="); },
                [](long h) { return h / 10; });
}

TEST(MeantUnits, EveryHundredthThroughLiLin2)
{
    // LiLin2 rounds to the nearest unit of a turn that runs the other way.
    SweepDriver("LiLin2 pan", kCamLiLinMLP2, false, true, 0, 35999,
                [](const std::vector<Queued>& q) { return FrameWord(q, kKindLiLin2AbsPan, 4); },
                [](long h) { return std::min((2 * (36000 - h) * kLiLin2PanUnits + 36000) / 72000, long{kLiLin2PanUnits}); });
    SweepDriver("LiLin2 tilt", kCamLiLinMLP2, false, false, 0, 9000,
                [](const std::vector<Queued>& q) { return FrameWord(q, kKindLiLin2AbsTilt, 4); },
                [](long h) { return kLiLin2TiltHorizon + (2 * h * kLiLin2TiltSpan + 9000) / 18000; });
}

TEST(MeantUnits, EveryHundredthThroughSamsung)
{
    // Samsung: 5 pan units a degree, 5 tilt units a degree, in one word of the frame.
    const auto samsung = [](const std::vector<Queued>& q, bool pan) -> long {
        for (const Queued& r : q)
            if (r.kindMask == kKindSamsungPosition && r.text.size() == 9) {
                const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<BYTE>(r.text[i])); };
                const std::uint32_t word = (b(4) << 24) | (b(5) << 16) | (b(6) << 8) | b(7);
                return pan ? long(word >> 21) : long((word >> 12) & 0x1FF);
            }
        return -1;
    };
    SweepDriver("Samsung pan", kCamSamsungVeyra, false, true, 0, 35999,
                [&](const std::vector<Queued>& q) { return samsung(q, true); }, [](long h) { return h / 20; });
    SweepDriver("Samsung tilt", kCamSamsungVeyra, false, false, 0, 9000,
                [&](const std::vector<Queued>& q) { return samsung(q, false); }, [](long h) { return h / 20; });
}
