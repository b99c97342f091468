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

#include "client/devices/mainwnddevices.h"
#include "client/devices/qvn2frames.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/settings/settingsfile.h"
#include "platform/base/clock.h"
#include "platform/com/moduleregister.h"
#include "testsupport/offscreen.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif
#ifndef PTZ_PROGRAM_DIR
#error "PTZ_PROGRAM_DIR must name the folder of the built programs"
#endif

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kWireMs = 7.0 * 10.0 / 9600.0 * 1000.0;
constexpr int kPadRight = 3;

template <typename P>
bool PumpUntil(P done, int limitMs)
{
    const auto end = SteadyClock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (SteadyClock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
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

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_PadPressToLine(benchmark::State& state)
{
    EnsureOffscreenApplication();
    ServerEnvironment env;
    ScopedEnv appData("QV_APPDATA", env.Path() + "/appdata");
    PtyPair line;
    env.MapComPort(1, line.SlavePath());
    std::ofstream(env.DataFolder() + "/QVVeyraSrvCfg.xml")
        << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
           "  <item type='cam' camType='13' connection='6' name='Gate' comm='1' commSpeed='9600' addr485='1'"
           " userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='0' offTime='1000'/>\n"
           " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='0'/>\n </net>\n</config>\n";
    ServerProcess server(QVVEYRASRV_PATH);
    const int port = server.WaitListening();
    std::string error;
    if (port == 0 || !RegisterComponentModule(std::string(PTZ_PROGRAM_DIR) + "/mh/mhcfg.so", error)) {
        state.SkipWithError("the server or the configuration component did not start");
        return;
    }
    const std::string config = env.Path() + "/client.xml";
    CClientSettings settings;
    settings.net.bindings.clear();
    settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
    if (!SerializeConfig(settings, TRUE, SettingsLocation::Default(config))) {
        state.SkipWithError("the client's settings could not be written");
        return;
    }

    SMainWndEnvironment environment;
    environment.programFolder = PTZ_PROGRAM_DIR;
    environment.importRegistry = false;
    CTolvaneCliDlg window(environment);
    CMainWndDevices devices(window, SystemClock::Instance());
    SStartupOptions options;
    options.config = config;
    window.SetStartupOptions(options);
    if (!window.Create() ||
        !PumpUntil([&] { return devices.Control().List().Size() > 0 && window.State().currentDevice >= 0; }, 60000)) {
        state.SkipWithError("the client listed no camera");
        return;
    }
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
        const double pad = Median(padMs);
        const double serverMs = Median(directMs);
        const double call = Median(callMs);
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
