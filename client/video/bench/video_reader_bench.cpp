// The camera reader against ffmpeg on the same stream: 1,000 frames of 720 x 576 from the
// loopback video server without pacing. First demuxing only (our reader's steps against
// ffmpeg's mpjpeg demuxer copying the same pictures served as plain mpjpeg), then with
// decoding (libturbojpeg on the reader thread against ffmpeg's decoder on one thread).
// One run each; frames per second are the counters. ffmpeg's time includes its start.

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "client/filelogger.h"
#include "client/video/basevideownd.h"
#include "client/video/camreader.h"
#include "client/video/tests/videosim.h"

namespace {

constexpr int kFrames = 1000;
constexpr int kWidth = 720;
constexpr int kHeight = 576;

class CountingSink : public CSampleSink {
public:
    explicit CountingSink(bool decode) : m_decode(decode) {}
    void OnNewSample(SinkHandle, const SVideoSample& sample) override
    {
        if (m_count >= kFrames)
            return;
        if (m_decode && sample.image) {
            const QImage image = DecodeJpegImage(*sample.image);
            if (!image.isNull())
                ++m_decoded;
        }
        ++m_count;
    }
    int Count() const { return m_count.load(); }
    int Decoded() const { return m_decoded.load(); }

private:
    bool m_decode;
    std::atomic<int> m_count{0};
    std::atomic<int> m_decoded{0};
};

std::unique_ptr<VideoSim> MakeSim(bool plain)
{
    auto sim = std::make_unique<VideoSim>(kWidth, kHeight);
    sim->SetFrameCount(kFrames);
    sim->stepIntervalMs = 0;
    sim->dropAfterSteps = kFrames;
    sim->plainMpjpeg = plain;
    return sim;
}

void RunReader(benchmark::State& state, bool decode)
{
    if (FfmpegTestFrames(kWidth, kHeight, kFrames).size() != std::size_t(kFrames)) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    auto sim = MakeSim(false);
    CFileLogger quiet("/nonexistent-folder-of-the-benchmark");
    for (auto _ : state) {
        CountingSink sink(decode);
        CMHCamManager manager(FALSE, nullptr, &quiet);
        const auto start = std::chrono::steady_clock::now();
        manager.AddSink(sim->Moniker(), "", "", 1, &sink, kFrameModeAuto, 1024, 1024);
        while (sink.Count() < kFrames)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        manager.RemoveAll();
        state.SetIterationTime(took.count());
        state.counters["fps"] = kFrames / took.count();
        if (decode && sink.Decoded() != kFrames)
            state.SkipWithError("not every frame decoded");
    }
}

void RunFfmpeg(benchmark::State& state, bool decode)
{
    if (FfmpegTestFrames(kWidth, kHeight, kFrames).size() != std::size_t(kFrames)) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    auto sim = MakeSim(true);
    const std::string command = std::string("ffmpeg -nostdin -v error ") + (decode ? "-threads 1 " : "") +
                                "-f mpjpeg -i http://127.0.0.1:" + std::to_string(sim->Port()) + "/stream " +
                                (decode ? "" : "-c copy ") + "-f null - 2>/dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        state.counters["fps"] = kFrames / took.count();
        if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0)
            state.SkipWithError("ffmpeg failed");
    }
}

void BM_ReaderDemux(benchmark::State& state) { RunReader(state, false); }
void BM_FfmpegDemux(benchmark::State& state) { RunFfmpeg(state, false); }
void BM_ReaderDecode(benchmark::State& state) { RunReader(state, true); }
void BM_FfmpegDecode(benchmark::State& state) { RunFfmpeg(state, true); }

}   // namespace

BENCHMARK(BM_ReaderDemux)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegDemux)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderDecode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegDecode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
