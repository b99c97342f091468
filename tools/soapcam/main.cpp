// soapcam: serves a loopback ONVIF camera until SIGINT or SIGTERM, for trying the ONVIF
// driver by hand. It prints the address to give the camera record, and on exit each SOAP
// operation it received with whether its password digest was right.
//
//   soapcam [--user NAME] [--http-auth none|basic|digest]
//
// The password comes from the environment variable SOAPCAM_PASSWORD, so it does not show
// in the process list.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <pthread.h>

#include "tools/soapcam/soapcam.h"

namespace {

void SoapCamUsage()
{
    std::fprintf(stderr, "usage: soapcam [--user NAME] [--http-auth none|basic|digest]\n"
                         "       the password is read from SOAPCAM_PASSWORD\n");
}

}   // namespace

int main(int argc, char** argv)
{
    std::string user = "admin";
    HttpCamAuth auth = HttpCamAuth::None;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--user" && hasValue) {
            user = argv[++i];
        } else if (arg == "--http-auth" && hasValue) {
            const std::string_view value = argv[++i];
            if (value == "none")
                auth = HttpCamAuth::None;
            else if (value == "basic")
                auth = HttpCamAuth::Basic;
            else if (value == "digest")
                auth = HttpCamAuth::Digest;
            else
                return SoapCamUsage(), 2;
        } else {
            return SoapCamUsage(), 2;
        }
    }
    // The signals are taken by sigwait below, never by a handler; blocked before the
    // responder's threads start, so they inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const char* password = std::getenv("SOAPCAM_PASSWORD");
    SoapCamResponder camera(user, password != nullptr ? password : "");
    if (auth != HttpCamAuth::None)
        camera.SetHttpAuth(auth);
    std::printf("soapcam: camera address %s (device service %s)\n", camera.HostPort().c_str(),
                SoapCamResponder::kDevicePath);
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    for (const SoapCamCall& call : camera.Calls())
        std::printf("%s %s %s\n", call.path.c_str(), call.operation.c_str(), call.digestValid ? "ok" : "refused");
    return 0;
}
