// camsim: Pelco-D and Pelco-P domes on pseudo-terminals, as a program for the demo.
//
//   camsim [--ports N] [--first-com N]
//
// It prints one line per port in the form of a SerialPorts.ini entry (COM1=/dev/pts/5),
// then "ready", then one line per frame the server sends ("COM1 Pelco D address 1: pan
// right 31"), until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "tools/camsim/camsim.h"

namespace {

bool ReadCount(const char* text, int low, int high, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high)
        return false;
    value = static_cast<int>(v);
    return true;
}

}   // namespace

int main(int argc, char** argv)
{
    int ports = 1;
    int firstCom = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--ports" && hasValue && ReadCount(argv[i + 1], 1, 1024, ports))
            ++i;
        else if (arg == "--first-com" && hasValue && ReadCount(argv[i + 1], 1, 255, firstCom))
            ++i;
        else {
            std::fprintf(stderr, "usage: camsim [--ports 1..1024] [--first-com 1..255]\n");
            return 2;
        }
    }

    // Signals are taken synchronously: blocked here, before the reader thread starts, and
    // awaited by the main thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CameraSimulator::Options options;
    options.ports = ports;
    options.keepEvents = false;
    options.listener = [firstCom](const CamEvent& e) {
        std::printf("COM%d %s\n", firstCom + e.port, DescribeCamEvent(e).c_str());
        std::fflush(stdout);
    };
    try {
        CameraSimulator simulator(options);
        for (int p = 0; p < simulator.PortCount(); ++p)
            std::printf("COM%d=%s\n", firstCom + p, simulator.SlavePath(p).c_str());
        std::printf("ready\n");
        std::fflush(stdout);
        int signal = 0;
        sigwait(&signals, &signal);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "camsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
