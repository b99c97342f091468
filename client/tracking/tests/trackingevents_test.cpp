/*
 * Feeds motion rectangles to a tracking engine from a second thread and checks that pointing
 * frames appear only once the test's own thread handles its events, in the order the rectangles
 * were queued.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

#include "client/tracking/trackingevents.h"
#include "platform/base/clock.h"
#include "testsupport/waitfor.h"

namespace {

// Answers 0 for every device name, so the engine gets past its device check, and keeps the frames
// instead of sending them.
struct EventFrames : ITrackingDevices, ITrackingSender {
    int FindDevice(std::string_view) override { return 0; }
    void SendText(std::string_view text, int) override { frames.emplace_back(text); }
    std::vector<std::string> frames;
};

void EnsureCoreApplication()
{
    // Static, as QCoreApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "client_tracking_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);   // lives as long as the test program
}

}   // namespace

TEST(TrackingEvents, SamplesFromAReaderThreadAreDecidedOnTheGuiThreadInOrder)
{
    EnsureCoreApplication();
    ManualClock clock;
    EventFrames recorder;
    CTrackingEventPoster poster;
    CTrackingEngine engine(STrackingServices{&recorder, &recorder, nullptr, nullptr, &poster, nullptr}, &clock);
    poster.SetEngine(&engine);
    // The clock stands still, so all samples carry one time; without these flags the interval and
    // jump rules could refuse some of them.
    engine.SetTweaks(SEngineTweaks{kTweakNoTimeChecks | kTweakNoTooFar, 22.0f});
    std::vector<SControlledCamera> cams(1);
    cams[0].device = "Dome";
    SControllingCamera wide;
    wide.autoControl = 1;
    const auto& video = CalibrationVideoPoints();
    for (int i = 0; i < SCalibration::kPoints; ++i)
        wide.ptzByWide.panTilt[std::size_t(i)] = SFPoint{100 * video[std::size_t(i)].x, 10};
    cams[0].controlling.push_back(wide);
    engine.Start(cams);
    engine.AddSubscription(9, 0, 0);

    std::thread reader([&] {
        for (int i = 0; i < 12; ++i) {
            const VideoRect r{100 + 50 * i, 500, 120 + 50 * i, 520};
            engine.EnqueueRects(9, 1000, 1000, &r, 1);
        }
    });
    reader.join();
    EXPECT_TRUE(recorder.frames.empty());   // nothing is decided on the reader's thread
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return recorder.frames.size() == 12;
    }));
    // The first centre is (100 + 120) / 2 = 110 of 1000, which the calibration of 100 times x maps
    // to pan 11; each next one lies 50 pixels further, so 5 more.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(recorder.frames[std::size_t(i)].find("pvesk\nDome\n" + std::to_string(11 + 5 * i) + "."), 0u)
            << recorder.frames[std::size_t(i)];
    EXPECT_EQ(engine.QueueSize(), 0u);
}
