// The camera reader on loopback streams without pacing.
//
// - Against ffmpeg on the same stream: 1,000 frames of 720 x 576, first demuxing only (our
//   reader's steps against ffmpeg's mpjpeg demuxer copying the same pictures served as
//   plain mpjpeg), then with decoding at full size (libturbojpeg on the reader thread
//   against ffmpeg's decoder on one thread). Frames per second are the counters; ffmpeg's
//   time includes its start.
// - BM_Scaled1080pFor400x300: a 1080p stream read twice, once for a 400 x 300 window (the
//   reader decodes at the smallest scale that covers the window's 400 x 225 picture) and
//   once for a window of the frame's size; scaled_share is the scaled run's time as a
//   share of the full-size run's, reading included; decode_share the same for the decodes
//   alone (the reader's decoder over the stream's frames, 400 x 225 against full size).
// - BM_FourWindowsOneStream: four real video windows (offscreen) on one stream;
//   decodes_per_frame is the reader's decodes over the frames the first window took.
// One run each.

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
constexpr int kFrames1080 = 200;

// Counts samples up to a limit; with an area it asks the reader for pictures of that size.
class CountingSink : public CSampleSink {
public:
    CountingSink(int limit, int areaWidth, int areaHeight) : m_limit(limit), m_width(areaWidth), m_height(areaHeight) {}
    void OnNewSample(SinkHandle, const SVideoSample& sample) override
    {
        if (m_count >= m_limit)
            return;
        if (sample.picture)
            ++m_decoded;
        ++m_count;
    }
    bool PictureArea(int& width, int& height) override
    {
        width = m_width;
        height = m_height;
        return m_width > 0;
    }
    int Count() const { return m_count.load(); }
    int Decoded() const { return m_decoded.load(); }

private:
    int m_limit;
    int m_width;
    int m_height;
    std::atomic<int> m_count{0};
    std::atomic<int> m_decoded{0};
};

std::unique_ptr<VideoSim> MakeSim(int width, int height, int frames, bool plain)
{
    auto sim = std::make_unique<VideoSim>(width, height);
    sim->SetFrameCount(frames);
    sim->stepIntervalMs = 0;
    sim->dropAfterSteps = frames;
    sim->plainMpjpeg = plain;
    return sim;
}

CFileLogger& QuietLog()
{
    static CFileLogger quiet("/nonexistent-folder-of-the-benchmark");
    return quiet;
}

// Reads `frames` frames of the stream into a sink with the area; the seconds it took, or
// a negative number when not every frame decoded.
double ReadFrames(VideoSim& sim, int frames, int areaWidth, int areaHeight)
{
    CountingSink sink(frames, areaWidth, areaHeight);
    CMHCamManager manager(FALSE, nullptr, &QuietLog());
    const auto start = std::chrono::steady_clock::now();
    manager.AddSink(sim.Moniker(), "", "", 1, &sink, kFrameModeAuto, 1024, 1024);
    while (sink.Count() < frames)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    manager.RemoveAll();
    if (areaWidth > 0 && sink.Decoded() != frames)
        return -1;
    return took.count();
}

// Seconds to decode every frame for a picture rectangle (0 x 0: full size).
double DecodeTime(const std::vector<std::string>& frames, int targetWidth, int targetHeight)
{
    std::vector<std::vector<BYTE>> parts;
    for (const std::string& f : frames)
        parts.emplace_back(f.begin(), f.end());
    JpegDecoder decoder;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& part : parts) {
        SharedPicture picture;
        benchmark::DoNotOptimize(decoder.Decode(part, targetWidth, targetHeight, kDefaultPixelBudget, picture));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

void RunReader(benchmark::State& state, bool decode)
{
    if (FfmpegTestFrames(kWidth, kHeight, kFrames).size() != std::size_t(kFrames)) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    auto sim = MakeSim(kWidth, kHeight, kFrames, false);
    for (auto _ : state) {
        const double took = ReadFrames(*sim, kFrames, decode ? kWidth : 0, decode ? kHeight : 0);
        if (took < 0) {
            state.SkipWithError("not every frame decoded");
            return;
        }
        state.SetIterationTime(took);
        state.counters["fps"] = kFrames / took;
    }
}

void RunFfmpeg(benchmark::State& state, bool decode)
{
    if (FfmpegTestFrames(kWidth, kHeight, kFrames).size() != std::size_t(kFrames)) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    auto sim = MakeSim(kWidth, kHeight, kFrames, true);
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

void BM_Scaled1080pFor400x300(benchmark::State& state)
{
    const auto& frames1080 = FfmpegTestFrames(1920, 1080, kFrames1080);
    if (frames1080.size() != std::size_t(kFrames1080)) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    auto sim = MakeSim(1920, 1080, kFrames1080, false);
    sim->ignoreResample = true;   // 1080 is off the 16-line grid: the stream stays 1080p
    for (auto _ : state) {
        const double scaled = ReadFrames(*sim, kFrames1080, 400, 300);
        const double full = ReadFrames(*sim, kFrames1080, 1920, 1080);
        if (scaled < 0 || full < 0) {
            state.SkipWithError("not every frame decoded");
            return;
        }
        state.SetIterationTime(scaled);
        state.counters["decode_share"] = DecodeTime(frames1080, 400, 225) / DecodeTime(frames1080, 0, 0);
        state.counters["scaled_fps"] = kFrames1080 / scaled;
        state.counters["full_fps"] = kFrames1080 / full;
        state.counters["scaled_share"] = scaled / full;
    }
}

void BM_FourWindowsOneStream(benchmark::State& state)
{
    constexpr int kWindows = 4;
    constexpr int kTaken = 200;
    if (FfmpegTestFrames(kWidth, kHeight, kFrames).size() != std::size_t(kFrames)) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    auto sim = MakeSim(kWidth, kHeight, kFrames, false);
    sim->dropAfterSteps = 0;
    sim->stepIntervalMs = 2;   // the windows' thread keeps up with a paced stream
    for (auto _ : state) {
        CMHCamManager manager(FALSE, nullptr, &QuietLog());
        struct Host : IVideoWndHost {
            CMHCamManager* manager;
            CMHCamManager* GetCamManager() override { return manager; }
            IHostVideoObject* GetHostVideoObject() override { return nullptr; }
        } host;
        host.manager = &manager;
        std::vector<std::unique_ptr<CBaseVideoWnd>> windows;
        for (int i = 0; i < kWindows; ++i) {
            auto wnd = std::make_unique<CBaseVideoWnd>(&host);
            wnd->resize(400 - 40 * i, 300 - 30 * i);
            wnd->show();
            windows.push_back(std::move(wnd));
        }
        const auto start = std::chrono::steady_clock::now();
        for (auto& wnd : windows)
            wnd->Subscribe(sim->Moniker(), "", "", 1);
        CMHSampleReader* reader = manager.ReaderOf(windows.front()->Handle());
        while (windows.back()->SamplesTaken() < kTaken)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        reader->Stop(kThreadWaitForever);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const int frames = windows.front()->SamplesTaken();
        state.SetIterationTime(took.count());
        state.counters["windows"] = kWindows;
        state.counters["frames"] = frames;
        state.counters["decodes"] = reader->Decodes();
        state.counters["decodes_per_frame"] = static_cast<double>(reader->Decodes()) / frames;
        for (auto& wnd : windows)
            wnd->CloseVideo();
    }
}

}   // namespace

BENCHMARK(BM_ReaderDemux)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegDemux)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderDecode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegDecode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scaled1080pFor400x300)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourWindowsOneStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The windows need a GUI; without a display they draw offscreen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
