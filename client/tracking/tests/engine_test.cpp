/*
 * Drives a tracking engine with hand-made motion samples under a manual clock and checks the
 * command texts, state codes and posted messages it gives back. One fake object stands behind all
 * six service interfaces and records the calls in order. A test shapes the dome records and
 * tweaks, starts the engine, then feeds samples: each is queued and the message handler is then
 * called directly, because the fake only notes posts. Time moves only when a test advances the
 * clock, so each limit can be met to the millisecond. The last tests check tweak reading and the
 * static object functions without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>

#include "client/tracking/trackengine.h"
#include "platform/base/clock.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

constexpr SinkHandle kSub0 = 100;
constexpr SinkHandle kSub1 = 101;
constexpr SinkHandle kSubOwn = 102;
// The square frame makes one pixel 0.001 on both axes, so 0.5 is pixel 500 across and down.
constexpr int kFrame = 1000;   // frame width and height in pixels

// Calls are appended in the order they arrive, so back() is the latest one. Nothing clears the
// lists, so counts run over a whole test.
struct FakeServices : ITrackingDevices, ITrackingSender, ISettleIndicator, ITrackingMonitor, ITrackingPoster, ISelfDirection {
    // Any name but "Dome1" gives -1, which is how a test gets a dome without a device.
    int FindDevice(std::string_view name) override { return name == "Dome1" ? 7 : -1; }
    void SendText(std::string_view text, int device) override
    {
        // The view is copied into a string because the tests read it long after the call. frames
        // and devices grow together, so the same index in both belongs to one send.
        frames.emplace_back(text);
        devices.push_back(device);
    }
    void StartSettleIndicator(int period) override { settles.push_back(period); }
    void OnTrackingState(int code, int dome, int camera, bool highlight) override
    {
        states.push_back({code, dome, camera, highlight});
    }
    void PostTrackingMessage(UINT message) override { posts.push_back(message); }
    // Adds up rectangles, not calls: one sample with two rectangles counts 2. The frame counter
    // below goes up by one per call.
    void FollowDetections(int, int, int, const VideoRect*, int count) override { selfRects += count; }
    void FollowFrameDetections(int, IHostFrameSample*) override { ++selfFrames; }

    struct SState {
        int code, dome, camera;
        bool highlight;
    };
    std::vector<std::string> frames;
    std::vector<int> devices;
    std::vector<int> settles;
    std::vector<SState> states;
    std::vector<UINT> posts;
    int selfRects = 0;
    int selfFrames = 0;

    int LastCode() const { return states.empty() ? 0 : states.back().code; }
    // The codes given for monitoring cameras (not the dome's own line).
    std::vector<int> Codes() const
    {
        std::vector<int> out;
        for (const auto& s : states)
            if (s.camera != kMonitorDomeOwnLine)
                out.push_back(s.code);
        return out;
    }
};

struct SFrame {
    std::string device;
    float pan = 0, tilt = 0;
    int zoom = 0;
    std::string hash;
};

// Splits a command at its first three line feeds: the part before the first is skipped, then come
// the device, "pan:tilt:zoom" and the hash. The text's last character is dropped: with the third
// line feed at 30 and a size of 58, the hash is the 26 characters 31 to 56.
SFrame ParseFrame(const std::string& text)
{
    SFrame f;
    const auto a = text.find('\n');
    const auto b = text.find('\n', a + 1);
    const auto c = text.find('\n', b + 1);
    f.device = text.substr(a + 1, b - a - 1);
    std::sscanf(text.substr(b + 1, c - b - 1).c_str(), "%f:%f:%d", &f.pan, &f.tilt, &f.zoom);
    f.hash = text.substr(c + 1, text.size() - c - 2);
    return f;
}

// Builds a calibration whose pan depends on x alone and whose tilt depends on y alone, so expected
// angles can be worked out by hand. Affine(100, 60, 5, 40) puts (0.5, 0.5) at pan 100 + 30 = 130
// and tilt 5 + 20 = 25.
SCalibration Affine(float pan0, float panPerX, float tilt0, float tiltPerY)
{
    SCalibration c;
    const auto& video = CalibrationVideoPoints();
    for (int i = 0; i < SCalibration::kPoints; ++i)
        c.panTilt[std::size_t(i)] = SFPoint{pan0 + panPerX * video[std::size_t(i)].x, tilt0 + tiltPerY * video[std::size_t(i)].y};
    return c;
}

SControllingCamera Monitor(const SCalibration& calibration)
{
    SControllingCamera m;
    m.name = "Wide";
    m.use = 1;
    m.autoControl = 1;
    m.calibrationDone = 1;
    m.controlType = 1;
    m.ptzByWide = calibration;
    return m;
}

// A small square object centred at (x, y) in normalised coordinates, in pixels.
VideoRect Obj(float x, float y, int half = 20)
{
    // Rounding keeps a float product that falls just below a whole number from moving the object
    // by a pixel. The default half size gives a 40-pixel square, 0.04 of the frame, well under the
    // third at which a rectangle is refused.
    const int cx = int(std::lround(x * kFrame));
    const int cy = int(std::lround(y * kFrame));
    return VideoRect{cx - half, cy - half, cx + half, cy + half};
}

class EngineTest : public ::testing::Test {
protected:
    // The base state is one dome with one monitoring camera that covers pan 100 to 160 and tilt 5
    // to 45. Tests change cams before Start, and a few also change it afterwards.
    EngineTest() : engine(Services(), &clock)
    {
        SControlledCamera dome;
        dome.control = 1;
        dome.device = "Dome1";
        dome.devicePass = "secret";
        dome.homeTimeout = 12;
        dome.controlling.push_back(Monitor(Affine(100, 60, 5, 40)));
        cams.push_back(dome);
    }

    STrackingServices Services()
    {
        return STrackingServices{&fake, &fake, &fake, &fake, &fake, &fake};
    }

    // Call it after cams has its cameras: the second subscription is made only if a second camera
    // is already there. Camera index -1 stands for the dome's own picture.
    void Start()
    {
        engine.Start(cams);
        engine.AddSubscription(kSub0, 0, 0);
        engine.AddSubscription(kSubOwn, 0, -1);
        if (cams[0].controlling.size() > 1)
            engine.AddSubscription(kSub1, 0, 1);
    }

    // Runs the handler right after queuing, since the fake does not deliver the posted message.
    // The rectangles are taken by value and so stay alive through both calls.
    void Feed(std::vector<VideoRect> rects, SinkHandle id = kSub0, int w = kFrame, int h = kFrame)
    {
        engine.EnqueueRects(id, w, h, rects.data(), int(rects.size()));
        engine.OnProcessRects();
    }

    // Without any command yet this gives a zeroed frame, so a pan of 0 can also mean that nothing
    // was sent.
    SFrame LastFrame() const { return fake.frames.empty() ? SFrame{} : ParseFrame(fake.frames.back()); }

    // clock and fake must stay above engine: members are built in this order, and the engine's
    // initialiser takes pointers to both.
    ManualClock clock;
    FakeServices fake;
    CTrackingEngine engine;
    std::vector<SControlledCamera> cams;
};

}   // namespace

TEST_F(EngineTest, TooEarlyRightAfterTheRecordIsMadeThenPointsTheDome)
{
    Start();
    Feed({Obj(0.5f, 0.5f)});
    EXPECT_TRUE(fake.frames.empty());
    EXPECT_EQ(fake.LastCode(), kStateTimeRule);
    // The refused sample still counted as a large move (from 0 to 130 degrees), so within
    // 2.5 s the next one is too far.
    clock.Advance(499);
    Feed({Obj(0.5f, 0.5f)});
    EXPECT_TRUE(fake.frames.empty());
    EXPECT_EQ(fake.LastCode(), kStateTooFar);
    // 499 + 2001 ms puts this sample exactly 2500 ms after the first, where the too-far rule lets
    // go. The refused sample in between did not start the wait again, as its target had not moved.
    clock.Advance(2001);
    Feed({Obj(0.5f, 0.5f)});
    ASSERT_EQ(fake.frames.size(), 1u);
    const SFrame f = LastFrame();
    EXPECT_EQ(f.device, "Dome1");
    EXPECT_NEAR(f.pan, 130, 0.01);
    EXPECT_NEAR(f.tilt, 25, 0.01);
    EXPECT_EQ(f.zoom, 0);
    // rfind from position 0 can match only at the start, so this is a prefix test. The four prefix
    // characters and 22 more make the 26 checked next.
    EXPECT_EQ(f.hash.rfind("$1$$", 0), 0u);
    EXPECT_EQ(f.hash.size(), 26u);
    EXPECT_EQ(fake.devices.back(), 7);
    EXPECT_EQ(fake.settles.back(), 12);
    // Pointed: code 3 with highlight for the camera, without for the dome's line.
    ASSERT_GE(fake.states.size(), 2u);
    // a and b refer into fake.states, so they must be used before the next Feed, whose reports may
    // move the vector's storage.
    const auto& a = fake.states[fake.states.size() - 2];
    const auto& b = fake.states.back();
    EXPECT_TRUE(a.code == kStatePointed && a.camera == 0 && a.highlight);
    EXPECT_TRUE(b.code == kStatePointed && b.camera == kMonitorDomeOwnLine && !b.highlight);
    // Faster than minInterval after that frame: refused again.
    clock.Advance(300);
    Feed({Obj(0.5f, 0.5f)});
    EXPECT_EQ(fake.frames.size(), 1u);
    EXPECT_EQ(fake.LastCode(), kStateTimeRule);
}

TEST_F(EngineTest, OneObjectIsFollowedWithoutSwitchingAndPredictedOnceItHasHistory)
{
    Start();
    clock.Advance(500);
    // Moving right and down at 0.0001 and 0.00005 per ms: 0.01 and 0.005 per 100 ms sample.
    float x = 0.2f, y = 0.3f;
    std::vector<float> pans;
    std::vector<float> centrePans;
    for (int i = 0; i < 40; ++i) {
        // Some samples are refused for coming too soon, so a pan is noted only when the count has
        // grown. That keeps pans and centrePans in step.
        const std::size_t before = fake.frames.size();
        Feed({Obj(x, y)});
        if (fake.frames.size() > before) {
            pans.push_back(LastFrame().pan);
            // This is the pan of the object's present centre. The last command must lead it by 60
            // * 0.0001 * 350 = 2.1 degrees.
            centrePans.push_back(100 + 60 * x);
        }
        clock.Advance(100);
        x += 0.01f;
        y += 0.005f;
    }
    ASSERT_GE(pans.size(), 6u);
    // The first frame has no history: the dome points at the centre.
    EXPECT_NEAR(pans[0], centrePans[0], 0.05);
    // Once at least five matches lie 0.4 .. 3 s back, the point is 350 ms ahead.
    EXPECT_NEAR(pans.back(), centrePans.back() + 60 * 0.0001f * 350, 0.3);
    // The first target is already a large move away from 0 (x 0.2 is pan 112), yet the steps of
    // 0.6 degrees per sample that follow must not count as too far.
    for (const auto& s : fake.states)
        EXPECT_NE(s.code, kStateTooFar);
}

TEST_F(EngineTest, TwoObjectsAlternateEveryTwoSeconds)
{
    // Without time checks each sample can give a command, so LastFrame belongs to the sample just
    // fed. The too-far rule stays on, and the 12 degrees between the objects keep the switch below
    // the 22-degree limit.
    engine.SetTweaks(SEngineTweaks{kTweakNoTimeChecks, 22.0f});
    Start();
    std::vector<char> followed;   // 'L' or 'R' per sample
    for (int i = 0; i < 100; ++i) {   // 10 s at 100 ms; the objects lie 12 degrees apart
        Feed({Obj(0.4f, 0.5f), Obj(0.6f, 0.5f)});
        // x 0.4 is pan 124 and x 0.6 is pan 136, so 130 tells them apart.
        followed.push_back(LastFrame().pan < 130 ? 'L' : 'R');
        clock.Advance(100);
    }
    const std::string pattern(followed.begin(), followed.end());
    // Starts at 1 for the first sample; a change of side opens a new run. LLRRR would give 2 and
    // 3.
    std::vector<int> runs{1};
    for (std::size_t i = 1; i < followed.size(); ++i) {
        if (followed[i] == followed[i - 1])
            ++runs.back();
        else
            runs.push_back(1);
    }
    // The first object is followed for 2 s, then the other takes over, and so on.
    ASSERT_GE(runs.size(), 4u) << pattern;
    // 20 samples of 100 ms are the 2 seconds. Later runs may be longer, so they get only a lower
    // limit.
    EXPECT_EQ(runs[0], 20) << pattern;
    EXPECT_GE(runs[1], 20) << pattern;
    EXPECT_GE(std::count(followed.begin(), followed.end(), 'L'), 30) << pattern;
    EXPECT_GE(std::count(followed.begin(), followed.end(), 'R'), 30) << pattern;
}

TEST_F(EngineTest, PointsBeyondTheEdgeExtrapolateAndTiltIsClamped)
{
    // This tilt range leaves 0 to 89 at both ends: y 0.03 gives -10 + 3.6 = -6.4, and y 0.97 gives
    // -10 + 116.4 = 106.4.
    cams[0].controlling[0].ptzByWide = Affine(100, 60, -10, 120);
    engine.SetTweaks(SEngineTweaks{kTweakNoTimeChecks | kTweakNoTooFar, 22.0f});
    Start();
    // The rectangle runs from -10 to 30 pixels. Its centre must be taken before any cut at the
    // frame's edge: cut to 0 to 30, the centre would be 15 and the pan 100.9.
    Feed({Obj(0.01f, 0.5f)});
    EXPECT_NEAR(LastFrame().pan, 100.6, 0.05);   // extrapolated beyond the grid's border at 0.05
    clock.Advance(5000);
    Feed({Obj(0.5f, 0.03f)});
    EXPECT_EQ(LastFrame().tilt, 0);
    clock.Advance(5000);
    Feed({Obj(0.5f, 0.97f)});
    EXPECT_EQ(LastFrame().tilt, 89);
}

TEST_F(EngineTest, ZoomBySizeIsSentAtMostOnceInTwoSeconds)
{
    cams[0].zoomType = 2;
    cams[0].zoomRate = 10;
    Start();
    std::vector<std::pair<std::int64_t, int>> zooms;
    for (int i = 0; i < 60; ++i) {
        clock.Advance(250);
        const std::size_t before = fake.frames.size();
        Feed({Obj(0.5f, 0.5f, 10)});
        if (fake.frames.size() > before)
            zooms.emplace_back(clock.NowMs(), LastFrame().zoom);
    }
    // -1 means no zoom seen yet, so the first one has no gap to check.
    std::int64_t lastZoomAt = -1;
    int zoomed = 0;
    for (const auto& [at, zoom] : zooms)
        if (zoom != 0) {
            ++zoomed;
            if (lastZoomAt >= 0) {
                EXPECT_GT(at - lastZoomAt, 2000);
            }
            lastZoomAt = at;
            EXPECT_LE(zoom, 10);
            EXPECT_GE(zoom, 1);
        }
    EXPECT_GE(zoomed, 2);   // a zoom decided for a refused sample is not sent either
    EXPECT_GT(zooms.size(), std::size_t(zoomed));   // frames in between carry 0
    // Set after Start with no second Start, so the expected 10 relies on the engine seeing changes
    // in the fixture's list. Type 1 sends zoomRate as it is.
    cams[0].zoomType = 1;
    clock.Advance(1000);
    Feed({Obj(0.5f, 0.5f, 10)});
    EXPECT_EQ(LastFrame().zoom, 10);
}

TEST_F(EngineTest, TooFarWithinTwoAndAHalfSecondsOfALargeMove)
{
    engine.SetTweaks(SEngineTweaks{kTweakNoTimeChecks, 22.0f});
    Start();
    Feed({Obj(0.1f, 0.5f)});   // pan 106: large against 0 (class 1 to main: accepted)
    ASSERT_EQ(fake.frames.size(), 1u);
    clock.Advance(1000);
    Feed({Obj(0.9f, 0.5f)});   // a 48-degree jump 1 s after the large move
    EXPECT_EQ(fake.LastCode(), kStateTooFar);
    const std::size_t sent = fake.frames.size();
    // Even counted from the refused jump, 2500 ms have now passed, so the same target is accepted.
    clock.Advance(2500);
    Feed({Obj(0.9f, 0.5f)});
    EXPECT_EQ(fake.frames.size(), sent + 1);
    EXPECT_NEAR(LastFrame().pan, 154, 0.05);
}

TEST_F(EngineTest, LowPriorityMotionIsRefusedAfterAMainLargeMove)
{
    // The upper half of the picture (rows 150..299 from the bottom) is low priority.
    cams[0].controlling[0].lowPriorityMask.push_back(SMaskRun{150 * 400, 150 * 400});
    engine.SetTweaks(SEngineTweaks{kTweakNoTimeChecks, 22.0f});
    Start();
    // y runs down the picture while mask rows run up. y 0.8 is about row 300 * 0.2 = 60 from the
    // bottom, outside the mask, and y 0.2 is about row 240, inside it.
    Feed({Obj(0.5f, 0.8f)});   // main list, a large move from 0: class 0 from now on
    ASSERT_EQ(fake.frames.size(), 1u);
    // A full minute is far beyond the 2.5 seconds after a large move, so the refusal that follows
    // comes from the priority and not from that window.
    clock.Advance(60'000);
    Feed({Obj(0.5f, 0.2f)});   // only low-priority motion
    EXPECT_EQ(fake.LastCode(), kStateTooFar);
    EXPECT_EQ(fake.frames.size(), 1u);
    clock.Advance(60'000);
    // The low-priority object stands first in the list and would give tilt 5 + 40 * 0.2 = 13; the
    // expected 35 shows that the main one was taken.
    Feed({Obj(0.5f, 0.2f), Obj(0.45f, 0.75f)});   // with main motion the main list wins
    EXPECT_EQ(fake.frames.size(), 2u);
    EXPECT_NEAR(LastFrame().tilt, 5 + 40 * 0.75, 0.05);
}

TEST_F(EngineTest, UseOrderRefusesALowerCameraAndTakesAHigherOne)
{
    cams[0].useOrder = 1;
    // The second camera covers pan 200 to 260, so the pan alone shows which camera drove the dome:
    // 230 for camera 1, 130 for camera 0. It must be added before Start to get its subscription.
    cams[0].controlling.push_back(Monitor(Affine(200, 60, 5, 40)));
    engine.SetTweaks(SEngineTweaks{kTweakNoTimeChecks | kTweakNoTooFar, 22.0f});
    Start();
    // Nothing drove the dome yet and its record is new: the window of 2500 s holds.
    Feed({Obj(0.5f, 0.5f)}, kSub1);
    EXPECT_EQ(fake.LastCode(), kStateWrongOrder);
    clock.Advance(2'500'000);
    Feed({Obj(0.5f, 0.5f)}, kSub1);   // camera 1 drives
    ASSERT_EQ(fake.frames.size(), 1u);
    EXPECT_NEAR(LastFrame().pan, 230, 0.05);
    clock.Advance(1000);
    Feed({Obj(0.5f, 0.5f)}, kSub0);   // camera 0 is higher in the list: takes over
    ASSERT_EQ(fake.frames.size(), 2u);
    EXPECT_NEAR(LastFrame().pan, 130, 0.05);
    clock.Advance(1000);
    Feed({Obj(0.5f, 0.5f)}, kSub1);   // camera 1 is lower: refused
    EXPECT_EQ(fake.LastCode(), kStateWrongOrder);
    EXPECT_EQ(fake.frames.size(), 2u);
    engine.SetTweaks(SEngineTweaks{kTweakNoTimeChecks | kTweakNoTooFar | kTweakNoWrongOrder, 22.0f});
    Feed({Obj(0.5f, 0.5f)}, kSub1);
    EXPECT_EQ(fake.frames.size(), 3u);
}

TEST_F(EngineTest, AtMostFiveSamplesPerMessageTheSixthGoesToTheRepostedOne)
{
    engine.SetTweaks(SEngineTweaks{kTweakNoTimeChecks | kTweakNoTooFar, 22.0f});
    Start();
    for (int i = 0; i < 6; ++i) {
        // r ends with each round while the samples are handled later, so EnqueueRects has to copy
        // the rectangles. The six pans run from 106 to 136 in steps of 6 and so also prove the
        // order.
        const VideoRect r = Obj(0.1f + 0.1f * float(i), 0.5f);
        engine.EnqueueRects(kSub0, kFrame, kFrame, &r, 1);
    }
    EXPECT_EQ(fake.posts.size(), 6u);
    // Five samples are handled and one new message is posted for the rest, which brings the posts
    // from 6 to 7.
    engine.OnProcessRects();
    EXPECT_EQ(fake.frames.size(), 5u);
    EXPECT_EQ(engine.QueueSize(), 1u);
    ASSERT_EQ(fake.posts.size(), 7u);
    EXPECT_EQ(fake.posts.back(), kMsgProcessRects);
    engine.OnProcessRects();
    ASSERT_EQ(fake.frames.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(ParseFrame(fake.frames[std::size_t(i)]).pan, 100 + 60 * (0.1f + 0.1f * float(i)), 0.05) << i;
    EXPECT_EQ(fake.posts.size(), 7u);   // an empty queue posts nothing more
}

TEST_F(EngineTest, TheQueueKeepsTheNewestHundred)
{
    Start();
    for (int i = 0; i < 150; ++i) {
        const VideoRect r = Obj(0.5f, 0.5f);
        // None of these handles is subscribed, yet the samples are queued: the queue takes them
        // without regard to the subscription.
        engine.EnqueueRects(SinkHandle(1000 + i), kFrame, kFrame, &r, 1);
    }
    EXPECT_EQ(engine.QueueSize(), 100u);
}

TEST_F(EngineTest, CandidatesAndHostileSamples)
{
    cams[0].controlling[0].detectionMask.push_back(SMaskRun{0, 200});   // the bottom row's left half
    engine.SetTweaks(SEngineTweaks{kTweakNoTimeChecks | kTweakNoTooFar, 22.0f});
    Start();
    // The sizes sit right at the limit: 334 of 1000 is just over a third and 333 of 999 is exactly
    // a third, so the limit itself is refused too. The huge rectangle is 4294967295 wide, which
    // does not fit a 32-bit int.
    const struct {
        const char* what;
        std::vector<VideoRect> rects;
        int w, h;
    } nothing[] = {
        {"a third of the frame wide", {VideoRect{0, 0, 334, 10}}, kFrame, kFrame},
        {"a third high", {VideoRect{0, 0, 10, 333}}, 999, 999},
        {"inverted", {VideoRect{500, 500, 400, 600}, VideoRect{500, 500, 600, 400}}, kFrame, kFrame},
        {"empty", {VideoRect{500, 500, 500, 600}}, kFrame, kFrame},
        {"no frame size", {Obj(0.5f, 0.5f)}, 0, 0},
        {"negative frame size", {Obj(0.5f, 0.5f)}, -1000, 1000},
        {"wholly in the mask", {VideoRect{10, 996, 400, 999}}, kFrame, kFrame},
        {"huge values", {VideoRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}}, kFrame, kFrame},
    };
    for (const auto& c : nothing) {
        Feed(c.rects, kSub0, c.w, c.h);
        // Commands are not cleared between rows, so one that gets through fails all later rows as
        // well. The first name printed is the row to look at.
        EXPECT_TRUE(fake.frames.empty()) << c.what;
    }
    // An unknown subscription, and the dome's own camera going to self direction.
    Feed({Obj(0.5f, 0.5f)}, 999);
    Feed({Obj(0.5f, 0.5f), Obj(0.2f, 0.2f)}, kSubOwn);
    EXPECT_EQ(fake.selfRects, 2);
    EXPECT_TRUE(fake.frames.empty());
    // A dome whose device is not listed.
    cams[0].device = "Elsewhere";
    // The device name was changed while the engine was running; FindDevice now gives -1 for it.
    Feed({Obj(0.5f, 0.5f)});
    EXPECT_EQ(fake.LastCode(), kStateNoMapping);
    EXPECT_TRUE(fake.frames.empty());
}

TEST_F(EngineTest, HostileCalibrationsAndPositionsSendNothingNonFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 1e30 is finite but far outside any angle, so a test for finite values alone would let it
    // through.
    for (float bad : {-inf, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        // A new fake, engine and copy of the records for each value keep one round's commands and
        // state out of the next.
        FakeServices local;
        CTrackingEngine e(STrackingServices{&local, &local, &local, &local, &local, &local}, &clock);
        std::vector<SControlledCamera> domes = cams;
        for (auto& p : domes[0].controlling[0].ptzByWide.panTilt)
            p = SFPoint{bad, bad};
        domes[0].zoomType = 2;
        domes[0].zoomRate = 0;
        e.SetTweaks(SEngineTweaks{kTweakNoTimeChecks | kTweakNoTooFar, 22.0f});
        e.Start(domes);
        e.AddSubscription(kSub0, 0, 0);
        // The same bad value is also reported as the dome's present position, so both sides of a
        // distance calculation are bad.
        e.OnDomePosition(0, bad, bad, 0);
        for (float x : {0.01f, 0.5f, 0.99f}) {
            const VideoRect r = Obj(x, x);
            e.EnqueueRects(kSub0, kFrame, kFrame, &r, 1);
            e.OnProcessRects();
        }
        // Sending nothing passes too; the checks apply just to what was sent. sscanf also reads
        // "nan" and "inf", so such a text would show up as a non-finite number.
        for (const auto& text : local.frames) {
            const SFrame f = ParseFrame(text);
            EXPECT_TRUE(std::isfinite(f.pan) && std::isfinite(f.tilt)) << text;
            EXPECT_EQ(text.find("nan"), std::string::npos);
            EXPECT_EQ(text.find("inf"), std::string::npos);
        }
    }
}

namespace {

// A frame sample with detection lists, as the host system's detecting source delivers it.
class FakeFrameSample final : public IHostFrameSample {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IIDOf<IHostFrameSample>()) {
            *ppv = static_cast<IHostFrameSample*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        // The count is copied first because m_refs no longer exists after the delete.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHOD(GetFormat)(HostVideoFormat* format) override
    {
        // A negative height means rows stored from the top down in Windows bitmap headers, which
        // matches the tests' y.
        format->bitmap = HostBitmapHeader{kFrame, -kFrame, 24};
        return S_OK;
    }
    STDMETHOD(GetDetections)(ULONG kind, ULONG* count, const BYTE** entries) override
    {
        // A kind without entries is still a success, with count 0 and a null pointer. Otherwise
        // the pointer leads into m_lists and holds until the next Add of that kind or the end of
        // the sample.
        const auto it = m_lists.find(kind);
        *count = it == m_lists.end() ? 0 : ULONG(it->second.second);
        *entries = it == m_lists.end() ? nullptr : it->second.first.data();
        return S_OK;
    }
    void Add(ULONG kind, const VideoRect& r)
    {
        auto& [bytes, count] = m_lists[kind];
        const std::int32_t v[4] = {r.left, r.top, r.right, r.bottom};
        // Object entries have their own size; the resize fills whatever follows the rectangle with
        // zeros. Entry sizes differ by kind, so the number of entries is kept beside the bytes.
        const std::size_t size = kind == kDetectionKindObjects ? kDetectionObjectEntryBytes : kDetectionRectBytes;
        const std::size_t at = bytes.size();
        bytes.resize(at + size, 0);
        // Writes the four edges as little-endian 32-bit values: 520 becomes 08 02 00 00. The cast
        // to unsigned gives negative edges a defined bit pattern to shift.
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b)
                bytes[at + std::size_t(i) * 4 + std::size_t(b)] = BYTE(std::uint32_t(v[i]) >> (8 * b));
        ++count;
    }

private:
    // Starts at 0, so the ComPtr that receives the new object has to take the first reference.
    ULONG m_refs = 0;
    std::map<ULONG, std::pair<std::vector<BYTE>, int>> m_lists;
};

}   // namespace

TEST_F(EngineTest, FrameSamplesWaitForTheInitialDelayAndIgnoreRepeatedMotion)
{
    engine.SetTweaks(SEngineTweaks{0, 22.0f});
    Start();
    clock.Advance(600);
    auto feedFrame = [&](std::initializer_list<std::pair<ULONG, VideoRect>> items) {
        ComPtr<FakeFrameSample> frame(new FakeFrameSample);
        for (const auto& [kind, r] : items)
            frame->Add(kind, r);
        engine.OnSelfGuideSample(kSub0, frame.Get());
        engine.OnProcessSelfGuideSamples();
    };
    feedFrame({{kDetectionKindMotion, Obj(0.5f, 0.5f)}});
    EXPECT_EQ(fake.LastCode(), kStateTimeRule);   // a run younger than detectionSkipTime
    EXPECT_EQ(fake.posts.back(), kMsgProcessSelfGuideSamples);
    clock.Advance(1000);
    feedFrame({{kDetectionKindMotion, Obj(0.5f, 0.5f)}});   // the same motion list as before: nothing
    EXPECT_TRUE(fake.frames.empty());
    // The rectangle at 0.5 was in the previous list and is ignored; the new one at 0.2 gives 100 +
    // 12 = 112.
    feedFrame({{kDetectionKindMotion, Obj(0.5f, 0.5f)}, {kDetectionKindMotion, Obj(0.2f, 0.5f)}});
    ASSERT_EQ(fake.frames.size(), 1u);   // only the new rectangle counts
    EXPECT_NEAR(LastFrame().pan, 112, 0.05);
    clock.Advance(600);
    feedFrame({{kDetectionKindBlobs, Obj(0.3f, 0.5f)}, {kDetectionKindObjects, Obj(0.25f, 0.5f)}});
    ASSERT_EQ(fake.frames.size(), 2u);   // kind 16 comes first
    // The objects entry at 0.25 gives 115. The blob at 0.3 would give 118 and is passed over
    // although it was added first.
    EXPECT_NEAR(LastFrame().pan, 115, 0.05);
    // Frames from the dome's own camera go to self direction.
    ComPtr<FakeFrameSample> own(new FakeFrameSample);
    engine.OnSelfGuideSample(kSubOwn, own.Get());
    engine.OnProcessSelfGuideSamples();
    EXPECT_EQ(fake.selfFrames, 1);
}

TEST(TrackingTweaks, ReadOnceLocaleFree)
{
    // German number format uses a decimal comma, so "30.5" is read in full only if the parser
    // ignores the locale.
    ScopedLocale locale("de_DE.UTF-8");
    TempDir dir;
    // There is no file yet, so both values are the defaults.
    EXPECT_EQ(ReadEngineTweaks(dir.Path()).flags, 0);
    EXPECT_EQ(ReadEngineTweaks(dir.Path()).bigJump, 22.0f);
    // Flags may be hexadecimal (0x1f is 31), octal (010 is 8) or negative. Text that is no number,
    // or one too large for a float such as 1e400, leaves the default; blanks around a number do
    // not matter.
    const struct {
        std::string flags, bigJump;
        int expectFlags;
        float expectJump;
    } cases[] = {
        {"0x1f", "30.5", 31, 30.5f}, {"6", "", 6, 22.0f}, {"010", "abc", 8, 22.0f},
        {"junk", " 12.25 ", 0, 12.25f}, {"-1", "1e400", -1, 22.0f},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read. Opening it again empties it for the next row.
        std::ofstream(dir.File("tweaks.ini")) << "[veyra.client.vesk]\nflags=" << c.flags << "\nbigJump=" << c.bigJump
                                              << "\n";
        const SEngineTweaks t = ReadEngineTweaks(dir.Path());
        EXPECT_EQ(t.flags, c.expectFlags) << c.flags;
        EXPECT_EQ(t.bigJump, c.expectJump) << c.bigJump;
    }
}

TEST(TrackedObjects, OrderTargetAndPrediction)
{
    auto object = [](float cx, std::int64_t chosen, int exit) {
        STrackedObject o;
        o.r = SRectF{cx - 0.01f, 0.49f, cx + 0.01f, 0.51f};
        o.firstChosen = chosen;
        o.exitTime = exit;
        return o;
    };
    // Each pair differs in one field, so one rule at a time decides. Equal objects must give
    // false, as a sort comparison requires.
    const struct {
        STrackedObject a, b;
        bool aFirst;
    } cases[] = {
        {object(0.5f, 0, 0), object(0.5f, 5, 0), true},       // never chosen before chosen
        {object(0.5f, 7, 0), object(0.5f, 5, 0), false},      // chosen longer ago first
        {object(0.5f, 0, 300), object(0.5f, 0, 0), true},     // with an exit time first
        {object(0.5f, 0, 300), object(0.5f, 0, 200), false},  // the sooner exit first
        {object(0.1f, 0, 0), object(0.4f, 0, 0), true},       // nearer an edge first
        {object(0.5f, 0, 0), object(0.5f, 0, 0), false},      // equal: neither first
    };
    for (const auto& c : cases)
        EXPECT_EQ(CTrackingEngine::CompareTrackedObjects(c.a, c.b), c.aFirst);

    const STrackedObject objects[] = {object(0.2f, 0, 0), object(0.6f, 0, 0), object(0.61f, 0, 0)};
    EXPECT_EQ(CTrackingEngine::FindPreviousTarget(objects, 3, SRectF{}), -1);   // no last target
    // The last target matches the object at 0.6 exactly and the one at 0.61 closely enough; the
    // higher index wins over the better fit.
    EXPECT_EQ(CTrackingEngine::FindPreviousTarget(objects, 3, SRectF{0.59f, 0.49f, 0.61f, 0.51f}), 2);   // the highest match
    EXPECT_EQ(CTrackingEngine::FindPreviousTarget(objects, 3, SRectF{0.89f, 0.49f, 0.91f, 0.51f}), -1);

    // Fewer than five velocity samples between 0.4 and 3 s back: no prediction.
    CObjectHistory history;
    history.Reserve();
    // Times here are in units of 100 ns, so 10'000'000 is one second.
    const std::int64_t second = 10'000'000;
    const std::int64_t now = 100 * second;
    // Pushed from the oldest (k = 4, 2 s back) to the newest (k = 1, 0.5 s back), because the
    // history must stay newest first.
    for (int k = 4; k >= 1; --k) {
        const float cx = 0.5f - 0.02f * float(k);
        history.PushFront(SObjectTrace{SRectF{cx - 0.02f, 0.48f - 0.01f * float(k), cx + 0.02f, 0.52f - 0.01f * float(k)},
                                       now - k * second / 2, 0});
    }
    const SRectF current{0.48f, 0.48f, 0.52f, 0.52f};
    STrackedObject out;
    CTrackingEngine::PredictObjects(&current, 1, history, now, &out);
    // The four entries are 0.5, 1, 1.5 and 2 s old, all inside the window but one short of five,
    // so speed and exit time stay 0.
    EXPECT_EQ(out.vx, 0);
    EXPECT_EQ(out.exitTime, 0);
    // Entries seen more than 4 s before a walk are dropped by it (the history is newest first).
    EXPECT_EQ(history.Size(), 4);
    // At 2.1 s later the entries are 2.6, 3.1, 3.6 and 4.1 s old, so just the oldest passes the 4
    // s limit and three remain.
    CTrackingEngine::PredictObjects(&current, 1, history, now + 2 * second + second / 10, &out);
    EXPECT_EQ(history.Size(), 3);
    CTrackingEngine::PredictObjects(&current, 1, history, now + 10 * second, &out);
    EXPECT_EQ(history.Size(), 0);
    EXPECT_EQ(out.firstChosen, 0);
}
