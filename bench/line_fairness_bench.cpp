// One shared RS-485 line with 8 domes, on a pseudo-terminal at 9600 baud and the real
// COM-port worker (100 ms between requests, real time): the time from a neighbour's
// request to its frame on the line, while the line is otherwise idle and while one dome
// floods it (a request every millisecond, more than the line can ever carry). The domes
// are served in turn, so a neighbour waits behind at most the exchange in progress and one
// of the flooding dome; the ratio of the two times is the price of the flood.
//
//   BM_NeighbourRequestToLine/0   the line idle but for the neighbours
//   BM_NeighbourRequestToLine/1   one dome flooding; counter "x_idle" is the mean time
//                                 over the idle run's mean
//
// The neighbours ask back to back, each request queued as soon as the previous one is on
// the line, so the line runs at its pace in both runs: on the idle line a request waits for
// its own pacing step, beside the flood for the flooding dome's one exchange as well (a
// ratio of 2 is one exchange more).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/ini.h"
#include "platform/base/paths.h"
#include "platform/serial/comports.h"
#include "server/connections/commconnections.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kComNumber = 7;
constexpr int kDomes = 8;
constexpr int kFloodingDome = 1;
constexpr int kFrameBytes = 7;

// A Pelco D-like frame for `address`; byte 5 carries a tag to find it on the line.
std::vector<BYTE> Frame(int address, int tag)
{
    std::vector<BYTE> f = {0xFF, static_cast<BYTE>(address), 0x00, 0x07, 0x00, static_cast<BYTE>(tag), 0x00};
    f[6] = static_cast<BYTE>(f[1] + f[2] + f[3] + f[4] + f[5]);
    return f;
}

// The line's far end: reads every frame and notes when each neighbour frame arrived.
class LineEnd {
public:
    explicit LineEnd(PtyPair& pty) : m_pty(pty), m_reader([this] { Read(); }) {}
    ~LineEnd()
    {
        m_stop = true;
        m_reader.join();
    }

    // Waits until the frame of `address` with `tag` has arrived; its arrival time.
    SteadyClock::time_point WaitFor(int address, int tag)
    {
        for (;;) {
            {
                std::lock_guard hold(m_lock);
                for (const Arrival& a : m_arrivals)
                    if (a.address == address && a.tag == tag)
                        return a.at;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    struct Arrival {
        int address;
        int tag;
        SteadyClock::time_point at;
    };

    void Read()
    {
        std::vector<std::uint8_t> pending;
        while (!m_stop) {
            const std::vector<std::uint8_t> more = m_pty.ReadAvailable(20);
            const auto now = SteadyClock::now();
            pending.insert(pending.end(), more.begin(), more.end());
            while (pending.size() >= kFrameBytes) {
                if (pending[0] != 0xFF) {
                    pending.erase(pending.begin());
                    continue;
                }
                if (pending[1] != kFloodingDome) {
                    std::lock_guard hold(m_lock);
                    m_arrivals.push_back({pending[1], pending[5], now});
                }
                pending.erase(pending.begin(), pending.begin() + kFrameBytes);
            }
        }
    }

    PtyPair& m_pty;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Arrival> m_arrivals;
    std::thread m_reader;
};

double g_idleMeanMs = 0.0;

void BM_NeighbourRequestToLine(benchmark::State& state)
{
    const bool flooding = state.range(0) != 0;
    TempDir dir;
    ScopedEnv env("QV_COMMON_APPDATA", dir.Path());
    PtyPair pty;
    if (!EnsureFolder(VeyraDataFolder()) ||
        !WritePrivateProfileString("Ports", ComPortName(kComNumber), pty.SlavePath(), SerialPortsIniPath())) {
        state.SkipWithError("SerialPorts.ini cannot be written");
        return;
    }
    LineEnd end(pty);
    CRS485CommConnection line(kComNumber, 9600);
    if (!line.Start()) {
        state.SkipWithError("no worker");
        return;
    }
    while (line.GetStatus() != "Connected")
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::atomic<bool> floodOn{flooding};
    std::thread flood([&] {
        // Stores of distinct presets: none replaces another, the dome's own bound drops
        // its oldest, so its queue stays full.
        for (int i = 0; floodOn; ++i) {
            const std::vector<BYTE> f = Frame(kFloodingDome, i & 0xFF);
            line.Send(f.data(), kFrameBytes, kKindStore, kFloodingDome, 0, 0, {});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    double totalMs = 0.0;
    int tag = 0;
    for (auto _ : state) {
        const int address = 2 + tag % (kDomes - 1);
        tag = (tag + 1) & 0xFF;
        const std::vector<BYTE> f = Frame(address, tag);
        const auto sent = SteadyClock::now();
        line.Send(f.data(), kFrameBytes, KindPrivate(address), address, 0, 0, {});
        const auto arrived = end.WaitFor(address, tag);
        const double ms = std::chrono::duration<double, std::milli>(arrived - sent).count();
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    floodOn = false;
    flood.join();
    line.Stop(kWaitForever);

    const double meanMs = totalMs / static_cast<double>(state.iterations());
    state.counters["ms"] = meanMs;
    if (!flooding)
        g_idleMeanMs = meanMs;
    else if (g_idleMeanMs > 0.0)
        state.counters["x_idle"] = meanMs / g_idleMeanMs;
}

}   // namespace

BENCHMARK(BM_NeighbourRequestToLine)->Arg(0)->Arg(1)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
