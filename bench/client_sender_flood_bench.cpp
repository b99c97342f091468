// What a flood of announcements costs the client's GUI thread when each datagram comes
// from another source address, against the same flood from one address: the client's main
// window (offscreen) with its device part and the built QVVeyraSrv on loopback (its camera
// listed), and a sender thread that announces ten devices, changing names with every
// datagram, at kDatagramsPerSecond to the client's binding for kSeconds:
//
// BM_FloodFromOneSender       every datagram from 127.0.0.2;
// BM_FloodFromChangingSenders each datagram from the next of 1,000 loopback addresses
//                             (127.1.0.1 on), round and round, so every address repeats
//                             every 2.5 s.
//
// Reported per run: cpu_share (the GUI thread's CPU time over the wall time of the flood),
// merges_per_s (announcements that changed the device list, per second), dropped (new
// senders' announcements left without a merge token). The ratio of the two cpu_shares is
// printed at the end.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "bench/clientbench_kit.h"
#include "testsupport/offscreen.h"

namespace {

using namespace clientbench;
constexpr int kDatagramsPerSecond = 400;
constexpr int kSeconds = 10;
constexpr int kChangingAddresses = 1000;

double ThreadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Sends the announcements at a steady rate, each from a socket bound to its sender's address.
class Sender {
public:
    Sender(const sockaddr_in& binding, int addresses) : m_binding(binding), m_addresses(addresses) {}
    ~Sender() { Stop(); }
    void Start()
    {
        m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    void Stop()
    {
        if (m_thread.joinable()) {
            m_thread.request_stop();
            m_thread.join();
        }
    }
    std::uint64_t Sent() const { return m_sent.load(); }

private:
    sockaddr_in Source(std::uint64_t n) const
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (m_addresses == 1) {
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
        } else {
            const auto k = static_cast<std::uint32_t>(n % static_cast<std::uint64_t>(m_addresses));
            local.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | ((k / 250) << 8) | (1 + k % 250));
        }
        return local;
    }

    void Run(std::stop_token stop)
    {
        const auto period = std::chrono::microseconds(1'000'000 / kDatagramsPerSecond);
        auto next = SteadyClock::now();
        int one = -1;
        for (std::uint64_t n = 0; !stop.stop_requested(); ++n) {
            const sockaddr_in local = Source(n);
            std::string datagram = "qvn2\ni2\nflood-" + std::to_string(local.sin_addr.s_addr) + "\nFLOOD" +
                                   std::to_string(local.sin_addr.s_addr);
            for (int d = 0; d < 10; ++d)
                datagram += "\nCam " + std::to_string(n) + "-" + std::to_string(d) + "\n3331";
            datagram += "\n\r";
            int fd = one;
            if (fd < 0) {
                fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (fd >= 0 && ::sendto(fd, datagram.data(), datagram.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&m_binding), sizeof m_binding) > 0)
                m_sent.fetch_add(1);
            if (m_addresses == 1)
                one = fd;
            else if (fd >= 0)
                ::close(fd);
            next += period;
            std::this_thread::sleep_until(next);
        }
        if (one >= 0)
            ::close(one);
    }

    sockaddr_in m_binding;
    int m_addresses;
    std::atomic<std::uint64_t> m_sent{0};
    std::jthread m_thread;
};

double g_share[2] = {0, 0};

void RunFlood(benchmark::State& state, int addresses, double& share)
{
    EnsureOffscreenApplication();
    clientbench::PadRig rig;
    if (const std::string skip = rig.Start([](CClientSettings& settings) { settings.net.bindings = {"127.0.0.1:0"}; }, 5);
        !skip.empty()) {
        state.SkipWithError(skip.c_str());
        return;
    }
    CTolvaneCliDlg& window = rig.Window();
    CDeviceControl& devices = rig.Devices().Control();
    sockaddr_in binding{};
    socklen_t length = sizeof binding;
    if (window.Sockets()->Datagrams().empty() ||
        ::getsockname(window.Sockets()->Datagrams().front()->Descriptor(), reinterpret_cast<sockaddr*>(&binding),
                      &length) != 0) {
        state.SkipWithError("the client has no binding");
        window.ForceClose();
        return;
    }
    for (auto _ : state) {
        Sender sender(binding, addresses);
        const std::size_t changes = devices.ListChanges();
        const std::size_t drops = devices.BudgetDrops();
        const double cpu = ThreadCpuSeconds();
        const auto start = SteadyClock::now();
        sender.Start();
        // The window's own loop, which sleeps while nothing comes (a loop of processEvents
        // calls would spin and count as the window's work).
        QEventLoop loop;
        QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        sender.Stop();
        const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
        share = (ThreadCpuSeconds() - cpu) / wall;
        state.SetIterationTime(wall);
        state.counters["cpu_share"] = share;
        state.counters["merges_per_s"] = static_cast<double>(devices.ListChanges() - changes) / wall;
        state.counters["dropped"] = static_cast<double>(devices.BudgetDrops() - drops);
        state.counters["sent"] = static_cast<double>(sender.Sent());
    }
    window.ForceClose();
}

void BM_FloodFromOneSender(benchmark::State& state)
{
    RunFlood(state, 1, g_share[0]);
}

void BM_FloodFromChangingSenders(benchmark::State& state)
{
    RunFlood(state, kChangingAddresses, g_share[1]);
}

}  // namespace

BENCHMARK(BM_FloodFromOneSender)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodFromChangingSenders)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_share[0] > 0 && g_share[1] > 0)
        std::printf("GUI thread's CPU share: 1,000 changing senders %.1f %%, one sender %.1f %% (%.2fx)\n",
                    100 * g_share[1], 100 * g_share[0], g_share[1] / g_share[0]);
    return 0;
}
