// The operator's pad press while a flood of qvn2 announcements reaches the client's binding:
// the client's main window (offscreen) with its device part, the built QVVeyraSrv on
// loopback with a Pelco-D dome on a pseudo-terminal, and eleven loopback peers, each on its
// own loopback address, that announce 1,000 devices each to the binding as fast as one thread sends, each peer switching between
// two sets of names with every datagram. The caps are the defaults (net.maxDevicesPerPeer
// 1,000, net.maxDevices 10,000): ten peers keep the list at the total cap and every datagram
// of theirs would change it (the client merges a sender's latest at its pace and reads the
// rest); the eleventh peer's devices are dropped.
//
// BM_PadPressUnderFlood: a press arrives as the pad's event does, posted to the GUI thread
// from another thread at a random moment of the GUI thread's work (within the flood: mostly
// in the middle of a datagram's merge, which the press then waits for); the time runs from
// the post until the dome's first byte can be read from its line. The quiet samples are taken first, with the server's camera alone
// and no peer; then the flood starts and fills the list to the cap, and the flood samples
// follow. Each sample waits past the server's 100 ms pacing of a line. Printed: both
// medians, their ratio (target: within 2x), and how long one changing datagram takes the
// GUI thread at the cap.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "bench/clientbench_kit.h"
#include "testsupport/offscreen.h"

namespace {

using namespace clientbench;
constexpr int kPeers = 11;
constexpr int kDevicesPerPeer = 1000;
constexpr int kMaxDevicesPerPeer = 1000;
constexpr int kMaxDevices = 10000;
constexpr int kSamples = 60;

template <typename P>
bool PumpUntil(P done, int limitMs)
{
    return clientbench::PumpEventsUntil(done, limitMs, 5);
}

double Ms(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Reads the dome's line on a thread of its own and keeps the time of the first byte read
// since the last Clear, and the count of bytes since then.
class LineWatcher {
public:
    explicit LineWatcher(int fd) : m_fd(fd), m_thread([this](std::stop_token stop) { Run(stop); }) {}
    ~LineWatcher()
    {
        m_thread.request_stop();
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        m_thread.join();
        ::close(m_wake);
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_bytes = 0;
    }
    std::size_t Bytes() const
    {
        std::lock_guard lock(m_lock);
        return m_bytes;
    }
    SteadyClock::time_point First() const
    {
        std::lock_guard lock(m_lock);
        return m_first;
    }

private:
    void Run(std::stop_token stop)
    {
        char buffer[256];
        while (!stop.stop_requested()) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0)
                continue;
            const auto now = SteadyClock::now();
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            std::lock_guard lock(m_lock);
            if (m_bytes == 0)
                m_first = now;
            m_bytes += static_cast<std::size_t>(got);
        }
    }

    int m_fd;
    int m_wake = ::eventfd(0, EFD_CLOEXEC);
    mutable std::mutex m_lock;
    std::size_t m_bytes = 0;
    SteadyClock::time_point m_first;
    std::jthread m_thread;
};

// Posts the pad's press to the window from its own thread, 0 to 4 ms after it is armed, as
// the pad's event reaches the GUI thread from outside at any moment; keeps the time of the
// post.
class Presser {
public:
    explicit Presser(CTolvaneCliDlg& window)
        : m_window(window), m_thread([this](std::stop_token stop) { Run(stop); })
    {
    }
    ~Presser()
    {
        m_thread.request_stop();
        m_thread.join();
    }
    void Arm()
    {
        std::lock_guard lock(m_lock);
        m_armed = true;
        m_posted = false;
        m_ready.notify_all();
    }
    bool Posted() const
    {
        std::lock_guard lock(m_lock);
        return m_posted;
    }
    SteadyClock::time_point PostedAt() const
    {
        std::lock_guard lock(m_lock);
        return m_at;
    }

private:
    void Run(std::stop_token stop)
    {
        std::mt19937 random(83);
        std::uniform_int_distribution<int> delayUs(0, 4000);
        std::unique_lock lock(m_lock);
        while (m_ready.wait(lock, stop, [this] { return m_armed; })) {
            m_armed = false;
            // The press comes at any moment of the GUI thread's work, not just after it armed.
            (void)m_ready.wait_for(lock, stop, std::chrono::microseconds(delayUs(random)), [] { return false; });
            if (stop.stop_requested())
                return;
            m_at = SteadyClock::now();
            QMetaObject::invokeMethod(
                &m_window, [window = &m_window] { window->StartMove(kPadRight); }, Qt::QueuedConnection);
            m_posted = true;
        }
    }

    CTolvaneCliDlg& m_window;
    mutable std::mutex m_lock;
    std::condition_variable_any m_ready;
    bool m_armed = false;
    bool m_posted = false;
    SteadyClock::time_point m_at;
    std::jthread m_thread;
};

// Peers on loopback (one socket each, so one sender address each) that announce their
// devices to the binding, switching between two sets of names with every datagram.
class Flood {
public:
    explicit Flood(const sockaddr_in& binding) : m_binding(binding)
    {
        for (int peer = 0; peer < kPeers; ++peer) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            // A host of its own for each peer (127.0.0.2 on): the caps and the pace count hosts.
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<std::uint32_t>(peer));
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            m_sockets.push_back(fd);
            for (int set = 0; set < 2; ++set) {
                std::string datagram = "qvn2\ni2\nflood-" + std::to_string(peer) + "\nFLOOD" + std::to_string(peer);
                for (int d = 0; d < kDevicesPerPeer; ++d)
                    datagram += "\nCam " + std::to_string(peer) + "-" + std::to_string(d) + (set == 0 ? "a" : "b") +
                                "\n3331";
                datagram += "\n\r";
                m_datagrams.push_back(std::move(datagram));
            }
        }
    }
    ~Flood()
    {
        Stop();
        for (int fd : m_sockets)
            ::close(fd);
    }
    bool Ready() const { return m_sockets.size() == static_cast<std::size_t>(kPeers); }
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
    void Run(std::stop_token stop)
    {
        for (std::uint64_t round = 0; !stop.stop_requested(); ++round) {
            for (std::size_t peer = 0; peer < m_sockets.size(); ++peer) {
                const std::string& datagram = m_datagrams[peer * 2 + round % 2];
                if (::sendto(m_sockets[peer], datagram.data(), datagram.size(), 0,
                             reinterpret_cast<const sockaddr*>(&m_binding), sizeof m_binding) > 0)
                    m_sent.fetch_add(1);
            }
        }
    }

    sockaddr_in m_binding;
    std::vector<int> m_sockets;
    std::vector<std::string> m_datagrams;
    std::atomic<std::uint64_t> m_sent{0};
    std::jthread m_thread;
};

void BM_PadPressUnderFlood(benchmark::State& state)
{
    EnsureOffscreenApplication();
    clientbench::PadRig rig;
    const auto caps = [](CClientSettings& settings) {
        settings.net.bindings = {"127.0.0.1:0"};
        settings.net.maxDevicesPerPeer = kMaxDevicesPerPeer;
        settings.net.maxDevices = kMaxDevices;
    };
    if (const std::string skip = rig.Start(caps, 5); !skip.empty()) {
        state.SkipWithError(skip.c_str());
        return;
    }
    PtyPair& line = rig.Line();
    CTolvaneCliDlg& window = rig.Window();
    CMainWndDevices& devices = rig.Devices();
    sockaddr_in binding{};
    socklen_t length = sizeof binding;
    if (window.Sockets()->Datagrams().empty() ||
        ::getsockname(window.Sockets()->Datagrams().front()->Descriptor(), reinterpret_cast<sockaddr*>(&binding),
                      &length) != 0) {
        state.SkipWithError("the client has no binding");
        window.ForceClose();
        return;
    }
    Flood flood(binding);
    if (!flood.Ready()) {
        state.SkipWithError("the flood's sockets could not be made");
        window.ForceClose();
        return;
    }
    PumpUntil([] { return false; }, 300);

    LineWatcher watcher(line.MasterFd());
    Presser presser(window);
    const auto gateSelected = [&] {
        const int current = window.State().currentDevice;
        return current >= 0 && devices.Control().List()[static_cast<std::size_t>(current)].name == "Gate";
    };
    // One press: posted from the presser's thread while the GUI thread runs its loop; the
    // milliseconds until the dome's first byte, or a negative value.
    const auto press = [&] {
        watcher.Clear();
        presser.Arm();
        if (!PumpUntil([&] { return presser.Posted() && watcher.Bytes() > 0; }, 5000))
            return -1.0;
        const double ms = Ms(watcher.First() - presser.PostedAt());
        PumpUntil([&] { return watcher.Bytes() >= 7; }, 1000);
        window.StopMove(kPadRight);
        PumpUntil([&] { return watcher.Bytes() >= 14; }, 1000);
        PumpUntil([] { return false; }, 250);
        return ms;
    };

    std::vector<double> quietMs, floodMs;
    std::int64_t iteration = 0;
    double fillMs = 0;
    for (auto _ : state) {
        const bool flooding = iteration++ >= kSamples;
        if (flooding && floodMs.empty()) {
            // The flood fills the list to the cap before its samples.
            const auto start = SteadyClock::now();
            flood.Start();
            if (!PumpUntil([&] { return devices.Control().List().Size() >= static_cast<std::size_t>(kMaxDevices); },
                           60000)) {
                state.SkipWithError("the flood did not fill the list to the cap");
                break;
            }
            fillMs = Ms(SteadyClock::now() - start);
        }
        if (!gateSelected()) {
            state.SkipWithError("the operator's camera is no longer selected");
            break;
        }
        const double ms = press();
        if (ms < 0) {
            state.SkipWithError("the dome received nothing from the pad");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        (flooding ? floodMs : quietMs).push_back(ms);
    }
    const std::size_t listed = devices.Control().List().Size();
    const std::uint64_t sentBefore = flood.Sent();
    const auto floodStart = SteadyClock::now();

    // How long one changing datagram at the cap keeps the GUI thread: the GUI thread's
    // time over a second of flood divided by the datagrams it took.
    int taken = 0;
    SteadyClock::duration busy{};
    if (!floodMs.empty()) {
        const auto end = SteadyClock::now() + std::chrono::seconds(1);
        while (SteadyClock::now() < end) {
            const auto before = SteadyClock::now();
            QApplication::processEvents(QEventLoop::AllEvents);
            const auto spent = SteadyClock::now() - before;
            if (spent > std::chrono::microseconds(20)) {
                busy += spent;
                ++taken;
            }
        }
    }
    flood.Stop();
    const double floodSeconds = Ms(SteadyClock::now() - floodStart) / 1000.0;
    if (!quietMs.empty() && !floodMs.empty()) {
        const double quiet = clientbench::Median(quietMs);
        const double flooded = clientbench::Median(floodMs);
        state.counters["quiet_median_ms"] = quiet;
        state.counters["flood_median_ms"] = flooded;
        state.counters["x_quiet"] = flooded / quiet;
        state.counters["listed"] = static_cast<double>(listed);
        std::printf("pad press, posted to the GUI thread, until the dome's first byte: %zu samples each\n"
                    "  quiet (one camera, no peer)          median %.3f ms\n"
                    "  under the flood (%zu devices listed) median %.3f ms\n"
                    "  flood / quiet: %.2fx (target within 2x) -> %s\n"
                    "  the flood filled the list to the cap in %.0f ms; %.0f datagrams/s sent, the GUI thread\n"
                    "  spent %.3f ms per busy pass of its loop (%d passes in a second)\n",
                    quietMs.size(), quiet, listed, flooded, flooded / quiet, flooded / quiet <= 2.0 ? "met" : "NOT met",
                    fillMs, static_cast<double>(flood.Sent() - sentBefore) / floodSeconds,
                    taken ? Ms(busy) / taken : 0.0, taken);
    }
    window.ForceClose();
}
BENCHMARK(BM_PadPressUnderFlood)->UseManualTime()->Iterations(2 * kSamples)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
