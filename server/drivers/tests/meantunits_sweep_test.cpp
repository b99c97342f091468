// Every scaling of every driver that positions a camera, swept over every hundredth of its
// range: pan, tilt and zoom, through the driver's own SetAbsolutePosition where the
// scaling sits inside it, against the same scaling done on the decimal the client typed.
// The rows of rounding_test.cpp (Pelco, Dallmeier and CBC angles, EverFocus, Hikvision
// tenths, Panasonic, Acti and Pelco IP pans, LiLin2 and Samsung angles) are not repeated;
// ONVIF's, which needs the camera's discovery first, sits with the ONVIF tests.
//
// A row's decimal side is whole-number arithmetic where the scaling is a ratio; where a
// zoom curve stands between, it is the curve at the decimal itself, so what a row checks
// is that the driver reads the value the client meant, never the float below it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "server/devices/meantvalue.h"
#include "server/drivers/dallmeier/dallmeierptz.h"
#include "server/drivers/everfocus/everfocusframe.h"
#include "server/drivers/hikvision/hikvisionposition.h"
#include "server/drivers/lilin/lilin2device.h"
#include "server/drivers/qv485/qv485device.h"
#include "server/drivers/samsung/samsungdevice.h"
#include "server/drivers/samsung/samsungtdevice.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "server/drivers/tests/meantsweep.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace meantsweep {

// The curve's units at the decimal factor h / 100, held to [lo, hi], truncated.
long CurveUnits(ZoomCurve curve, long h, double lo, double hi)
{
    const double factor = std::clamp(h / 100.0, lo, hi);
    return static_cast<long>(std::trunc(SnapWhole(FactorToUnitsClamped(curve, factor))));
}

// Floor division, for rounding halves up below zero.
long FloorDiv(long a, long b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// The n-th (from 0) integer of "position=absolute,p,t,..." in an Acti request.
long ActiField(const std::vector<Queued>& q, int n)
{
    for (const Queued& r : q) {
        const std::size_t at = r.text.find("position=absolute,");
        long p = 0, t = 0;
        if (at != std::string::npos && std::sscanf(r.text.c_str() + at, "position=absolute,%ld,%ld", &p, &t) == 2)
            return n == 0 ? p : t;
    }
    return -1;
}

const std::vector<SweepRow>& Rows()
{
    static const std::vector<SweepRow> rows = {
        // Samsung T: a 16-bit word per axis, 44799 a turn, the tilt from -5 over 190 degrees.
        {"Samsung T pan", kCamSamsungT, false, SweepAxis::Pan, 0, 35999,
         [](const auto& q) { return FrameWord(q, kKindSamsungTPanTilt, 5); }, [](long h) { return h * 44799 / 36000; }},
        {"Samsung T tilt", kCamSamsungT, false, SweepAxis::Tilt, 0, 9000,
         [](const auto& q) { return FrameWord(q, kKindSamsungTPanTilt, 7); },
         [](long h) { return (h + 500) * 23644 / 19000; }},
        {"Samsung T zoom", kCamSamsungT, false, SweepAxis::Zoom, 100, 3000,
         [](const auto& q) { return FrameWord(q, kKindSamsungTZoomTo, 5); },
         [](long h) { return std::max(0L, CurveUnits(ZoomCurve::SamsungT, h, 0.0, 1e9)); }},
        // Samsung: the zoom units in the low 12 bits of the position word.
        {"Samsung zoom", kCamSamsungVeyra, false, SweepAxis::Zoom, 100, 2200,
         [](const auto& q) {
             for (const Queued& r : q)
                 if (r.kindMask == kKindSamsungPosition && r.text.size() == 9)
                     return static_cast<long>(((static_cast<BYTE>(r.text[6]) << 8) | static_cast<BYTE>(r.text[7])) & 0xFFF);
             return -1L;
         },
         [](long h) {
             const double units = std::trunc(SnapWhole(FactorToUnits(ZoomCurve::Samsung, std::clamp(h / 100.0, 1.0, 22.0))));
             return static_cast<long>(std::clamp(units, 0.0, kSamsungMaxZoomUnits));
         }},
        // LiLin2: the zoom value rounded to the nearest unit of its curve.
        {"LiLin2 zoom", kCamLiLinMLP2, false, SweepAxis::Zoom, 100, 2500,
         [](const auto& q) { return FrameWord(q, kKindLiLin2AbsZoom, 4); },
         [](long h) {
             return static_cast<long>(
                 std::floor(SnapWhole(FactorToUnitsClamped(ZoomCurve::LiLin2, std::clamp(h / 100.0, 1.0, 25.0)) + 0.5)));
         }},
        // Panasonic: tenths of the zoom factor in the block N message.
        {"Panasonic zoom", kCamPanasonicOld, false, SweepAxis::Zoom, 100, 3000,
         [](const auto& q) {
             for (const Queued& r : q) {
                 const std::size_t at = r.text.find("20214B0:2022");
                 int a = 0, b = 0;
                 if (at != std::string::npos && std::sscanf(r.text.c_str() + at, "20214B0:2022%2d8:2022%2d1", &a, &b) == 2)
                     return static_cast<long>(a * 100 + b);
             }
             return -1L;
         },
         [](long h) { return h / 10; }},
        // Axis: whole degrees, pan -180..180, tilt upward.
        {"Axis pan", kCamAxis, true, SweepAxis::Pan, 0, 35999, [](const auto& q) { return NumberAfter(q, "&pan="); },
         [](long h) { return (h > 18000 ? h - 36000 : h) / 100; }},
        {"Axis tilt", kCamAxis, true, SweepAxis::Tilt, 0, 9000, [](const auto& q) { return NumberAfter(q, "&tilt="); },
         [](long h) { return -(h / 100); }},
        // Acti: hundredths of pan and tilt, the zoom on its curve.
        {"Acti tilt", kCamActi, true, SweepAxis::Tilt, 0, 9000, [](const auto& q) { return ActiField(q, 1); },
         [](long h) { return h; }},
        {"Acti zoom", kCamActi, true, SweepAxis::Zoom, 100, 800, [](const auto& q) { return NumberAfter(q, "zoom=direct,"); },
         [](long h) { return CurveUnits(ZoomCurve::Acti, h, 1.0, 8.0); }},
        // Panasonic WV: tenths.
        {"Panasonic WV tilt", kCamPanasonicWV, true, SweepAxis::Tilt, 0, 9000,
         [](const auto& q) { return NumberAfter(q, "&tilt="); }, [](long h) { return h / 10; }},
        {"Panasonic WV zoom", kCamPanasonicWV, true, SweepAxis::Zoom, 100, 3000,
         [](const auto& q) { return NumberAfter(q, "&zoom="); }, [](long h) { return h / 10; }},
        // Pelco IP: hundredths, the tilt negated, the magnification in hundredths.
        {"Pelco IP tilt", kCamPelcoIP, true, SweepAxis::Tilt, 0, 9000, [](const auto& q) { return NumberAfter(q, "<y>"); },
         [](long h) { return -h; }},
        {"Pelco IP zoom", kCamPelcoIP, true, SweepAxis::Zoom, 100, 3000,
         [](const auto& q) { return NumberAfter(q, "<magnification>"); }, [](long h) { return h; }},
        // Evidence: whole degrees, halves up.
        {"Evidence pan", kCamEvidence, true, SweepAxis::Pan, 0, 35999, [](const auto& q) { return NumberAfter(q, "?pan="); },
         [](long h) { return (h + 50) / 100; }},
        {"Evidence tilt", kCamEvidence, true, SweepAxis::Tilt, 0, 9000, [](const auto& q) { return NumberAfter(q, "&tilt="); },
         [](long h) { return (h + 50) / 100; }},
        // Beward: whole degrees, halves up, the pan -180..180, or with the SetPanScale180
        // tweak 100 sent for every 180 degrees; the zoom on its model's curve.
        {"Beward pan", kCamBeward, true, SweepAxis::Pan, 0, 35999, [](const auto& q) { return NumberAfter(q, "?pan="); },
         [](long h) { return FloorDiv((h > 18000 ? h - 36000 : h) + 50, 100); }},
        {"Beward pan, SetPanScale180 100", kCamBeward, true, SweepAxis::Pan, 0, 35999,
         [](const auto& q) { return NumberAfter(q, "?pan="); }, [](long h) { return FloorDiv(2 * h + 180, 360); },
         [](DriverHarness& h) { h.SetTweak("Beward (BD)", "SetPanScale180", "100"); }},
        {"Beward pan, SetPanScale180 90", kCamBeward, true, SweepAxis::Pan, 0, 35999,
         [](const auto& q) { return NumberAfter(q, "?pan="); }, [](long h) { return FloorDiv(h + 100, 200); },
         [](DriverHarness& h) { h.SetTweak("Beward (BD)", "SetPanScale180", "90"); }},
        {"Beward tilt", kCamBeward, true, SweepAxis::Tilt, 0, 9000, [](const auto& q) { return NumberAfter(q, "&tilt="); },
         [](long h) { return (h + 50) / 100; }},
        {"Beward zoom", kCamBeward, true, SweepAxis::Zoom, 100, 800, [](const auto& q) { return NumberAfter(q, "&zoom="); },
         [](long h) { return CurveUnits(ZoomCurve::Beward, h, 1.0, 8.0); }},
        // Acumen, Samsung IP and IP2, RVI: decimal degrees and factors with two places.
        {"Acumen pan", kCamAcumen, true, SweepAxis::Pan, 0, 35999,
         [](const auto& q) { return HundredthsAfter(q, "panposdegree="); }, [](long h) { return h; }},
        {"Acumen tilt", kCamAcumen, true, SweepAxis::Tilt, 0, 9000,
         [](const auto& q) { return HundredthsAfter(q, "tiltposdegree="); }, [](long h) { return h; }},
        {"Acumen zoom", kCamAcumen, true, SweepAxis::Zoom, 100, 3000,
         [](const auto& q) { return HundredthsAfter(q, "zoomposdegree="); }, [](long h) { return h; }},
        {"Samsung IP pan", kCamSamsungIP, true, SweepAxis::Pan, 0, 35999,
         [](const auto& q) { return HundredthsAfter(q, "&pan="); }, [](long h) { return h; }},
        {"Samsung IP tilt", kCamSamsungIP, true, SweepAxis::Tilt, 0, 9000,
         [](const auto& q) { return HundredthsAfter(q, "&tilt="); }, [](long h) { return h; }},
        {"Samsung IP zoom", kCamSamsungIP, true, SweepAxis::Zoom, 100, 3000,
         [](const auto& q) { return HundredthsAfter(q, "&zoom="); }, [](long h) { return h; }},
        {"Samsung IP2 pan", kCamSamsungIP2, true, SweepAxis::Pan, 0, 35999,
         [](const auto& q) { return HundredthsAfter(q, "&Pan="); }, [](long h) { return h; }},
        {"Samsung IP2 tilt", kCamSamsungIP2, true, SweepAxis::Tilt, 0, 9000,
         [](const auto& q) { return HundredthsAfter(q, "&Tilt="); }, [](long h) { return h; }},
        {"Samsung IP2 zoom", kCamSamsungIP2, true, SweepAxis::Zoom, 100, 3000,
         [](const auto& q) { return HundredthsAfter(q, "&Zoom="); }, [](long h) { return h; }},
        {"RVI pan", kCamRVI, true, SweepAxis::Pan, 0, 35999, [](const auto& q) { return HundredthsAfter(q, "&arg1="); },
         [](long h) { return h; }},
        {"RVI tilt", kCamRVI, true, SweepAxis::Tilt, 0, 9000, [](const auto& q) { return HundredthsAfter(q, "&arg2="); },
         [](long h) { return h; }},
        {"RVI zoom", kCamRVI, true, SweepAxis::Zoom, 100, 1600,
         [](const auto& q) { return HundredthsAfter(q, "&arg3=") / 100; },
         [](long h) { return CurveUnits(ZoomCurve::Rvi, h, 1.0, 16.0); }},
    };
    return rows;
}

void SweepRowsNamed(const char* prefix)
{
    bool any = false;
    for (const SweepRow& row : Rows())
        if (std::string(row.name).rfind(prefix, 0) == 0) {
            any = true;
            SweepDriver(row);
        }
    EXPECT_TRUE(any) << prefix;
}

}   // namespace meantsweep

// One test per family, so they run side by side.
TEST(MeantUnitsSweep, SamsungT) { meantsweep::SweepRowsNamed("Samsung T"); }
TEST(MeantUnitsSweep, SamsungZoom) { meantsweep::SweepRowsNamed("Samsung zoom"); }
TEST(MeantUnitsSweep, LiLin2Zoom) { meantsweep::SweepRowsNamed("LiLin2 zoom"); }
TEST(MeantUnitsSweep, PanasonicZoom) { meantsweep::SweepRowsNamed("Panasonic zoom"); }
TEST(MeantUnitsSweep, Axis) { meantsweep::SweepRowsNamed("Axis"); }
TEST(MeantUnitsSweep, Acti) { meantsweep::SweepRowsNamed("Acti"); }
TEST(MeantUnitsSweep, PanasonicWV) { meantsweep::SweepRowsNamed("Panasonic WV"); }
TEST(MeantUnitsSweep, PelcoIP) { meantsweep::SweepRowsNamed("Pelco IP"); }
TEST(MeantUnitsSweep, Evidence) { meantsweep::SweepRowsNamed("Evidence"); }
TEST(MeantUnitsSweep, Beward) { meantsweep::SweepRowsNamed("Beward"); }
TEST(MeantUnitsSweep, Acumen) { meantsweep::SweepRowsNamed("Acumen"); }
TEST(MeantUnitsSweep, SamsungIP) { meantsweep::SweepRowsNamed("Samsung IP"); }
TEST(MeantUnitsSweep, RVI) { meantsweep::SweepRowsNamed("RVI"); }

// The scalings drivers keep in functions of their own: zoom units and the hub's bytes.
TEST(MeantUnitsSweep, ZoomFunctionsAndHubBytes)
{
    SweepHundredths("Dallmeier zoom", 100, 1600, [](float f) { return long{DallmeierZoomUnits(MeantValue(f))}; },
                    [](long h) { return long{DallmeierZoomUnits(h / 100.0)}; });
    SweepHundredths("EverFocus zoom", 1, 3000, [](float f) { return long{*EverFocusZoomUnits(f)}; },
                    [](long h) { return std::max(0L, meantsweep::CurveUnits(ZoomCurve::EverFocus, h, 0.0, 30.0)); });
    SweepHundredths("Hikvision zoom", 100, 3000, [](float f) { return long{HikvisionTenths(MeantValue(f))}; },
                    [](long h) { return h / 10; });
    DriverHarness harness;
    auto device = AllRegisteredDrivers().Find(kCamKalatel).maker(DriverHarness::Record(kCamKalatel, kConnQV485Comm),
                                                       &harness.connection, harness.Services());
    auto* qv = dynamic_cast<CQV485Device*>(device.get());
    ASSERT_NE(qv, nullptr);
    const auto hub = [&](float pan, float tilt, float zoom) {
        harness.connection.Clear();
        qv->GotoHubPosition(pan, tilt, zoom);
        return harness.connection.Requests().at(0).bytes;
    };
    SweepHundredths("Hub pan", 0, 35999, [&](float f) { return long{hub(f, 0.0f, 1.0f).at(1)}; },
                    [](long h) { return h * 255 / 36000; });
    SweepHundredths("Hub tilt", 0, 9000, [&](float f) { return long{hub(0.0f, f, 1.0f).at(2)}; },
                    [](long h) { return h / 100; });
    SweepHundredths("Hub zoom", 100, 3200, [&](float f) { return long{hub(0.0f, 0.0f, f).at(3)}; },
                    [](long h) { return h / 100; });
}
