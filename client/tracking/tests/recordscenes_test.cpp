// Records the benchmark's streams: motion information samples of the loopback video
// server's moving-object scenes as the camera reader delivers them, with their arrival
// times. Disabled: run it by hand with PTZ_RECORD_DIR set to refresh the recordings.
//   client_tracking_tests --gtest_also_run_disabled_tests --gtest_filter=*RecordScenes*
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>

#include "client/video/camerautil.h"
#include "client/video/camreader.h"
#include "client/video/tests/videosim.h"
#include "testsupport/waitfor.h"

namespace {

constexpr int kSamples = 250;   // 10 s at 25 samples per second

std::vector<VideoSimRect> OneCrossing(int step)
{
    // Multiplying before dividing keeps the speed: steps 0 to 249 move x from 20 to 617, while 600
    // / kSamples taken first would be cut to 2 and end at 518.
    const int x = 20 + step * 600 / kSamples;
    return {{x, 200 + int(20 * std::sin(step * 0.05)), 40, 30}};
}

std::vector<VideoSimRect> TwoAlternating(int step)
{
    // Two walkers moving towards each other and back.
    const int a = 100 + int(150 * std::sin(step * 0.02));
    // The same sine with the opposite sign: near step 79 the two are closest, at about 250 and
    // 350, and near step 236 they stand at about -50 and 650, outside the 640 pixel picture.
    const int b = 500 - int(150 * std::sin(step * 0.02));
    return {{a, 150, 30, 50}, {b, 300, 30, 50}};
}

std::vector<VideoSimRect> ManySmallWithNoise(int step)
{
    // Seeded from the step alone, so a step gives the same noise on each run.
    std::mt19937 random(static_cast<unsigned>(step) * 7919u + 17u);
    std::vector<VideoSimRect> rects;
    for (int i = 0; i < 12; ++i)
        rects.push_back({(40 * i + step * 2) % 620, 40 + 35 * i, 8, 8});
    const int noise = int(random() % 8);
    // At most 7 specks of 2 to 7 pixels, kept inside 640 x 480 by the limits on left and top.
    // Braces evaluate left to right, which fixes the order of the draws.
    for (int i = 0; i < noise; ++i)
        rects.push_back({int(random() % 600), int(random() % 440), 2 + int(random() % 6), 2 + int(random() % 6)});
    return rects;
}

class Recorder : public CSampleSink {
public:
    void OnNewSample(SinkHandle, const SVideoSample& sample) override
    {
        if (!sample.info)
            return;
        const auto rects = ParseInfoRects(std::string(sample.info->begin(), sample.info->end()), kMotionRectPath);
        // Taken before the lock, so waiting for Count() or Lines() does not delay the recorded
        // arrival time.
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_lock);
        if (m_lines.empty())
            m_start = now;
        // A stream that fills first goes on receiving until the slowest has its samples; the
        // surplus is dropped, so the recordings stay equally long.
        if (m_lines.size() >= kSamples)
            return;
        // A sample without rectangles still gives a line, with count 0, so quiet moments keep
        // their place in time.
        std::string line = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start).count()) +
                           " " + std::to_string(sample.width) + " " + std::to_string(sample.height) + " " +
                           std::to_string(rects.size());
        for (const auto& r : rects)
            line += " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
                    std::to_string(r.bottom);
        m_lines.push_back(line);
    }
    std::size_t Count()
    {
        std::lock_guard lock(m_lock);
        return m_lines.size();
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::chrono::steady_clock::time_point m_start;
    std::vector<std::string> m_lines;
};

}   // namespace

TEST(RecordScenes, DISABLED_RecordScenes)
{
    const char* dir = std::getenv("PTZ_RECORD_DIR");
    ASSERT_NE(dir, nullptr) << "set PTZ_RECORD_DIR";
    const struct {
        const char* name;
        std::vector<VideoSimRect> (*scene)(int);
    } scenes[] = {{"one_crossing", OneCrossing}, {"two_alternating", TwoAlternating}, {"many_small_noise", ManySmallWithNoise}};
    std::vector<std::unique_ptr<VideoSim>> sims;
    std::vector<std::unique_ptr<Recorder>> recorders;
    // Declared after the simulators and recorders, so it is destroyed before them, also when an
    // assertion leaves the test early; it is handed raw Recorder pointers.
    CMHCamManager manager;
    for (const auto& s : scenes) {
        sims.push_back(std::make_unique<VideoSim>(640, 480));
        sims.back()->stepIntervalMs = 40;
        sims.back()->SetScene(s.scene);
        recorders.push_back(std::make_unique<Recorder>());
        // As the tracking engine subscribes: information parts only, stream flags 144.
        manager.AddSink(sims.back()->Moniker(), "", "", 0x80000000u | 0x90, recorders.back().get(), kFrameModeAuto, 1024, 1024);
    }
    // If one stream falls short the test ends here, before a file is opened, and earlier
    // recordings stay as they were.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (auto& r : recorders)
                if (r->Count() < kSamples)
                    return false;
            return true;
        },
        60000));
    manager.RemoveAll();
    for (std::size_t i = 0; i < recorders.size(); ++i) {
        // The directory must exist, as ofstream creates none; a recording of the same name is
        // overwritten.
        std::ofstream out(std::string(dir) + "/" + scenes[i].name + ".txt");
        out << "# ms width height count {left top right bottom}...\n";
        for (const auto& line : recorders[i]->Lines())
            out << line << "\n";
    }
}
