// httpcam: serves a loopback HTTP camera until SIGINT or SIGTERM, for trying a driver by
// hand. It prints its URL, and on exit each request's method and path (the query is left
// out: some cameras take credentials there).
//
//   httpcam [--auth none|basic|digest|any] [--user NAME] [--body TEXT] [--silent]
//           [--keep-position PAN,TILT,ZOOM]
//
// --keep-position makes it an Axis dome that keeps the absolute position it is sent and
// reports it to position queries (axisposition.h), starting at the one given; without it
// every request gets the --body text.
//
// The password comes from the environment variable HTTPCAM_PASSWORD, so it does not show
// in the process list.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "tools/httpcam/axisposition.h"
#include "tools/httpcam/httpcam.h"

namespace {

void Usage()
{
    std::fprintf(stderr, "usage: httpcam [--auth none|basic|digest|any] [--user NAME] [--body TEXT] [--silent]\n"
                         "               [--keep-position PAN,TILT,ZOOM]\n"
                         "       the password is read from HTTPCAM_PASSWORD\n");
}

}   // namespace

int main(int argc, char** argv)
{
    HttpCamAuth auth = HttpCamAuth::None;
    std::string user;
    std::string body = "OK\r\n";
    bool silent = false;
    std::optional<AxisPtzPosition> keep;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--auth" && hasValue) {
            const std::string_view value = argv[++i];
            if (value == "none")
                auth = HttpCamAuth::None;
            else if (value == "basic")
                auth = HttpCamAuth::Basic;
            else if (value == "digest")
                auth = HttpCamAuth::Digest;
            else if (value == "any")
                auth = HttpCamAuth::BasicOrDigest;
            else
                return Usage(), 2;
        } else if (arg == "--user" && hasValue) {
            user = argv[++i];
        } else if (arg == "--body" && hasValue) {
            body = argv[++i];
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--keep-position" && hasValue) {
            AxisPtzPosition start;
            char end = 0;
            if (std::sscanf(argv[++i], "%lf,%lf,%lf%c", &start.pan, &start.tilt, &start.zoom, &end) != 3)
                return Usage(), 2;
            keep = start;
        } else {
            return Usage(), 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any thread starts, so only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    HttpCamResponder camera;
    const char* password = std::getenv("HTTPCAM_PASSWORD");
    camera.SetAuth(auth, user, password ? password : "");
    camera.SetDefaultReply(HttpCamReply::Text(body));
    if (keep)
        AnswerAxisPosition(camera, *keep);
    if (silent) {
        HttpCamResponder::Knobs knobs;
        knobs.behaviour = HttpCamBehaviour::Silent;
        camera.SetKnobs(knobs);
    }
    std::printf("%s\n", camera.Url("/").c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    camera.Stop();
    for (const auto& request : camera.Requests())
        std::printf("%s %s%s\n", request.method.c_str(), request.path.c_str(),
                    request.authorized ? "" : " (not authorised)");
    return 0;
}
