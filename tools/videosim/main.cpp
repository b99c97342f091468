// videosim: a monitoring camera of the host video system on loopback, for trying the
// tracking by hand. It serves the host's multipart URL form with one moving object in the
// motion data of every step (and ffmpeg's test pictures where a client asks for them),
// prints its camera moniker and port, then each request as it arrives (without the
// authentication part), until SIGINT or SIGTERM.
//
//   videosim [--camera NAME] [--size WxH] [--step-ms N] [--speed PIXELS]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "tools/videosim/movingobject.h"

namespace {

void Usage()
{
    std::fprintf(stderr, "usage: videosim [--camera NAME] [--size WxH] [--step-ms N] [--speed PIXELS]\n");
}

bool ParseInt(std::string_view text, int lo, int hi, int& out)
{
    char* end = nullptr;
    const std::string copy(text);
    const long v = std::strtol(copy.c_str(), &end, 10);
    if (copy.empty() || *end != '\0' || v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

std::string WithoutCredentials(const std::string& target)
{
    return target.substr(0, target.find("&authentication("));
}

}   // namespace

int main(int argc, char** argv)
{
    std::string camera = "Yard wide";
    SMovingObject scene;
    int stepMs = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--camera" && hasValue) {
            camera = argv[++i];
        } else if (arg == "--size" && hasValue) {
            const std::string_view value = argv[++i];
            const auto x = value.find('x');
            if (x == std::string_view::npos || !ParseInt(value.substr(0, x), 64, 4096, scene.width) ||
                !ParseInt(value.substr(x + 1), 48, 4096, scene.height)) {
                std::fprintf(stderr, "videosim: size \"%s\" is not WxH within 64x48 .. 4096x4096\n", argv[i]);
                return 2;
            }
        } else if (arg == "--step-ms" && hasValue) {
            if (!ParseInt(argv[++i], 10, 10000, stepMs)) {
                std::fprintf(stderr, "videosim: step \"%s\" ms is outside 10..10000\n", argv[i]);
                return 2;
            }
        } else if (arg == "--speed" && hasValue) {
            if (!ParseInt(argv[++i], 1, 1000, scene.pixelsPerStep)) {
                std::fprintf(stderr, "videosim: speed \"%s\" is outside 1..1000 pixels per step\n", argv[i]);
                return 2;
            }
        } else {
            return Usage(), 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any thread starts, so only the wait below takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    VideoSim server(scene.width, scene.height);
    server.stepIntervalMs = stepMs;
    server.SetScene([scene](int step) { return scene.Step(step); });
    std::printf("port=%u\nmoniker=%s\nready\n", static_cast<unsigned>(server.Port()), server.Moniker(camera).c_str());
    std::fflush(stdout);

    std::size_t shown = 0;
    const timespec poll{0, 200'000'000};
    for (;;) {
        const int received = sigtimedwait(&signals, nullptr, &poll);
        const std::vector<std::string> requests = server.Requests();
        for (; shown < requests.size(); ++shown)
            std::printf("request %s\n", WithoutCredentials(requests[shown]).c_str());
        std::fflush(stdout);
        if (received > 0)
            break;
    }
    server.Stop();
    return 0;
}
