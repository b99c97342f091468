// The camera reader on loopback streams without pacing.
//
// - Demux and decode rows at 720 x 576 (1,000 distinct pictures; 20,000 steps for
//   demuxing, 1,000 for decoding): our reader's steps, demuxing only and then decoding at
//   full size with libturbojpeg on the reader thread, against ffmpeg's mpjpeg demuxer copying
//   the same pictures served as plain mpjpeg, and ffmpeg's decoder on one thread. A row's
//   start-up (connecting; for ffmpeg also its process start, about a quarter of a second) is
//   taken out: a one-frame run of the same stream is subtracted from the full run. Each row
//   is a ratio of a baseline taken in the same iteration on the same stream, a plain socket
//   that asks for the row's stream and reads its bytes to the end: x_raw_read is the row's
//   time per frame over the raw read's; startup_frames is the row's start-up in frames of
//   its own. At the end: the medians over the repetitions with their spread, and reader /
//   ffmpeg for demuxing and for decoding, each over its own stream's raw read.
// - BM_Scaled1080pFor400x300: a 1080p stream read twice, once for a 400 x 300 window (the
//   reader decodes at the smallest scale that covers the window's 400 x 225 picture) and
//   once for a window of the frame's size; scaled_share is the scaled run's time as a
//   share of the full-size run's, reading included; decode_share the same for the decodes
//   alone (the reader's decoder over the stream's frames, 400 x 225 against full size).
// - BM_FourWindowsOneStream: four real video windows (offscreen) on one stream;
//   decodes_per_frame is the reader's decodes over the frames the first window took.
// One iteration each; --benchmark_repetitions=N repeats every row.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/filelogger.h"
#include "client/video/basevideownd.h"
#include "client/video/camreader.h"
#include "client/video/tests/videosim.h"

namespace {

constexpr int kFrames = 1000;
constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kFrames1080 = 200;
// Demuxing a frame takes a small fraction of decoding it: the demux rows run through the
// stream's pictures 20 times, so that what varies in a start-up stays small beside them.
constexpr int kDemuxSteps = 20 * kFrames;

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

// Seconds to ask for `target` on the simulator with a plain socket and read the answer to
// its end (the simulator drops the stream after its steps); negative on a failure.
double RawRead(const VideoSim& sim, const std::string& target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sim.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = std::chrono::steady_clock::now();
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::vector<char> buffer(256 * 1024);
    while (ok) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR)
            ok = false;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ::close(fd);
    return ok ? took.count() : -1;
}

// Ratios of every repetition, by row, for the closing print.
std::map<std::string, std::vector<double>>& Ratios()
{
    static std::map<std::string, std::vector<double>> ratios;
    return ratios;
}

// The subject's row and its raw read, interleaved on the same stream: the row's one-frame
// run, the raw one-frame read, the row's full run, the raw full read.
void RunRow(benchmark::State& state, const std::string& name, bool plain, int frames,
            const std::function<double(VideoSim&, int)>& subject)
{
    if (FfmpegTestFrames(kWidth, kHeight, kFrames).size() != std::size_t(kFrames)) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    auto sim = MakeSim(kWidth, kHeight, kFrames, plain);
    for (auto _ : state) {
        std::string target = plain ? "/stream" : std::string();
        double one = 0, rawOne = 0, all = 0, rawAll = 0;
        sim->dropAfterSteps = 1;
        one = subject(*sim, 1);
        if (target.empty() && !sim->Requests().empty())
            target = sim->Requests().front();   // the reader's own request
        rawOne = RawRead(*sim, target);
        sim->dropAfterSteps = frames;
        all = subject(*sim, frames);
        rawAll = RawRead(*sim, target);
        if (one < 0 || all < 0 || rawOne < 0 || rawAll < 0 || target.empty()) {
            state.SkipWithError("a run failed");
            return;
        }
        const double perFrame = (all - one) / (frames - 1);
        const double rawPerFrame = (rawAll - rawOne) / (frames - 1);
        state.SetIterationTime(all - one);
        state.counters["x_raw_read"] = perFrame / rawPerFrame;
        state.counters["startup_frames"] = (one - perFrame) / perFrame;
        Ratios()[name + " / raw read"].push_back(perFrame / rawPerFrame);
        Ratios()[name + " start-up, in frames"].push_back((one - perFrame) / perFrame);
    }
}

double ReaderRun(VideoSim& sim, int frames, bool decode)
{
    return ReadFrames(sim, frames, decode ? kWidth : 0, decode ? kHeight : 0);
}

double FfmpegRun(VideoSim& sim, int frames, bool decode)
{
    (void)frames;   // the simulator ends the stream after them
    const std::string command = std::string("ffmpeg -nostdin -v error ") + (decode ? "-threads 1 " : "") +
                                "-f mpjpeg -i http://127.0.0.1:" + std::to_string(sim.Port()) + "/stream " +
                                (decode ? "" : "-c copy ") + "-f null - 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0 ? -1 : took.count();
}

void BM_ReaderDemux(benchmark::State& state)
{
    RunRow(state, "reader demux", false, kDemuxSteps, [](VideoSim& sim, int frames) { return ReaderRun(sim, frames, false); });
}
void BM_FfmpegDemux(benchmark::State& state)
{
    RunRow(state, "ffmpeg demux", true, kDemuxSteps, [](VideoSim& sim, int frames) { return FfmpegRun(sim, frames, false); });
}
void BM_ReaderDecode(benchmark::State& state)
{
    RunRow(state, "reader decode", false, kFrames, [](VideoSim& sim, int frames) { return ReaderRun(sim, frames, true); });
}
void BM_FfmpegDecode(benchmark::State& state)
{
    RunRow(state, "ffmpeg decode", true, kFrames, [](VideoSim& sim, int frames) { return FfmpegRun(sim, frames, true); });
}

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
        Ratios()["1080p for 400 x 300: scaled / full-size reading"].push_back(scaled / full);
        Ratios()["1080p for 400 x 300: scaled / full-size decodes"].push_back(state.counters["decode_share"].value);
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
        Ratios()["four windows: decodes per frame"].push_back(static_cast<double>(reader->Decodes()) / frames);
        for (auto& wnd : windows)
            wnd->CloseVideo();
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void PrintRatios()
{
    if (Ratios().empty())
        return;
    std::printf("Ratios (median of the repetitions, then lowest - highest):\n");
    for (const auto& [name, values] : Ratios()) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        // Counts (start-up in frames, decodes per frame) are printed without the x of a ratio.
        const bool count = name.find("frame") != std::string::npos;
        std::printf("  %-52s %8.2f%s  (%.2f - %.2f, %zu runs)\n", name.c_str(), Median(values), count ? " " : "x",
                    *low, *high, values.size());
    }
    // The two demuxers, the two decoders: each row over its own stream's raw read, so the
    // plain stream's missing information parts do not count for ffmpeg.
    for (const char* what : {"demux", "decode"}) {
        const auto reader = Ratios().find(std::string("reader ") + what + " / raw read");
        const auto ffmpeg = Ratios().find(std::string("ffmpeg ") + what + " / raw read");
        if (reader == Ratios().end() || ffmpeg == Ratios().end())
            continue;
        std::printf("  %-52s %8.2fx\n", (std::string("reader / ffmpeg, ") + what + ", each over its raw read").c_str(),
                    Median(reader->second) / Median(ffmpeg->second));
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
    PrintRatios();
    return 0;
}
