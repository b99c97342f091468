// The operator's pad press end to end: the client's main window (offscreen) with its device
// part, the built QVVeyraSrv on loopback and a Pelco-D dome on a pseudo-terminal.
//
// BM_PadPressToLine: from the pad's push (CTolvaneCliDlg::StartMove, as the pad's button
//   event calls it) until the dome's first byte can be read from its line. Each sample waits
//   past the server's 100 ms pacing of a line, so the pacing is not measured. Every
//   iteration also takes, in alternating order, one sample of the baseline: the same `n`
//   frame (the client's own frame writer, the same speeds) written by the benchmark straight
//   to the server on a connection of its own, timed the same way. The client's own share of
//   a press is the pad's median less the baseline's; it is printed against the baseline (the
//   server's share, with the kernel's). Also printed: how long StartMove itself takes, from
//   the press until its socket write has returned. The server grants no lease
//   (releaseTime 0), so both connections steer the dome.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/clientbench_kit.h"
#include "client/devices/qvn2frames.h"
#include "testsupport/offscreen.h"

namespace {

using namespace clientbench;
constexpr double kWireMs = 7.0 * 10.0 / 9600.0 * 1000.0;

template <typename P>
bool PumpUntil(P done, int limitMs)
{
    return clientbench::PumpEventsUntil(done, limitMs, 20);
}

void Drain(PtyPair& line)
{
    while (!line.ReadAvailable(0).empty()) {
    }
}

// A plain loopback connection to the server that writes whole frames.
class DirectSocket {
public:
    explicit DirectSocket(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        const int one = 1;
        if (m_fd >= 0)
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~DirectSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DirectSocket(const DirectSocket&) = delete;
    DirectSocket& operator=(const DirectSocket&) = delete;

    explicit operator bool() const { return m_fd >= 0; }
    bool Send(const std::string& frame) const
    {
        return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    }

private:
    int m_fd = -1;
};

void BM_PadPressToLine(benchmark::State& state)
{
    EnsureOffscreenApplication();
    clientbench::PadRig rig;
    if (const std::string skip = rig.Start([](CClientSettings& settings) { settings.net.bindings.clear(); }, 20);
        !skip.empty()) {
        state.SkipWithError(skip.c_str());
        return;
    }
    PtyPair& line = rig.Line();
    const int port = rig.Port();
    CTolvaneCliDlg& window = rig.Window();
    // Let the device's enabling settle before the first sample.
    PumpUntil([] { return false; }, 300);
    Drain(line);

    DirectSocket direct(port);
    if (!direct) {
        state.SkipWithError("no direct connection to the server");
        window.ForceClose();
        return;
    }
    const SSpeedSettings speeds;   // the client's speeds with no modifier held
    const int bits = DirectionBits(kPadRight);

    // Waits until the dome's first byte can be read; the milliseconds since `start`, or a
    // negative value after 2 s. Then reads the move, lets `stop` send the stop frame, reads
    // it, and waits for the line to be quiet for longer than the pacing.
    auto toLine = [&](SteadyClock::time_point start, auto stop) {
        pollfd p{line.MasterFd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, 2000);
        const auto end = SteadyClock::now();
        if (ready != 1)
            return -1.0;
        (void)line.ReadExactly(7, 1000);
        stop();
        (void)line.ReadExactly(7, 1000);
        PumpUntil([] { return false; }, 150);
        Drain(line);
        return std::chrono::duration<double, std::milli>(end - start).count();
    };

    std::vector<double> padMs, directMs, callMs;
    std::int64_t sample = 0;
    for (auto _ : state) {
        const bool padFirst = sample++ % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == padFirst) {
                const auto start = SteadyClock::now();
                window.StartMove(kPadRight);
                const auto called = SteadyClock::now();
                const double ms = toLine(start, [&] { window.StopMove(kPadRight); });
                if (ms < 0) {
                    state.SkipWithError("the dome received nothing from the pad");
                    window.ForceClose();
                    return;
                }
                state.SetIterationTime(ms / 1000.0);
                padMs.push_back(ms);
                callMs.push_back(std::chrono::duration<double, std::milli>(called - start).count());
            } else {
                const std::string frame = WriteMoveFrame(Qvn2Tick(SystemClock::Instance()), "Gate", bits,
                                                         speeds.speed[SSpeedSettings::H],
                                                         speeds.speed[SSpeedSettings::V], "");
                const auto start = SteadyClock::now();
                const bool sent = direct.Send(frame);
                const double ms = sent ? toLine(start, [&] {
                    (void)direct.Send(WriteStopFrame(Qvn2Tick(SystemClock::Instance()), "Gate", bits, ""));
                })
                                       : -1.0;
                if (ms < 0) {
                    state.SkipWithError("the dome received nothing from the direct connection");
                    window.ForceClose();
                    return;
                }
                directMs.push_back(ms);
            }
        }
    }
    if (!padMs.empty()) {
        const double pad = clientbench::Median(padMs);
        const double serverMs = clientbench::Median(directMs);
        const double call = clientbench::Median(callMs);
        const double share = pad - serverMs;
        state.counters["median_ms"] = pad;
        state.counters["direct_median_ms"] = serverMs;
        state.counters["x_direct"] = pad / serverMs;
        state.counters["client_share_x_server"] = share / serverMs;
        state.counters["startmove_x_server"] = call / serverMs;
        std::printf("pad press to line: %zu interleaved samples per path\n"
                    "  pad press                        median %.3f ms\n"
                    "  same frame written to the server median %.3f ms (the server's share, with the kernel's)\n"
                    "  pad / direct: %.2fx; the client's own share (pad - direct) is %.2fx the server's share "
                    "(target under 0.5x) -> %s\n"
                    "  StartMove itself, press to its socket write returned: median %.3f ms = %.2fx the server's share\n"
                    "  pad median: %.2f %% of a Pelco-D frame's wire time\n",
                    padMs.size(), pad, serverMs, pad / serverMs, share / serverMs, share / serverMs < 0.5 ? "met" : "NOT met",
                    call, call / serverMs, pad / kWireMs * 100.0);
    }
    window.ForceClose();
}
BENCHMARK(BM_PadPressToLine)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
