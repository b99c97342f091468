#pragma once
// VideoSim: a loopback video server in the host system's URL form
// (GET /multipart/<camera>/video?jpeg&info[=only][&resample=WxH][&flags=N]...), for the
// reader's tests and the benchmark. Every step is a text/xml part with the scene's motion
// rectangles and, unless the request asked for information only, a JPEG part taken
// unchanged from an mpjpeg stream that ffmpeg makes (testsrc) at the asked size; without a
// resample the default size is served.
//
// Knobs (atomic, may change while clients read): silence after the headers, garbage
// instead of steps, a drop after some steps, bad content lengths, no boundary parameter,
// a non-2xx status, nested steps, ignoring the resample, pacing between steps, plain
// mpjpeg without information parts, pictures of the test's own in place of ffmpeg's.
//
// Requests (their targets) are recorded; connections are counted.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/loopback.h"

struct VideoSimRect {
    int x, y, width, height;
};

// JPEG frames of ffmpeg's test source at a size (made once per size and count, cached).
// Empty when ffmpeg is missing or failed.
const std::vector<std::string>& FfmpegTestFrames(int width, int height, int count = 8);
// A JPEG whose frame header declares width x height while its data stays that of the
// picture it was made from (a few KiB declaring any size); empty without a frame header.
std::string JpegDeclaringSize(std::string jpeg, int width, int height);
// The largest resident size this process reached so far, in KiB (a large allocation that
// was touched shows in it).
long PeakResidentKiB();
// The JPEG parts of an mpjpeg stream, in order.
std::vector<std::string> SplitMpjpeg(const std::string& stream);

class VideoSim {
public:
    VideoSim(int width = 640, int height = 480);
    ~VideoSim();

    std::uint16_t Port() const { return m_server->Port(); }
    // A camera moniker text that names this server and a camera.
    std::string Moniker(const std::string& camera = "Cam 1") const;
    static std::string MonikerFor(const std::string& host, int port, const std::string& camera);

    int Connections() const { return m_server->Accepted(); }
    std::vector<std::string> Requests() const;
    // Steps written so far over all connections.
    int StepsSent() const { return m_steps.load(); }

    // The rectangles of step n of a connection (default: none).
    void SetScene(std::function<std::vector<VideoSimRect>(int step)> scene);
    // Frames per served size (default 8): more give the benchmark distinct pictures.
    void SetFrameCount(int count) { m_frameCount = count; }
    // Picture parts served in turn in place of ffmpeg's, whatever size is asked (empty: ffmpeg's).
    void SetPictures(std::vector<std::string> pictures);

    std::atomic<bool> silence{false};
    std::atomic<bool> garbage{false};
    std::atomic<bool> noBoundary{false};
    std::atomic<bool> badLength{false};
    std::atomic<bool> nested{false};
    std::atomic<bool> ignoreResample{false};
    std::atomic<int> status{200};
    std::atomic<int> dropAfterSteps{0};    // 0: never
    std::atomic<int> stepIntervalMs{5};    // 0: unpaced
    std::atomic<int> maxSteps{0};          // 0: endless; then the connection stays open silent
    // Plain mpjpeg as ffmpeg writes it (pictures only, boundary "ffmpeg"), for comparing
    // with ffmpeg's own demuxer.
    std::atomic<bool> plainMpjpeg{false};

    void Stop() { m_server->Stop(); }

private:
    void Serve(LoopbackConnection& c);

    int m_width;
    int m_height;
    int m_frameCount = 8;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::function<std::vector<VideoSimRect>(int)> m_scene;
    std::vector<std::string> m_pictures;
    std::atomic<int> m_steps{0};
    std::unique_ptr<LoopbackServer> m_server;
};
