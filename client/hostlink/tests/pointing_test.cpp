// Pointing of tracked domes: click and drag requests, zoom kinds, the wrap flag, releases
// that send nothing, and numbers under a decimal-comma locale.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "client/hostlink/pointing.h"
#include "client/tracking/trackgeometry.h"
#include "testsupport/scopedenv.h"

namespace {

// A calibration whose pan and tilt follow the picture linearly.
SCalibration LinearCalibration(std::function<float(float)> pan, std::function<float(float)> tilt)
{
    SCalibration c;
    const auto& video = CalibrationVideoPoints();
    for (std::size_t i = 0; i < video.size(); ++i)
        c.panTilt[i] = SFPoint{pan(video[i].x), tilt(video[i].y)};
    return c;
}

SControlledCamera Dome(const std::string& device, int zoomType, int zoomRate, SCalibration calibration,
                       const std::string& mk = "mk:wide")
{
    SControlledCamera dome;
    dome.device = device;
    dome.zoomType = zoomType;
    dome.zoomRate = zoomRate;
    SControllingCamera camera;
    camera.mk = mk;
    camera.use = 1;
    camera.calibrationDone = 1;
    camera.ptzByWide = std::move(calibration);
    dome.controlling.push_back(camera);
    return dome;
}

SMailslotRecord Record(std::uint32_t message, int x, int y, const std::string& mk = "mk:wide")
{
    SMailslotRecord r;
    r.message = message;
    r.lParam = MakeRecordLParam(x, y);
    r.right = 640;
    r.bottom = 480;
    r.SetMoniker(mk);
    return r;
}

class Pointing : public ::testing::Test {
protected:
    Pointing() : m_locale("de_DE.UTF-8") {}
    bool LocaleActive() const { return m_locale.Active(); }

    std::optional<SPointingRequest> Send(const SMailslotRecord& record)
    {
        return HandlePointingRecord(record, domes, state, [this](const std::string& name) {
            for (std::size_t i = devices.size(); i-- > 0;)
                if (devices[i] == name)
                    return static_cast<int>(i);
            return -1;
        });
    }
    std::string Gesture(int x1, int y1, int x2, int y2)
    {
        EXPECT_FALSE(Send(Record(kMsgButtonDown, x1, y1)));
        const auto request = Send(Record(kMsgButtonUp, x2, y2));
        return request ? std::to_string(request->device) + "|" + request->text : "";
    }

    SCalibration linear = LinearCalibration([](float x) { return 100 + 40 * x; }, [](float y) { return 10 + 20 * y; });
    std::vector<SControlledCamera> domes;
    std::vector<std::string> devices{"Other", "Dome", "Spare"};
    SPointingState state;

private:
    ScopedLocale m_locale;
};

TEST_F(Pointing, ClickSendsAnIntegerZoomAndDragTwoDecimals)
{
    ASSERT_TRUE(LocaleActive()) << "de_DE.UTF-8 is missing (tools/setup.sh makes it)";
    const struct {
        int zoomType, zoomRate;
        int x1, y1, x2, y2;
        const char* expected;
    } cases[] = {
        {1, 3, 320, 240, 320, 240, "1|pvesk\nDome\n120.00:20.00:3"},
        {1, 3, 320, 240, 350, 260, "1|pvesk\nDome\n121.88:20.83:3"},      // 30 < 640/20: at the release
        {0, 3, 320, 240, 336, 300, "1|pvesk\nDome\n121.00:22.50:0"},      // narrow: a click at the release
        {1, 3, 160, 120, 480, 360, "1|pvesk\nDome\n120.00:20.00:3.00"},
        {2, 3, 480, 360, 160, 120, "1|pvesk\nDome\n120.00:20.00:1.67"},   // corners in any order
        {0, 3, 160, 120, 480, 360, "1|pvesk\nDome\n120.00:20.00:0.00"},
        {1, 3, 160, 120, 700, 500, "1|pvesk\nDome\n125.00:22.50:3.00"},  // cut to the window
    };
    for (const auto& c : cases) {
        domes = {Dome("Dome", c.zoomType, c.zoomRate, linear)};
        EXPECT_EQ(Gesture(c.x1, c.y1, c.x2, c.y2), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    // The device is looked up from the end of the list.
    devices = {"Dome", "Dome"};
    EXPECT_EQ(Gesture(320, 240, 320, 240), "1|pvesk\nDome\n120.00:20.00:3");
}

TEST_F(Pointing, WrappedCalibrationsSendTheUnwrappedPan)
{
    STriangleTables tables;
    tables.wrap = true;
    EXPECT_EQ(PointingClickText("D", UnwrapPan(tables, 10), 5, 2), "pvesk\nD\n190.00:5.00:2");
    EXPECT_EQ(PointingDragText("D", UnwrapPan(tables, 200), -5.5f, 1.5f), "pvesk\nD\n20.00:-5.50:1.50");
    tables.wrap = false;
    EXPECT_EQ(PointingClickText("D", UnwrapPan(tables, 10), 5, 2), "pvesk\nD\n10.00:5.00:2");

    // Through the whole path: pans crossing north, shifted by the tables, sent unwrapped.
    const SCalibration wrapping = LinearCalibration(
        [](float x) { return std::fmod(280 + 160 * x, 360.0f); }, [](float y) { return 10 + 20 * y; });
    domes = {Dome("Dome", 0, 3, wrapping)};
    EXPECT_EQ(Gesture(400, 240, 400, 240), "1|pvesk\nDome\n20.00:20.00:0");
}

TEST_F(Pointing, ReleasesThatSendNothing)
{
    SControlledCamera dome = Dome("Dome", 1, 3, linear, "mk:a");
    SControllingCamera second = dome.controlling[0];
    second.mk = "mk:b";
    dome.controlling.push_back(second);
    domes = {dome};
    // A release on another camera than the press.
    EXPECT_FALSE(Send(Record(kMsgButtonDown, 320, 240, "mk:a")));
    EXPECT_TRUE(state.pending);
    EXPECT_FALSE(Send(Record(kMsgButtonUp, 320, 240, "mk:b")));
    EXPECT_FALSE(state.pending);
    // A release without a press; then the same camera again works.
    EXPECT_FALSE(Send(Record(kMsgButtonUp, 320, 240, "mk:a")));
    EXPECT_FALSE(Send(Record(kMsgButtonDown, 320, 240, "mk:a")));
    EXPECT_TRUE(Send(Record(kMsgButtonUp, 320, 240, "mk:a")));
    // One release sends at most one request, even with two domes on the camera.
    domes = {Dome("Dome", 1, 3, linear), Dome("Spare", 1, 3, linear)};
    EXPECT_EQ(Gesture(320, 240, 320, 240), "1|pvesk\nDome\n120.00:20.00:3");
    // The dome's device is missing: the press is not even remembered.
    domes = {Dome("Gone", 1, 3, linear)};
    EXPECT_FALSE(Send(Record(kMsgButtonDown, 320, 240)));
    EXPECT_FALSE(state.pending);
    // Cameras not in use or not calibrated take no part.
    domes = {Dome("Dome", 1, 3, linear)};
    domes[0].controlling[0].calibrationDone = 0;
    EXPECT_EQ(Gesture(320, 240, 320, 240), "");
    domes[0].controlling[0].calibrationDone = 1;
    domes[0].controlling[0].use = 0;
    EXPECT_EQ(Gesture(320, 240, 320, 240), "");
}

TEST_F(Pointing, RecordsWithoutARectangleAreIgnored)
{
    domes = {Dome("Dome", 1, 3, linear)};
    for (auto [right, bottom] : {std::pair{0, 480}, {640, 0}, {-10, 480}}) {
        SMailslotRecord press = Record(kMsgButtonDown, 320, 240);
        press.right = right;
        press.bottom = bottom;
        EXPECT_FALSE(Send(press));
        EXPECT_FALSE(state.pending);
    }
}

}   // namespace
