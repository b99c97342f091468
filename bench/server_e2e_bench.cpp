// The whole server end to end: the built QVVeyraSrv with 1,000 Pelco-D cameras on 250
// simulated RS-485 lines (pseudo-terminals, four domes each) and 256 qvn2 clients on
// loopback, each controlling its own cameras.
//
// BM_MoveLatency: one movement frame at a time, from the client's send until the camera's
//   bytes appear on its line. Each sample goes to a line that has been quiet for longer
//   than the server's 100 ms pacing, so the pacing is not measured. The median is also
//   printed as a share of the time a Pelco-D frame takes on the wire at 9600 baud (7
//   bytes of 10 bits: 7.3 ms); the goal is under 3 %.
// BM_Throughput: every client sends a burst of movement frames and a hello (`d`); an
//   iteration ends when all 256 hellos are answered, so every frame before them was
//   handled. items_per_second is the frames per second the server sustains.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/app/tests/serverprocess.h"
#include "tools/camsim/camsim.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kCameras = 1000;
constexpr int kDomesPerLine = 4;
constexpr int kLines = kCameras / kDomesPerLine;
constexpr int kClients = 256;
constexpr int kClientsPerAddress = 16;
constexpr std::uint32_t kFirstClientAddress = 0x7F000002;   // 127.0.0.2
constexpr int kPanRight = 2;
constexpr int kPanLeft = 8;
// The server sends on a line at most every 100 ms; a sample waits for a quieter line.
constexpr std::int64_t kQuietNs = 110'000'000;
constexpr double kWireMs = 7.0 * 10.0 / 9600.0 * 1000.0;

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

std::string CameraName(int camera)
{
    return "Cam " + std::to_string(camera);
}

// A qvn2 client on loopback with blocking sends and deadline-bound reads.
class Client {
public:
    // `source`: the loopback address the client connects from (host byte order).
    Client(std::uint16_t port, std::uint32_t source)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(source);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
            throw std::runtime_error("cannot bind a client to its loopback address");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the server");
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() { ::close(m_fd); }

    void Send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("the server closed a client");
            done += static_cast<std::size_t>(n);
        }
    }

    // Reads until `marker` has come; counts the refusals ("qvn2\na\n") on the way. What
    // came up to and with the marker goes to `text`.
    bool ReadUntil(const std::string& marker, int timeoutMs, int* refused = nullptr, std::string* text = nullptr)
    {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const auto at = m_pending.find(marker); at != std::string::npos) {
                if (refused != nullptr)
                    *refused += CountRefusals(m_pending.substr(0, at));
                if (text != nullptr)
                    *text = m_pending.substr(0, at + marker.size());
                m_pending.erase(0, at + marker.size());
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    static int CountRefusals(const std::string& text)
    {
        int count = 0;
        for (std::size_t at = text.find("qvn2\na\n"); at != std::string::npos; at = text.find("qvn2\na\n", at + 1))
            ++count;
        return count;
    }

    int m_fd = -1;
    std::string m_pending;
};

// The data folder, the simulated lines, the server and the clients, made once.
class Rig {
public:
    Rig()
        : m_lastMove(kCameras),
          m_moves(kCameras),
          m_lastBytes(kLines),
          m_direction(kCameras, kPanLeft)
    {
        char folder[] = "/tmp/qvbench-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            throw std::runtime_error("no temporary folder");
        m_folder = folder;
        ::setenv("QV_COMMON_APPDATA", m_folder.c_str(), 1);
        ::setenv("QV_REGISTRY_DIR", (m_folder + "/registry").c_str(), 1);
        ::setenv("QV_RUNTIME_DIR", (m_folder + "/run").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");

        CameraSimulator::Options options;
        options.ports = kLines;
        options.keepEvents = false;
        options.listener = [this](const CamEvent& e) { OnCameraBytes(e); };
        m_sim = std::make_unique<CameraSimulator>(options);
        WriteConfiguration();

        m_server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
        const int port = m_server->WaitListening(60000);
        if (port == 0)
            throw std::runtime_error("the server did not start: " + m_server->Stderr());
        // The server takes at most 32 connections from one address: the clients come from
        // 127.0.0.2 onwards, kClientsPerAddress each.
        for (int c = 0; c < kClients; ++c)
            m_clients.push_back(std::make_unique<Client>(
                static_cast<std::uint16_t>(port), kFirstClientAddress + static_cast<std::uint32_t>(c / kClientsPerAddress)));

        m_clients[0]->Send("qvn2\ng\r");
        std::string reply;
        if (!m_clients[0]->ReadUntil("\r", 10000, nullptr, &reply))
            throw std::runtime_error("no poll reply");
        if (reply.find("\n" + CameraName(kCameras - 1) + "\n") == std::string::npos)
            throw std::runtime_error("the server does not list every camera");

        // Every camera moves once, which also waits for every line to be open.
        for (int camera = 0; camera < kCameras; ++camera)
            SendMove(camera);
        const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
        for (int camera = 0; camera < kCameras; ++camera)
            while (m_moves[static_cast<std::size_t>(camera)].load() == 0) {
                if (SteadyClock::now() > deadline)
                    throw std::runtime_error("camera " + std::to_string(camera) + " never moved");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
    }

    ~Rig()
    {
        m_clients.clear();
        if (m_server) {
            m_server->Signal(SIGTERM);
            m_server->WaitExit(10000);
        }
        m_server.reset();
        m_sim.reset();
        std::system(("rm -rf '" + m_folder + "'").c_str());
    }

    static int LineOf(int camera) { return camera / kDomesPerLine; }
    static int AddressOf(int camera) { return camera % kDomesPerLine + 1; }
    static int ClientOf(int camera) { return camera % kClients; }

    // The frame that turns the camera the other way, and remembers which way that is.
    std::string MoveFrame(int camera)
    {
        int& direction = m_direction[static_cast<std::size_t>(camera)];
        direction = direction == kPanRight ? kPanLeft : kPanRight;
        return "qvn2\nn" + std::to_string(++m_sequence) + "\n" + CameraName(camera) + "\n" +
               std::to_string(direction) + "\n50\n0\r";
    }

    void SendMove(int camera) { m_clients[static_cast<std::size_t>(ClientOf(camera))]->Send(MoveFrame(camera)); }

    Client& ClientAt(int index) { return *m_clients[static_cast<std::size_t>(index)]; }
    std::int64_t LastBytes(int line) const { return m_lastBytes[static_cast<std::size_t>(line)].load(); }
    std::uint64_t Moves(int camera) const { return m_moves[static_cast<std::size_t>(camera)].load(); }
    std::int64_t LastMove(int camera) const { return m_lastMove[static_cast<std::size_t>(camera)].load(); }

private:
    void OnCameraBytes(const CamEvent& e)
    {
        const std::int64_t at =
            std::chrono::duration_cast<std::chrono::nanoseconds>(e.at.time_since_epoch()).count();
        m_lastBytes[static_cast<std::size_t>(e.port)].store(at);
        if (e.kind != CamEvent::Kind::Move || e.address < 1 || e.address > kDomesPerLine)
            return;
        const auto camera = static_cast<std::size_t>(e.port * kDomesPerLine + e.address - 1);
        m_lastMove[camera].store(at);
        m_moves[camera].fetch_add(1);
    }

    void WriteConfiguration()
    {
        const std::string data = m_folder + "/Quorvel/Veyra";
        std::system(("mkdir -p '" + data + "'").c_str());
        std::ofstream ports(data + "/SerialPorts.ini");
        ports << "[Ports]\n";
        for (int line = 0; line < kLines; ++line)
            ports << "COM" << line + 1 << "=" << m_sim->SlavePath(line) << "\n";
        std::ofstream config(data + "/QVVeyraSrvCfg.xml");
        config << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n";
        for (int camera = 0; camera < kCameras; ++camera)
            config << "  <item type='cam' camType='13' connection='6' name='" << CameraName(camera) << "' comm='"
                   << LineOf(camera) + 1 << "' addr485='" << AddressOf(camera)
                   << "' userPass='' adminPass='' iNetPass='' offTime='300'/>\n";
        config << " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='0'/>\n </net>\n</config>\n";
    }

    std::string m_folder;
    std::unique_ptr<CameraSimulator> m_sim;
    std::unique_ptr<ServerProcess> m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::vector<std::atomic<std::int64_t>> m_lastMove;
    std::vector<std::atomic<std::uint64_t>> m_moves;
    std::vector<std::atomic<std::int64_t>> m_lastBytes;
    std::vector<int> m_direction;
    std::atomic<std::uint64_t> m_sequence{0};
};

std::unique_ptr<Rig> g_rig;
std::vector<double> g_latencyUs;

Rig& TheRig()
{
    if (!g_rig)
        g_rig = std::make_unique<Rig>();
    return *g_rig;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void BM_MoveLatency(benchmark::State& state)
{
    Rig& rig = TheRig();
    std::vector<double> samples;
    std::int64_t sample = 0;
    for (auto _ : state) {
        // Lines in turn, and the domes of a line in turn, so each sample finds its line
        // quiet once the pacing has passed.
        const int line = static_cast<int>(sample % kLines);
        const int camera = line * kDomesPerLine + static_cast<int>(sample / kLines % kDomesPerLine);
        ++sample;
        while (NowNs() - rig.LastBytes(line) < kQuietNs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        const std::uint64_t before = rig.Moves(camera);
        const std::string frame = rig.MoveFrame(camera);
        const std::int64_t sent = NowNs();
        rig.ClientAt(Rig::ClientOf(camera)).Send(frame);
        const std::int64_t deadline = sent + 2'000'000'000;
        while (rig.Moves(camera) == before) {
            if (NowNs() > deadline) {
                state.SkipWithError("a movement frame never reached its camera");
                return;
            }
            std::this_thread::yield();
        }
        const double seconds = static_cast<double>(rig.LastMove(camera) - sent) / 1e9;
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
    }
    const double median = Median(samples);
    state.counters["median_us"] = median;
    state.counters["wire_pct"] = median / 1000.0 / kWireMs * 100.0;
    g_latencyUs.insert(g_latencyUs.end(), samples.begin(), samples.end());
}
BENCHMARK(BM_MoveLatency)->UseManualTime()->Iterations(1500)->Unit(benchmark::kMicrosecond);

void BM_Throughput(benchmark::State& state)
{
    Rig& rig = TheRig();
    const int burst = static_cast<int>(state.range(0));
    constexpr int kSenders = 4;
    std::int64_t frames = 0;
    int refused = 0;
    for (auto _ : state) {
        std::vector<std::jthread> senders;
        std::atomic<bool> failed{false};
        std::vector<int> refusedBy(kSenders, 0);
        for (int s = 0; s < kSenders; ++s)
            senders.emplace_back([&, s] {
                try {
                    for (int c = s; c < kClients; c += kSenders) {
                        std::string bytes;
                        for (int j = 0; j < burst; ++j) {
                            int camera = c + kClients * (j % kDomesPerLine);
                            if (camera >= kCameras)
                                camera = c;
                            bytes += rig.MoveFrame(camera);
                        }
                        rig.ClientAt(c).Send(bytes + "qvn2\nd\r");
                    }
                    for (int c = s; c < kClients; c += kSenders)
                        if (!rig.ClientAt(c).ReadUntil("qvn2\nh\r", 30000, &refusedBy[static_cast<std::size_t>(s)]))
                            failed = true;
                } catch (const std::exception&) {
                    failed = true;
                }
            });
        senders.clear();
        if (failed) {
            state.SkipWithError("a client lost its connection or its answer");
            return;
        }
        for (int r : refusedBy)
            refused += r;
        frames += static_cast<std::int64_t>(burst) * kClients;
    }
    state.SetItemsProcessed(frames);
    state.counters["clients"] = kClients;
    state.counters["cameras"] = kCameras;
    state.counters["refused"] = refused;
}
BENCHMARK(BM_Throughput)->Arg(40)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}   // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_e2e_bench: %s\n", e.what());
        g_rig.reset();
        return 1;
    }
    benchmark::Shutdown();
    if (!g_latencyUs.empty()) {
        const double median = Median(g_latencyUs);
        const double share = median / 1000.0 / kWireMs * 100.0;
        std::printf("end-to-end median latency: %.1f us = %.2f %% of the %.1f ms a Pelco D frame takes on the wire "
                    "at 9600 baud (goal: under 3 %%) -> %s\n",
                    median, share, kWireMs, share < 3.0 ? "met" : "NOT met");
    }
    g_rig.reset();
    return 0;
}
