// The tracking decision on one core: recorded information samples of the loopback video
// server's scenes (bench/recordings) replayed through the queue, the message handler and
// the decision, on a manual clock that follows the recorded times. Counters: decisions
// per second, and heap allocations per decision after a warm-up pass (the XML of the
// information parts is read by the reader before this path and is not part of it).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "client/filelogger.h"
#include "client/tracking/trackengine.h"
#include "platform/base/clock.h"

// The counting operator new below hands out malloc memory that the matching delete frees;
// GCC takes the replaced pair for a mismatch once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

}   // namespace

void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

struct SRecorded {
    std::int64_t ms;
    int width, height;
    std::vector<VideoRect> rects;
};

std::vector<SRecorded> LoadRecording(const std::string& name)
{
    std::vector<SRecorded> samples;
    std::ifstream in(std::string(TRACKING_RECORDINGS_DIR) + "/" + name + ".txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        SRecorded r;
        int count = 0;
        s >> r.ms >> r.width >> r.height >> count;
        for (int i = 0; i < count; ++i) {
            VideoRect v;
            s >> v.left >> v.top >> v.right >> v.bottom;
            r.rects.push_back(v);
        }
        samples.push_back(std::move(r));
    }
    return samples;
}

struct Quiet : ITrackingDevices, ITrackingSender, ISettleIndicator, ITrackingMonitor, ITrackingPoster {
    int FindDevice(std::string_view) override { return 1; }
    void SendText(std::string_view text, int) override { bytes += long(text.size()); }
    void StartSettleIndicator(int) override {}
    void OnTrackingState(int, int, int, bool) override {}
    void PostTrackingMessage(UINT) override {}
    long bytes = 0;
};

void Replay(benchmark::State& state, const std::string& name)
{
    const auto samples = LoadRecording(name);
    if (samples.empty()) {
        state.SkipWithError("no recording");
        return;
    }
    ManualClock clock;
    Quiet quiet;
    CFileLogger logger("/nonexistent-folder-of-the-benchmark");
    CTrackingEngine engine(STrackingServices{&quiet, &quiet, &quiet, &quiet, &quiet, nullptr}, &clock, &logger);
    std::vector<SControlledCamera> cams(1);
    cams[0].device = "Dome";
    cams[0].devicePass = "pw";
    cams[0].zoomType = 2;
    cams[0].zoomRate = 8;
    SControllingCamera wide;
    wide.autoControl = 1;
    const auto& video = CalibrationVideoPoints();
    for (int i = 0; i < SCalibration::kPoints; ++i)
        wide.ptzByWide.panTilt[std::size_t(i)] = SFPoint{100 + 60 * video[std::size_t(i)].x, 5 + 40 * video[std::size_t(i)].y};
    wide.lowPriorityMask.push_back(SMaskRun{0, 400 * 40});   // the bottom rows count less
    cams[0].controlling.push_back(wide);
    engine.Start(cams);
    engine.AddSubscription(1, 0, 0);

    auto pass = [&] {
        std::int64_t previous = samples.front().ms;
        for (const auto& s : samples) {
            clock.Advance(std::max<std::int64_t>(s.ms - previous, 1));
            previous = s.ms;
            engine.EnqueueRects(1, s.width, s.height, s.rects.data(), int(s.rects.size()));
            engine.OnProcessRects();
        }
        clock.Advance(40);
    };
    pass();   // warm-up: regions, histories and the subscription's lookups are made
    long decisions = 0;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        pass();
        decisions += long(samples.size());
    }
    g_counting = false;
    state.SetItemsProcessed(decisions);
    state.counters["decisions_per_s"] = benchmark::Counter(double(decisions), benchmark::Counter::kIsRate);
    state.counters["allocs_per_decision"] = double(g_allocations.load()) / double(decisions ? decisions : 1);
    benchmark::DoNotOptimize(quiet.bytes);
}

void BM_TwoAlternating(benchmark::State& state) { Replay(state, "two_alternating"); }
void BM_OneCrossing(benchmark::State& state) { Replay(state, "one_crossing"); }
void BM_ManySmallWithNoise(benchmark::State& state) { Replay(state, "many_small_noise"); }

}   // namespace

BENCHMARK(BM_TwoAlternating)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneCrossing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManySmallWithNoise)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
