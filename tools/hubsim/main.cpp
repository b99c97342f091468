// hubsim: the RS-485 hub simulator as a program, for demonstrations. It prints the
// pseudo-terminal to map a COM port to (SerialPorts.ini, [Ports], COM<n>=path) and every
// packet the server sends, until SIGINT or SIGTERM.
//
//   hubsim [--no-ack] [--status N] [--garbage N] [--slow MS] [--bad-crc] [--chatty]

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/sync/event.h"
#include "tools/hubsim/hubsim.h"

namespace {

int ToInt(const char* text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

}   // namespace

int main(int argc, char** argv)
{
    HubSimulator::Knobs knobs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--no-ack")
            knobs.ack = false;
        else if (arg == "--bad-crc")
            knobs.badAckCrc = true;
        else if (arg == "--chatty")
            knobs.chatty = true;
        else if (arg == "--status" && hasValue)
            knobs.ackStatus = static_cast<BYTE>(ToInt(argv[++i]));
        else if (arg == "--garbage" && hasValue)
            knobs.garbage = ToInt(argv[++i]);
        else if (arg == "--slow" && hasValue)
            knobs.ackDelayMs = ToInt(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: hubsim [--no-ack] [--status N] [--garbage N] [--slow MS] [--bad-crc] [--chatty]\n");
            return 2;
        }
    }

    // Signals are taken synchronously so the main thread can wait for them with sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    HubSimulator hub(knobs);
    std::printf("hub on %s\n", hub.DevicePath().c_str());
    std::fflush(stdout);

    Event done(true, false);
    std::jthread printer([&] {
        std::size_t shown = 0;
        while (!done.Wait(50)) {
            const auto packets = hub.Packets();
            for (; shown < packets.size(); ++shown) {
                const auto& p = packets[shown];
                std::printf("packet %s%s%s%s\n", HubHex(p.frame).c_str(), p.crcOk ? "" : " (bad CRC)",
                            p.cameraBytes.empty() ? "" : " camera ", HubHex(p.cameraBytes).c_str());
            }
            std::fflush(stdout);
        }
    });
    int signal = 0;
    sigwait(&signals, &signal);
    done.Set();
    return 0;
}
