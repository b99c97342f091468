// The whole server end to end: the built QVVeyraSrv with 1,000 Pelco-D cameras on 250
// simulated RS-485 lines (pseudo-terminals, four domes each) and 256 qvn2 clients on
// loopback, each controlling its own cameras.
//
// BM_MoveLatency: one movement frame at a time, from the client's send until the camera's
//   bytes have been read from its line. Each sample goes to a line that has been quiet for
//   longer than the server's 100 ms pacing, so the pacing is not measured. Every iteration
//   also takes one sample of each baseline below, in rotating order, so all four paths see the
//   same machine at the same moments; the ratios compare them.
//   Baselines, each a process of this program started beside the server (`--relay`), each
//   carrying the dome's 7 Pelco-D bytes from a loopback socket to a pseudo-terminal of the
//   same simulator, read by the same reader thread and timed the same way:
//     relay           one thread: epoll, read, write to the line; the bare cost of a socket
//                     to a line between two processes
//     hand-off relay  the socket thread hands the bytes to the line's own thread (one per
//                     line, waiting on an eventfd beside a stop eventfd), which writes them:
//                     the floor of a server that keeps one hand-off from a client's socket
//                     worker to the line's worker
//     hand-off relay with purge
//                     as the hand-off relay, and the line's thread purges the line (both
//                     directions) before each write, as the server's line worker must: the
//                     floor of every step the server is required to take on this path
//   The median is also printed as a share of the time a Pelco-D frame takes on the wire at
//   9600 baud (7 bytes of 10 bits: 7.3 ms).
// BM_Throughput: every client sends a burst of movement frames and a hello (`d`); an
//   iteration ends when all 256 hellos are answered, so every frame before them was
//   handled. items_per_second is the frames per second the server sustains.
//
// Several runs: --benchmark_filter=MoveLatency --benchmark_repetitions=N pools the samples
// of all repetitions; each repetition's counters carry its own ratios. PTZ_BENCH_SERVER
// names another build's QVVeyraSrv to run instead of this build's, so two builds can be
// compared in alternating runs on the same machine.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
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

// The Pelco-D frame the server writes for a pan at speed 50 (wire speed 50 × 63 / 100).
std::string PelcoPanFrame(int address, int direction)
{
    unsigned char frame[7] = {0xFF, static_cast<unsigned char>(address), 0x00,
                              static_cast<unsigned char>(direction == kPanRight ? 0x02 : 0x04), 31, 0, 0};
    frame[6] = static_cast<unsigned char>((frame[1] + frame[2] + frame[3] + frame[4] + frame[5]) & 0xFF);
    return std::string(reinterpret_cast<const char*>(frame), sizeof frame);
}

// The server under test: the one built with this program, or PTZ_BENCH_SERVER (another
// build's QVVeyraSrv, with its mh/ folder beside it) to compare two builds run after run.
std::string ServerPath()
{
    const char* other = std::getenv("PTZ_BENCH_SERVER");
    return other != nullptr && *other != '\0' ? std::string(other) : std::string(QVVEYRASRV_PATH);
}

std::string SelfPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find this program's path");
    return std::string(path, static_cast<std::size_t>(n));
}

bool WriteAll(int fd, const char* bytes, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, bytes, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool ReadExactly(int fd, char* bytes, std::size_t n)
{
    while (n > 0) {
        const ssize_t r = ::read(fd, bytes, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        bytes += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// One line of the hand-off relay: its own thread waits on its eventfd beside the stop
// eventfd, takes what the socket thread left and writes it to the line.
class RelayLineWorker {
public:
    RelayLineWorker(int line, int stopFd, bool purge) : m_line(line), m_stopFd(stopFd), m_purge(purge)
    {
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
        if (m_wakeFd < 0)
            throw std::runtime_error("no eventfd");
        m_thread = std::jthread([this] { Run(); });
    }
    ~RelayLineWorker()
    {
        if (m_thread.joinable())
            m_thread.join();   // the owner has set the stop eventfd
        ::close(m_wakeFd);
    }
    RelayLineWorker(const RelayLineWorker&) = delete;
    RelayLineWorker& operator=(const RelayLineWorker&) = delete;

    void HandOver(const char* bytes, std::size_t n)
    {
        {
            std::lock_guard hold(m_lock);
            m_pending.append(bytes, n);
        }
        const std::uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }

private:
    void Run()
    {
        std::string bytes;
        for (;;) {
            pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents != 0)
                return;
            std::uint64_t count = 0;
            (void)!::read(m_wakeFd, &count, sizeof count);
            {
                std::lock_guard hold(m_lock);
                bytes.swap(m_pending);
            }
            if (m_purge)
                ::tcflush(m_line, TCIOFLUSH);
            (void)WriteAll(m_line, bytes.data(), bytes.size());
            bytes.clear();
        }
    }

    int m_line;
    int m_stopFd;
    bool m_purge;
    int m_wakeFd = -1;
    std::mutex m_lock;
    std::string m_pending;
    std::jthread m_thread;
};

// `--relay one-thread|hand-off <file of line paths>`: listens on 127.0.0.1, prints
// "PORT <n>", takes one connection per line (each names its line by a 4-byte index first)
// and carries what comes on a connection to its line, until SIGTERM.
int RunRelay(const std::string& mode, const std::string& pathsFile)
{
    const bool purge = mode == "hand-off-purge";
    const bool handOff = purge || mode == "hand-off";
    if (!handOff && mode != "one-thread")
        return 2;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);
    const int signalFd = ::signalfd(-1, &term, SFD_CLOEXEC);
    const int stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd < 0 || stopFd < 0)
        return 3;

    std::vector<int> lines;
    std::ifstream paths(pathsFile);
    for (std::string path; std::getline(paths, path);) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return 4;
        lines.push_back(fd);
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, static_cast<int>(lines.size())) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 5;
    std::printf("PORT %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::vector<int> connections(lines.size(), -1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::uint32_t line = 0;
        if (fd < 0 || !ReadExactly(fd, reinterpret_cast<char*>(&line), sizeof line) || line >= lines.size())
            return 6;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connections[line] = fd;
    }
    ::close(listener);

    std::vector<std::unique_ptr<RelayLineWorker>> workers;
    if (handOff)
        for (const int line : lines)
            workers.push_back(std::make_unique<RelayLineWorker>(line, stopFd, purge));

    const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event item{};
    item.events = EPOLLIN;
    item.data.u64 = lines.size();
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, signalFd, &item);
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (connections[i] < 0)
            return 7;
        item.data.u64 = i;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, connections[i], &item);
    }
    std::vector<epoll_event> ready(64);
    char buffer[4096];
    for (bool running = true; running;) {
        const int n = ::epoll_wait(epollFd, ready.data(), static_cast<int>(ready.size()), -1);
        if (n < 0 && errno != EINTR)
            break;
        for (int k = 0; k < n; ++k) {
            const std::size_t line = ready[static_cast<std::size_t>(k)].data.u64;
            if (line == lines.size()) {
                running = false;
                continue;
            }
            const ssize_t got = ::read(connections[line], buffer, sizeof buffer);
            if (got <= 0) {
                ::epoll_ctl(epollFd, EPOLL_CTL_DEL, connections[line], nullptr);
                continue;
            }
            if (handOff)
                workers[line]->HandOver(buffer, static_cast<std::size_t>(got));
            else
                (void)WriteAll(lines[line], buffer, static_cast<std::size_t>(got));
        }
    }
    const std::uint64_t one = 1;
    (void)!::write(stopFd, &one, sizeof one);
    workers.clear();
    for (const int fd : connections)
        ::close(fd);
    for (const int fd : lines)
        ::close(fd);
    ::close(epollFd);
    ::close(stopFd);
    ::close(signalFd);
    return 0;
}

// The ways a movement reaches a line: through the server, or through one of the relays.
enum Path { kServer, kRelay, kHandOffRelay, kPurgeRelay, kPaths };
const char* const kPathNames[kPaths] = {"server", "relay", "hand-off relay", "hand-off+purge"};
constexpr int kRelays = kPaths - 1;
const char* const kRelayModes[kRelays] = {"one-thread", "hand-off", "hand-off-purge"};

// The data folder, the simulated lines, the server and the clients, made once.
class Rig {
public:
    Rig()
        : m_lastMove(kCameras),
          m_moves(kCameras),
          m_lastBytes(kLines),
          m_direction(kCameras, kPanLeft),
          m_relayLastMove(kCameras),
          m_relayMoves(kCameras),
          m_relayDirection(kCameras, kPanLeft)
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
        // The server's lines, then as many lines for the relays.
        options.ports = 2 * kLines;
        options.keepEvents = false;
        options.listener = [this](const CamEvent& e) { OnCameraBytes(e); };
        m_sim = std::make_unique<CameraSimulator>(options);
        WriteConfiguration();

        m_server = std::make_unique<ServerProcess>(ServerPath());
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
        StartRelays();
    }

    ~Rig()
    {
        m_clients.clear();
        for (auto& clients : m_relayClients)
            clients.clear();
        for (auto& relay : m_relays)
            if (relay) {
                relay->Signal(SIGTERM);
                relay->WaitExit(10000);
            }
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

    // Sends one movement of `camera` through `path` and waits until its bytes have been read
    // from the line; the time from the send, in microseconds, or a negative value when
    // nothing came within 2 s.
    double Sample(Path path, int camera)
    {
        const auto index = static_cast<std::size_t>(camera);
        const bool server = path == kServer;
        std::atomic<std::uint64_t>& moves = server ? m_moves[index] : m_relayMoves[index];
        std::atomic<std::int64_t>& lastMove = server ? m_lastMove[index] : m_relayLastMove[index];
        std::string bytes;
        if (server) {
            bytes = MoveFrame(camera);
        } else {
            int& direction = m_relayDirection[index];
            direction = direction == kPanRight ? kPanLeft : kPanRight;
            bytes = PelcoPanFrame(AddressOf(camera), direction);
        }
        Client& client = server ? ClientAt(ClientOf(camera))
                                : *m_relayClients[path - kRelay][static_cast<std::size_t>(LineOf(camera))];

        const std::uint64_t before = moves.load();
        const std::int64_t sent = NowNs();
        client.Send(bytes);
        const std::int64_t deadline = sent + 2'000'000'000;
        while (moves.load() == before) {
            if (NowNs() > deadline)
                return -1;
            std::this_thread::yield();
        }
        return static_cast<double>(lastMove.load() - sent) / 1e3;
    }

private:
    // The two relays, each with one connection per relay line.
    void StartRelays()
    {
        const std::string pathsFile = m_folder + "/relaylines.txt";
        {
            std::ofstream paths(pathsFile);
            for (int line = 0; line < kLines; ++line)
                paths << m_sim->SlavePath(kLines + line) << "\n";
        }
        const std::string self = SelfPath();
        for (int r = 0; r < kRelays; ++r) {
            m_relays[r] = std::make_unique<ServerProcess>(self, std::vector<std::string>{"--relay", kRelayModes[r], pathsFile});
            const std::optional<std::string> port = m_relays[r]->WaitForLine("PORT ", 20000);
            if (!port)
                throw std::runtime_error(std::string("the relay did not start: ") + m_relays[r]->Stderr());
            for (int line = 0; line < kLines; ++line) {
                auto client = std::make_unique<Client>(static_cast<std::uint16_t>(std::stoi(*port)), INADDR_LOOPBACK);
                const auto index = static_cast<std::uint32_t>(line);
                client->Send(std::string(reinterpret_cast<const char*>(&index), sizeof index));
                m_relayClients[r].push_back(std::move(client));
            }
        }
    }

    void OnCameraBytes(const CamEvent& e)
    {
        const std::int64_t at =
            std::chrono::duration_cast<std::chrono::nanoseconds>(e.at.time_since_epoch()).count();
        if (e.port >= kLines) {
            if (e.kind != CamEvent::Kind::Move || e.address < 1 || e.address > kDomesPerLine)
                return;
            const auto camera = static_cast<std::size_t>((e.port - kLines) * kDomesPerLine + e.address - 1);
            m_relayLastMove[camera].store(at);
            m_relayMoves[camera].fetch_add(1);
            return;
        }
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
    std::vector<std::atomic<std::int64_t>> m_relayLastMove;
    std::vector<std::atomic<std::uint64_t>> m_relayMoves;
    std::vector<int> m_relayDirection;
    std::unique_ptr<ServerProcess> m_relays[kRelays];
    std::vector<std::unique_ptr<Client>> m_relayClients[kRelays];
};

std::unique_ptr<Rig> g_rig;
std::vector<double> g_latencyUs[kPaths];

Rig& TheRig()
{
    if (!g_rig)
        g_rig = std::make_unique<Rig>();
    return *g_rig;
}

// The nearest-rank percentile (0.5 for the median).
double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

void BM_MoveLatency(benchmark::State& state)
{
    Rig& rig = TheRig();
    std::vector<double> samples[kPaths];
    std::int64_t sample = 0;
    for (auto _ : state) {
        // Lines in turn, and the domes of a line in turn, so each sample finds its line
        // quiet once the pacing has passed.
        const int line = static_cast<int>(sample % kLines);
        const int camera = line * kDomesPerLine + static_cast<int>(sample / kLines % kDomesPerLine);
        const int first = static_cast<int>(sample % kPaths);
        ++sample;
        while (NowNs() - rig.LastBytes(line) < kQuietNs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        // The four paths in rotating order, so none always follows another's after-work.
        double us[kPaths] = {};
        for (int k = 0; k < kPaths; ++k) {
            const auto path = static_cast<Path>((first + k) % kPaths);
            us[path] = rig.Sample(path, camera);
            if (us[path] < 0) {
                state.SkipWithError((std::string("a movement frame never reached its camera through the ") +
                                     kPathNames[path])
                                        .c_str());
                return;
            }
        }
        state.SetIterationTime(us[kServer] / 1e6);
        for (int path = 0; path < kPaths; ++path)
            samples[path].push_back(us[path]);
    }
    double median[kPaths];
    double p99[kPaths];
    for (int path = 0; path < kPaths; ++path) {
        median[path] = Percentile(samples[path], 0.5);
        p99[path] = Percentile(samples[path], 0.99);
    }
    state.counters["median_us"] = median[kServer];
    state.counters["p99_us"] = p99[kServer];
    state.counters["relay_median_us"] = median[kRelay];
    state.counters["handoff_median_us"] = median[kHandOffRelay];
    state.counters["x_relay_median"] = median[kServer] / median[kRelay];
    state.counters["x_relay_p99"] = p99[kServer] / p99[kRelay];
    state.counters["x_handoff_median"] = median[kServer] / median[kHandOffRelay];
    state.counters["x_handoff_p99"] = p99[kServer] / p99[kHandOffRelay];
    state.counters["purge_median_us"] = median[kPurgeRelay];
    state.counters["x_purge_median"] = median[kServer] / median[kPurgeRelay];
    for (int path = 0; path < kPaths; ++path)
        g_latencyUs[path].insert(g_latencyUs[path].end(), samples[path].begin(), samples[path].end());
}
BENCHMARK(BM_MoveLatency)->UseManualTime()->Iterations(1500)->Unit(benchmark::kMicrosecond);

void PrintLatencies()
{
    if (g_latencyUs[kServer].empty())
        return;
    double median[kPaths];
    double p99[kPaths];
    std::printf("movement frame to line, %zu interleaved samples per path:\n", g_latencyUs[kServer].size());
    for (int path = 0; path < kPaths; ++path) {
        median[path] = Percentile(g_latencyUs[path], 0.5);
        p99[path] = Percentile(g_latencyUs[path], 0.99);
        std::printf("  %-15s median %8.1f us   p99 %8.1f us\n", kPathNames[path], median[path], p99[path]);
    }
    const double medianRatio = median[kServer] / median[kRelay];
    const double p99Ratio = p99[kServer] / p99[kRelay];
    std::printf("  server / relay:           median %.2fx (target at most 1.25x) -> %s, p99 %.2fx (target at most 2x) "
                "-> %s\n",
                medianRatio, medianRatio <= 1.25 ? "met" : "NOT met", p99Ratio, p99Ratio <= 2.0 ? "met" : "NOT met");
    std::printf("  server / hand-off relay:  median %.2fx, p99 %.2fx (the server against the floor of one hand-off)\n",
                median[kServer] / median[kHandOffRelay], p99[kServer] / p99[kHandOffRelay]);
    std::printf("  hand-off relay / relay:   median %.2fx, p99 %.2fx (what the one required hand-off costs)\n",
                median[kHandOffRelay] / median[kRelay], p99[kHandOffRelay] / p99[kRelay]);
    std::printf("  server / hand-off+purge:  median %.2fx, p99 %.2fx (the server against the floor of its required "
                "steps)\n",
                median[kServer] / median[kPurgeRelay], p99[kServer] / p99[kPurgeRelay]);
    std::printf("  hand-off+purge / relay:   median %.2fx, p99 %.2fx (what the required hand-off and purge cost)\n",
                median[kPurgeRelay] / median[kRelay], p99[kPurgeRelay] / p99[kRelay]);
    std::printf("  server median: %.2f %% of the %.1f ms a Pelco D frame takes on the wire at 9600 baud\n",
                median[kServer] / 1000.0 / kWireMs * 100.0, kWireMs);
}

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
    if (argc == 4 && std::string(argv[1]) == "--relay")
        return RunRelay(argv[2], argv[3]);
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
    PrintLatencies();
    g_rig.reset();
    return 0;
}
