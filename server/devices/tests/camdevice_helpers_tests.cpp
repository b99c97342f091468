// The driver base's shared parts: click-to-centre geometry, locale-free formatting, the
// pan offset from tweaks.ini, the model names, position reports, the power bit's host
// sensor and the error counter.

#include <climits>
#include <cmath>
#include <fstream>
#include <future>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "server/devices/cammodels.h"
#include "server/devices/deviceservices.h"
#include "server/devices/ptzbits.h"
#include "server/devices/tests/devicetesting.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"

namespace {

constexpr double kPi = std::numbers::pi;

CCamConfig Record(const char* name, int camType)
{
    CCamConfig r;
    r.name = name;
    r.camType = camType;
    return r;
}

TEST(CalcCenterPosition, CentreKeepsTheCurrentPosition)
{
    // The comparison is exact, so the centre must give back the current position without any
    // rounding from sines and arcsines. Starting both results at -1 shows that they are really
    // written.
    for (double tilt0 : {0.0, 0.4, kPi / 2, -0.3}) {
        double pan = -1, tilt = -1;
        CCamDevice::CalcCenterPosition(0.0, 0.0, 1.25, tilt0, &pan, &tilt);
        EXPECT_EQ(pan, 1.25);
        EXPECT_EQ(tilt, tilt0);
    }
}

TEST(CalcCenterPosition, HorizontalOffsetAtLevelTurnsByTheViewAngle)
{
    for (double x : {0.1, 0.5, 1.0, 1.9}) {
        double pan = 0, tilt = 1;
        CCamDevice::CalcCenterPosition(x, 0.0, 0.3, 0.0, &pan, &tilt);
        // The expected turn for an offset x is 2 * atan(x / 2): x = 1.0 gives about 0.927 rad, so
        // the pan goes from 0.3 to about 1.227.
        EXPECT_NEAR(pan, 0.3 + 2.0 * std::atan(x / 2.0), 1e-12) << "x " << x;
        EXPECT_NEAR(tilt, 0.0, 1e-12) << "x " << x;
    }
}

TEST(CalcCenterPosition, MatchesTheFormulaAwayFromItsEdges)
{
    const double x = 0.3, y = -0.2, pan0 = 0.7, tilt0 = 0.25;
    // r is the distance of the point from the centre and g the angle that belongs to it: here r is
    // about 0.361 and g about 0.357 rad. The point lies off both axes, so every term of the two
    // formulas takes part.
    const double r = std::hypot(x, y), g = 2 * std::atan(r / 2);
    const double wantPan =
        pan0 + std::atan(x * std::sin(g) /
                         (r * std::cos(tilt0) * std::cos(g) - y * std::sin(tilt0) * std::sin(g)));
    const double wantTilt = std::asin(std::sin(tilt0) * std::cos(g) + y * std::sin(g) * std::cos(tilt0) / r);
    double pan = 0, tilt = 0;
    CCamDevice::CalcCenterPosition(x, y, pan0, tilt0, &pan, &tilt);
    // Allows a few units in the last place, since the same formula written in another order may
    // round differently.
    EXPECT_DOUBLE_EQ(pan, wantPan);
    EXPECT_DOUBLE_EQ(tilt, wantTilt);
}

TEST(CalcCenterPosition, EdgesGiveFiniteResults)
{
    // Straight down (the quotient's denominator vanishes), a point on the vertical axis
    // there (0/0), a sine that rounds past 1, huge and non-finite offsets.
    const struct {
        // In the rows with 2 * tan(kPi / 8) the offset stands for an angle of kPi / 4, which added
        // to a tilt of the same size ends exactly at kPi / 2, where the sine is 1 and the least
        // rounding error takes it out of asin's range.
        double x, y, tilt0;
    } cases[] = {
        {1.0, 0.0, kPi / 2},
        {0.0, 1.0, kPi / 2},
        {0.0, -1.0, kPi / 2},
        {0.0, 2.0 * std::tan(kPi / 8), kPi / 4},
        {0.0, -2.0 * std::tan(kPi / 8), -kPi / 4},
        {0.0, 1.6421808706942678, 0.1958576877682645},   // sine 1.0000000000000002 unclamped
        {1e300, 1e300, 0.5},
        {-1e-300, 1e-300, 0.5},
        {INFINITY, 0.0, 0.0},
        {NAN, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        // Repeats each row with a tilt a rounding error away, where a double can hold it, because
        // a guard that tests for one exact value would miss the neighbours.
        for (double tilt0 : {c.tilt0, c.tilt0 + 1e-16, c.tilt0 - 1e-16}) {
            // Starting from NaN makes a result that was never written fail the check too.
            double pan = NAN, tilt = NAN;
            CCamDevice::CalcCenterPosition(c.x, c.y, 0.5, tilt0, &pan, &tilt);
            EXPECT_TRUE(std::isfinite(pan)) << c.x << "," << c.y << " tilt0 " << tilt0;
            EXPECT_TRUE(std::isfinite(tilt)) << c.x << "," << c.y << " tilt0 " << tilt0;
            // The tilt comes from an arcsine and cannot pass a quarter turn; the small margin
            // allows for rounding.
            EXPECT_LE(std::fabs(tilt), kPi / 2 + 1e-12);
        }
    }
    // A sweep over the picture and the tilt range finds no NaN either.
    for (int i = -20; i <= 20; ++i)
        for (int j = -20; j <= 20; ++j)
            for (double tilt0 : {-kPi / 2, -1.0, 0.0, 0.7, kPi / 2}) {
                double pan = NAN, tilt = NAN;
                CCamDevice::CalcCenterPosition(i / 10.0, j / 10.0, 0.0, tilt0, &pan, &tilt);
                // Offsets run from -2 to 2 in steps of 0.1. The assertion stops at the first bad
                // point instead of printing thousands.
                ASSERT_TRUE(std::isfinite(pan) && std::isfinite(tilt)) << i << "," << j << " " << tilt0;
            }
}

TEST(FormatAlloc, NumbersKeepTheirPointUnderADecimalCommaLocale)
{
    ScopedLocale de("de_DE.UTF-8");
    // Without the German locale the numbers would keep their point anyway and the test would prove
    // nothing, so a machine that lacks it fails here.
    ASSERT_TRUE(de.Active());
    EXPECT_EQ(CCamDevice::FormatAlloc("/ptz?pan=%.3f&zoom=%d&name=%s", 0.5, 7, "Gate"),
              "/ptz?pan=0.500&zoom=7&name=Gate");
    // Far longer than a usual fixed buffer, to show that the result is sized by its content and
    // not cut.
    const std::string longText(5000, 'x');
    EXPECT_EQ(CCamDevice::FormatAlloc("%s", longText.c_str()), longText);
    EXPECT_EQ(CCamDevice::FormatAlloc("%s", ""), "");
}

TEST(CameraModels, TableCoversTypesZeroTo48Only)
{
    EXPECT_EQ(CameraModelName(0), "Samsung");
    EXPECT_EQ(CameraModelName(kCamAxis), "Axis IP-Cam");
    EXPECT_EQ(CameraModelName(kCamPelcoPDararo), "Pelco P (Dararo)");
    EXPECT_EQ(CameraModelName(48), "VC (СВН)");
    // Every type in the range needs a name, so a type added without one fails here.
    for (int type = 0; type < kCamTypeCount; ++type)
        EXPECT_FALSE(CameraModelName(type).empty()) << type;
    // The values next to the range and the extremes of int must be turned away before they are
    // used as an index.
    for (int type : {49, 1000, -1, INT_MIN, INT_MAX})
        EXPECT_TRUE(CameraModelName(type).empty()) << type;
}

// Reads pan offsets from a tweaks.ini in a directory of the test's own. `dir` is declared before
// `path`, which is made from it.
class Tweaks : public ::testing::Test {
protected:
    void Write(const std::string& text)
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before a device reads it.
        std::ofstream(path) << text;
    }
    int PanOffset(const char* name, int camType)
    {
        // Services and device are made anew for each question, so nothing read for one camera can
        // carry over to the next.
        DeviceServices services(clock, path);
        CRecordingDevice dev(Record(name, camType), nullptr, services);
        return dev.GetPanOffset();
    }

    TempDir dir;
    std::string path = dir.File("tweaks.ini");
    ManualClock clock;
};

TEST_F(Tweaks, CameraSectionOverridesTypeSection)
{
    // "Gate" has a section of its own, and its -5 wins over the 10 of its type. "Door" has none
    // and gets the 10 when it is an Axis camera. "Yard" as a Pelco D matches neither section and
    // gets 0.
    Write("[Axis IP-Cam]\nPanOffset=10\n\n[Gate]\nPanOffset=-5\n");
    EXPECT_EQ(PanOffset("Gate", kCamAxis), -5);
    EXPECT_EQ(PanOffset("Door", kCamAxis), 10);
    EXPECT_EQ(PanOffset("Gate", kCamPelcoD), -5);
    EXPECT_EQ(PanOffset("Yard", kCamPelcoD), 0);
    // A type outside the table has no section of its own; its camera section still counts.
    EXPECT_EQ(PanOffset("Gate", -1), -5);
    EXPECT_EQ(PanOffset("Door", 49), 0);
}

TEST_F(Tweaks, MissingFileGivesZero)
{
    // This test writes nothing, so the path names a file that does not exist; the device is still
    // made and uses 0.
    EXPECT_EQ(PanOffset("Gate", kCamAxis), 0);
    DeviceServices none(clock, "");
    CRecordingDevice dev(Record("Gate", kCamAxis), nullptr, none);
    EXPECT_EQ(dev.GetPanOffset(), 0);
}

TEST(ReportPosition, ReachesTheListenerOnlyWhileOneIsSet)
{
    ManualClock clock;
    DeviceServices services(clock, "");
    CRecordingDevice dev(Record("Gate", kCamAxis), nullptr, services);
    const CPositionRequest request{"tag7", "127.0.0.1", 40000};

    // The result tells the driver whether the report was handed over; without a listener it is
    // false and the report is lost.
    EXPECT_FALSE(dev.ReportPosition(request, 1, 2, 3, 0));
    FakePositionSink sink;
    services.SetPositionSink(&sink);
    EXPECT_TRUE(dev.ReportPosition(request, 10.5f, 20.25f, 2.0f, 1));
    services.SetPositionSink(nullptr);
    EXPECT_FALSE(dev.ReportPosition(request, 1, 2, 3, 0));

    const auto reports = sink.Reports();
    // One report out of three calls: those made without a listener are not kept and sent later.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].request, request);
    // These values are exact in binary, so comparing floats for equality holds here.
    EXPECT_EQ(reports[0].pan, 10.5f);
    EXPECT_EQ(reports[0].tilt, 20.25f);
    EXPECT_EQ(reports[0].zoom, 2.0f);
    EXPECT_EQ(reports[0].status, 1);
}

TEST(ReportPosition, IsDroppedAtOnceWhileTheReportPathIsBusy)
{
    ManualClock clock;
    DeviceServices services(clock, "");
    CRecordingDevice dev(Record("Gate", kCamAxis), nullptr, services);
    FakePositionSink sink;
    services.SetPositionSink(&sink);

    sink.HoldNextReport();
    // launch::async gives the report a thread of its own. A deferred call would run only at get(),
    // and the wait below would never see it held.
    auto first = std::async(std::launch::async, [&] { return dev.ReportPosition({"a", "127.0.0.1", 1}, 1, 1, 1, 0); });
    // The second report must not start before the first is inside the sink, or it could find the
    // path free.
    ASSERT_TRUE(WaitFor([&] { return sink.Holding(); }));
    // Another thread holds the path: this report neither waits nor arrives.
    EXPECT_FALSE(dev.ReportPosition({"b", "127.0.0.1", 2}, 2, 2, 2, 0));
    // The release has to come before get(), which waits for the held report to finish.
    sink.Release();
    EXPECT_TRUE(first.get());

    const auto reports = sink.Reports();
    ASSERT_EQ(reports.size(), 1u);
    // The second report was dropped rather than queued: after the release "a" is still the only
    // one.
    EXPECT_EQ(reports[0].request.tag, "a");
}

TEST(PowerBit, SwitchesTheHostSensorOutsideMenuModeOnly)
{
    ManualClock clock;
    DeviceServices services(clock, "");
    FakeSensorSink sensors;
    services.SetSensorSink(&sensors);
    CCamConfig record = Record("Gate", kCamAxis);
    // The flag binds the camera to a host sensor and the number says which: the switches below
    // carry 7.
    record.setNIVOSensor = 1;
    record.NIVOSensor = 7;
    CRecordingDevice dev(record, nullptr, services);
    // The recording device has to run the base operations as well, since the sensor is switched
    // there.
    dev.SetForwardToBase(true);

    dev.Move(PTZ_POWER, 0, 0);
    dev.Move(PTZ_POWER, 0, 0);   // already on: not sent again
    dev.Stop(0);
    // Two moves with the power bit give one switch to 1, and the stop, which clears the bit, gives
    // the switch to 0.
    EXPECT_EQ(sensors.Switches(), (std::vector<std::pair<int, int>>{{7, 1}, {7, 0}}));

    dev.Command(CMD_MENU_ON, 0);
    // Clears the log of the menu command, so the MenuOn() expected below can only come from the
    // base Enter.
    dev.ClearCalls();
    dev.Move(PTZ_POWER, 0, 0);
    // In the menu the power key is Enter; PowerOn still runs but leaves the sensor alone.
    EXPECT_EQ(dev.Calls(), (std::vector<std::string>{"MenuEnter()", "MenuOn()", "PowerOn()"}));
    dev.Stop(0);
    // Still the two switches from before the menu: neither the key press nor its release added
    // one.
    EXPECT_EQ(sensors.Switches().size(), 2u);
}

TEST(PowerBit, WithoutSensorBindingOrWorkerNothingIsSwitched)
{
    ManualClock clock;
    DeviceServices services(clock, "");
    FakeSensorSink sensors;
    CCamConfig bound = Record("Gate", kCamAxis);
    bound.setNIVOSensor = 1;
    CRecordingDevice noWorker(bound, nullptr, services);
    noWorker.SetForwardToBase(true);
    // The camera is bound but no sink is set yet, so this passes by returning without a call
    // through a null pointer.
    noWorker.Move(PTZ_POWER, 0, 0);   // no sensor worker: nothing to call

    // Now the other half: a worker is there, but the record of "Door" names no sensor.
    services.SetSensorSink(&sensors);
    CRecordingDevice unbound(Record("Door", kCamAxis), nullptr, services);
    unbound.SetForwardToBase(true);
    unbound.Move(PTZ_POWER, 0, 0);
    unbound.Stop(0);
    EXPECT_TRUE(sensors.Switches().empty());
}

TEST(ErrorCounter, CountsUntilReset)
{
    ManualClock clock;
    DeviceServices services(clock, "");
    CRecordingDevice dev(Record("Gate", kCamAxis), nullptr, services);
    EXPECT_EQ(dev.GetErrorCount(), 0);
    dev.CountError();
    dev.CountError();
    EXPECT_EQ(dev.GetErrorCount(), 2);
    dev.ResetErrorCount();
    // The reset takes the count from 2 back to 0 at once, not down by one.
    EXPECT_EQ(dev.GetErrorCount(), 0);
}

}   // namespace
