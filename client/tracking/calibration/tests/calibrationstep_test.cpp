// The calibration step over a recording host: the frames it sends, the points it takes
// from position replies, its buttons, "Back", "Done" and a dome whose device is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "client/tracking/calibration/calibrationgrid.h"
#include "client/tracking/calibration/calibrationstep.h"
#include "client/tracking/control/trackcontrol.h"

namespace calibrationsteptest {

// Knobs: devices (name -> capability; absent: not in the list), eraseAnswer. Records the
// frames sent, the buttons, the cross, the grid and the messages.
class RecordingHost final : public ICalibrationHost {
public:
    CClientSettings settings;
    // A device's index is its position in this name-sorted map, so adding a name that sorts
    // earlier shifts the indices of those after it. The value packs the dome type, plus one, above
    // the low byte: type 9 is written as (9 + 1) * 256 + 3 = 2563.
    std::map<std::string, std::int32_t> devices;
    bool eraseAnswer = true;

    std::vector<std::string> sent;
    int selected = -1;
    std::string instruction;
    bool back = false, next = false, done = false;
    // Empty until the step places a cross, so a test can tell "not placed" from a cross at (0, 0).
    // The same holds for position below, which NonFiniteRepliesAreDropped relies on.
    std::optional<SFPoint> cross;
    std::vector<SFPoint> grid;
    std::optional<SFPoint> position;
    int asked = 0;
    std::vector<std::string> messages;
    int prepared = 0;

    CClientSettings& Settings() override { return settings; }
    // Walks the map in name order and counts, giving 0 for the first name and -1 when the name is
    // absent. The map is searched anew on each call, so a test can remove or add a device while a
    // step is running.
    int FindDevice(const std::string& name) override
    {
        int i = 0;
        for (const auto& [n, cap] : devices) {
            if (n == name)
                return i;
            ++i;
        }
        return -1;
    }
    // Takes an index that FindDevice returned for the present map. It has no check of its own: -1
    // or an index past the end would advance the iterator outside the map.
    std::int32_t DeviceCapability(int device) override
    {
        auto it = devices.begin();
        std::advance(it, device);
        return it->second;
    }
    void SelectDevice(int device) override { selected = device; }
    // Keeps the text alone and drops the integer argument, so these tests say nothing about that
    // second value. The order of the vector is the order of sending.
    void SendText(const std::string& text, int) override { sent.push_back(text); }
    void SetInstruction(const std::string& text) override { instruction = text; }
    void SetButtons(bool b, bool n, bool d) override
    {
        back = b;
        next = n;
        done = d;
    }
    void PlaceCross(float x, float y) override { cross = SFPoint{x, y}; }
    void SetGridPoints(const std::vector<SFPoint>& p) override { grid = p; }
    void SetGridPosition(float pan, float tilt) override { position = SFPoint{pan, tilt}; }
    // Counts the question before answering it, so a test can check both that it was asked and what
    // followed. True means erase, false means keep the stored points.
    bool AskErasePrevious() override
    {
        ++asked;
        return eraseAnswer;
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void PrepareTriangles(int, int) override { ++prepared; }
};

class CalibrationStepTest : public ::testing::Test {
protected:
    // Sets up one type 9 dome with one monitoring camera, both at index 0, which is why the tests
    // build their step with (host, 0, 0). The expected hash comes from the same password as the
    // dome's; whole frames are compared, so equal passwords must give equal hashes.
    CalibrationStepTest()
    {
        SControlledCamera dome;
        dome.device = "Dome";
        dome.devicePass = "secret";
        dome.mk = "mk-dome";
        SControllingCamera camera;
        camera.name = "Wide";
        camera.mk = "mk-wide";
        dome.controlling = {camera};
        host.settings.vesk.cams = {dome};
        host.devices["Dome"] = (9 + 1) * 256 + 3;
        hash = TrackingPasswordHash("secret");
    }

    // Reads the camera from the host's settings at each call, so it shows what the step has stored
    // there and not a copy from the start of the test.
    SControllingCamera& Camera() { return host.settings.vesk.cams[0].controlling[0]; }

    // "Farther" and the reply to its request.
    void TakePoint(CCalibrationStep& step, float pan, float tilt)
    {
        ASSERT_EQ(step.Next(), 1);
        step.OnPosition("next", pan, tilt, 1.0f, 0);
    }

    // Builds the expected pre-positioning frame with the production function, so a comparison
    // checks the angles, the device and the hash that the step chose, not the frame's layout.
    std::string Estimate(float pan, float tilt) { return CalibrationEstimateFrame("Dome", pan, tilt, hash); }

    RecordingHost host;
    std::string hash;
};

TEST_F(CalibrationStepTest, StartSelectsTheDomeAndNeverPrePositionsThePointZero)
{
    CCalibrationStep step(host, 0, 0);
    EXPECT_EQ(step.Start(), 1);
    EXPECT_EQ(host.selected, 0);
    // Without a stored position or an earlier point there is nothing to base a movement on, so
    // Start() shows the instruction and the cross but sends no frame.
    EXPECT_EQ(host.instruction, kCalibrationInstruction);
    EXPECT_TRUE(host.sent.empty()) << "the dome stays where the operator left it";
    EXPECT_FALSE(host.back);
    EXPECT_TRUE(host.next);
    EXPECT_FALSE(host.done);
    ASSERT_TRUE(host.cross);
    EXPECT_FLOAT_EQ(host.cross->x, 0.05f);
    EXPECT_EQ(host.asked, 0) << "nothing stored, nothing to erase";
    EXPECT_EQ(step.PasswordHash(), hash);
    EXPECT_EQ(hash.rfind("$1$", 0), 0u);
}

TEST_F(CalibrationStepTest, FartherAsksForThePositionAndTheReplyAdvances)
{
    CCalibrationStep step(host, 0, 0);
    step.Start();
    EXPECT_EQ(step.Next(), 1);
    ASSERT_EQ(host.sent.size(), 1u);
    // The third line of the request is a tag that comes back as the first argument of OnPosition.
    // The step uses it to tell a "next" reply from a "timer" reply and from those meant for other
    // receivers.
    EXPECT_EQ(host.sent[0], "rcvesk\nDome\nnext\n" + hash + "\r");
    EXPECT_FALSE(host.back);
    EXPECT_FALSE(host.next) << "both buttons wait for the reply";
    EXPECT_TRUE(step.Waiting());
    EXPECT_EQ(step.Next(), 1) << "a second press while waiting sends nothing";
    EXPECT_EQ(host.sent.size(), 1u);

    // The pan of -10 is stored as -10 + 360 = 350. The guess for point 1 then adds 60 to the pan
    // and 40 to the tilt, giving 410 and 45. Wrapping 410 to 50 would lose the continuity with
    // point 0.
    step.OnPosition("next", -10.0f, 5.0f, 1.0f, 0);
    EXPECT_FALSE(step.Waiting());
    EXPECT_EQ(step.Index(), 1);
    EXPECT_FLOAT_EQ(step.PanTilt()[0].x, 350.0f) << "-10 is stored as 350";
    EXPECT_FLOAT_EQ(step.PanTilt()[0].y, 5.0f);
    EXPECT_EQ(host.grid.size(), 25u);
    EXPECT_TRUE(host.back);
    EXPECT_TRUE(host.next);
    EXPECT_FLOAT_EQ(host.cross->x, 0.95f);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1], Estimate(410.0f, 45.0f)) << "point 1 pre-positioned, not wrapped";

    TakePoint(step, 365.0f, 20.0f);
    EXPECT_FLOAT_EQ(step.PanTilt()[1].x, 365.0f) << "a pan above 360 is stored as reported";
}

TEST_F(CalibrationStepTest, TypeThirtyFourEstimatesTheOtherSide)
{
    // The capability (34 + 1) * 256 + 3 = 8963 selects the type whose pan runs the other way. From
    // 100 and 10 the guess is 100 - 60 = 40 for the pan and still 10 + 40 = 50 for the tilt.
    host.devices["Dome"] = (34 + 1) * 256 + 3;
    CCalibrationStep step(host, 0, 0);
    step.Start();
    TakePoint(step, 100.0f, 10.0f);
    EXPECT_EQ(host.sent.back(), Estimate(40.0f, 50.0f));
}

TEST_F(CalibrationStepTest, OnlyARequestAfterFartherCompletesThePoint)
{
    CCalibrationStep step(host, 0, 0);
    step.Start();
    // This request goes out before "Farther", so its answer may only move the dot. The test then
    // plays a timer reply that follows the press without a newer request, to show that the time of
    // the request decides and not the arrival of the reply.
    step.OnTimer();
    EXPECT_EQ(host.sent.back(), "rcvesk\nDome\ntimer\n" + hash + "\r");
    step.OnPosition("timer", 1.0f, 2.0f, 1.0f, 0);
    EXPECT_EQ(step.Index(), 0) << "not waiting: only the red dot moves";
    ASSERT_TRUE(host.position);
    EXPECT_FLOAT_EQ(host.position->x, 1.0f);
    step.OnPosition("rc", 1.5f, 2.5f, 1.0f, 0);   // a reply to the mask editor's request
    EXPECT_FLOAT_EQ(host.position->x, 1.5f);
    EXPECT_EQ(step.Index(), 0);

    step.Next();
    step.OnPosition("timer", 3.0f, 4.0f, 1.0f, 0);
    EXPECT_TRUE(step.Waiting()) << "a timer request from before Farther may see a moving dome";
    EXPECT_FLOAT_EQ(host.position->x, 3.0f);
    step.OnPosition("Dome", 5.0f, 6.0f, 1.0f, 0);
    EXPECT_TRUE(step.Waiting()) << "another receiver's reply";
    EXPECT_FLOAT_EQ(host.position->x, 5.0f) << "yet the red dot shows where the dome is";
    EXPECT_FLOAT_EQ(host.position->y, 6.0f);

    step.OnTimer();   // the "next" reply was lost; the timer request recovers
    step.OnPosition("timer", 7.0f, 8.0f, 1.0f, 0);
    EXPECT_FALSE(step.Waiting());
    EXPECT_EQ(step.Index(), 1);
    EXPECT_FLOAT_EQ(step.PanTilt()[0].x, 7.0f);
}

TEST_F(CalibrationStepTest, NonFiniteRepliesAreDropped)
{
    CCalibrationStep step(host, 0, 0);
    step.Start();
    step.Next();
    // Each row spoils one value, pan, tilt or zoom, and leaves the others finite. A dropped reply
    // must neither end the waiting nor move the dot, so a later good reply can still complete the
    // same point.
    for (auto [pan, tilt, zoom] : {std::tuple{NAN, 1.0f, 1.0f}, std::tuple{INFINITY, 1.0f, 1.0f},
                                   std::tuple{1.0f, -INFINITY, 1.0f}, std::tuple{1.0f, 1.0f, NAN}}) {
        step.OnPosition("next", pan, tilt, zoom, 0);
        EXPECT_TRUE(step.Waiting());
        EXPECT_FALSE(host.position);
    }
    // This value is finite, so it passes the check above, but it is far too large to bring into
    // range by adding 360 step by step. The result has to land in 0 up to but not including 360.
    step.OnPosition("next", -1.0e30f, 1.0f, 1.0f, 0);
    EXPECT_EQ(step.Index(), 1) << "a huge pan is wrapped at once";
    EXPECT_GE(step.PanTilt()[0].x, 0.0f);
    EXPECT_LT(step.PanTilt()[0].x, 360.0f);
}

TEST_F(CalibrationStepTest, BackReturnsToThePreviousPointAndItsStoredPosition)
{
    CCalibrationStep step(host, 0, 0);
    step.Start();
    EXPECT_EQ(step.Back(), 1);
    EXPECT_EQ(step.Index(), 0) << "Back at the first point does nothing";
    EXPECT_TRUE(host.sent.empty());

    TakePoint(step, 10.0f, 5.0f);
    // The reply of 80 and 50 differs from the guess that 10 and 5 lead to (10 + 60 = 70, 5 + 40 =
    // 45). The frame sent by Back() therefore shows whether the stored position or a fresh guess
    // was used.
    TakePoint(step, 80.0f, 50.0f);
    step.Back();
    EXPECT_EQ(step.Index(), 1);
    EXPECT_EQ(host.sent.back(), Estimate(80.0f, 50.0f)) << "the stored position";
    EXPECT_FLOAT_EQ(host.cross->x, 0.95f);
    step.Back();
    EXPECT_EQ(step.Index(), 0);
    EXPECT_EQ(host.sent.back(), Estimate(10.0f, 5.0f));
    EXPECT_FALSE(host.back);
}

TEST_F(CalibrationStepTest, TwentyFivePointsOfferDoneWhichStoresThem)
{
    CCalibrationStep step(host, 0, 0);
    step.Start();
    for (int i = 0; i < 25; ++i)
        TakePoint(step, float(i), float(i) / 2);
    // Index 25 is one past the last point, 24. In this state no point is being taken, the last
    // button is offered as "Done", and Back() leads to point 24.
    EXPECT_EQ(step.Index(), 25);
    EXPECT_TRUE(host.done);
    EXPECT_TRUE(host.back);
    EXPECT_FALSE(Camera().calibrationDone) << "nothing stored before Done";

    // A late reply never passes the last point.
    step.OnTimer();
    step.OnPosition("timer", 99.0f, 9.0f, 1.0f, 0);
    EXPECT_EQ(step.Index(), 25);

    step.Back();
    EXPECT_EQ(step.Index(), 24) << "Back after Done was offered";
    EXPECT_EQ(host.sent.back(), Estimate(24.0f, 12.0f));
    EXPECT_FALSE(host.done);
    // Taking point 24 again overwrites its slot. The size of 25 and the value 24.5 checked below
    // would both show it if the retake were appended instead.
    TakePoint(step, 24.5f, 12.5f);
    EXPECT_EQ(step.Index(), 25);

    // Next() returns 1 while the calibration goes on and 0 when it has finished. Up to this call
    // the points live in the step; here they are copied into the camera's settings and the
    // triangles are prepared once.
    EXPECT_EQ(step.Next(), 0) << "Done closes and saves";
    EXPECT_TRUE(step.Done());
    EXPECT_TRUE(Camera().calibrationDone);
    ASSERT_EQ(Camera().ptzByWide.panTilt.size(), 25u);
    EXPECT_FLOAT_EQ(Camera().ptzByWide.panTilt[24].x, 24.5f);
    EXPECT_FLOAT_EQ(Camera().ptzByWide.panTilt[3].y, 1.5f);
    EXPECT_EQ(host.prepared, 1);
}

TEST_F(CalibrationStepTest, KeepingThePreviousDataShowsItAndPrePositionsEachPoint)
{
    // The flag makes Start() ask about the earlier data. The points are written by index without a
    // resize, which relies on a new camera already holding 25 slots.
    Camera().calibrationDone = 1;
    for (int i = 0; i < 25; ++i)
        Camera().ptzByWide.panTilt[std::size_t(i)] = {float(i) + 100.0f, float(i)};
    Camera().ptzByWide.panTilt[5] = {NAN, 1.0f};
    host.eraseAnswer = false;
    CCalibrationStep step(host, 0, 0);
    step.Start();
    EXPECT_EQ(host.asked, 1);
    ASSERT_EQ(host.grid.size(), 25u) << "the stored net at once";
    EXPECT_FLOAT_EQ(host.grid[7].x, 107.0f);
    EXPECT_FLOAT_EQ(host.grid[5].x, kCalibrationUnset) << "a stored point that is not finite counts unset";
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], Estimate(100.0f, 0.0f)) << "point 0 goes to its stored position";

    // A second host starts with empty records, so an empty grid and an empty list of frames can
    // only come from the erased step and not from the one above.
    RecordingHost fresh;
    fresh.settings = host.settings;
    fresh.devices = host.devices;
    fresh.eraseAnswer = true;
    CCalibrationStep erased(fresh, 0, 0);
    erased.Start();
    EXPECT_TRUE(fresh.grid.empty());
    EXPECT_TRUE(fresh.sent.empty()) << "erased: unset points, nothing to pre-position";
}

TEST_F(CalibrationStepTest, MissingDeviceKeepsTheWizardOpenAndStoresNothing)
{
    host.devices.clear();
    CCalibrationStep step(host, 0, 0);
    step.Start();
    EXPECT_EQ(host.selected, -1);
    step.OnTimer();
    EXPECT_TRUE(host.sent.empty()) << "no request without the device";
    EXPECT_EQ(step.Next(), 1) << "the wizard stays open";
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("\"Dome\""), std::string::npos);
    EXPECT_NE(host.messages[0].find("not available"), std::string::npos);
    EXPECT_FALSE(step.Waiting());
    EXPECT_FALSE(Camera().calibrationDone);

    // The device is looked up again when the button is pressed, not remembered from Start(), so
    // the same step carries on once the name is back in the list.
    host.devices["Dome"] = (9 + 1) * 256 + 3;   // its server lists it again
    TakePoint(step, 10.0f, 5.0f);
    EXPECT_EQ(step.Index(), 1);
}

}   // namespace calibrationsteptest
