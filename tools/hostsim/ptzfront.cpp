/*
 * Polls a PTZ server from a background thread and reports its camera names through a callback.
 * Start launches the thread, whose loop makes one connection per round, cuts the reply into frames
 * at "\r" and parses each until one yields a camera list. The callback runs on that thread with
 * m_lock not held. Shutdown uses two signals, a flag with a condition variable for the pause
 * between polls and a pipe for the wait on a reply.
 */
#include "tools/hostsim/ptzfront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace hostsim {

namespace {

constexpr int kReplyWaitMs = 5000;
constexpr std::size_t kMaxReplyBytes = 1 << 20;

bool LoopbackAddress(const std::string& text, in_addr& address)
{
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}   // namespace

std::optional<std::vector<std::string>> ReadPollReplyCameras(std::string_view frame)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < frame.size()) {
        // Without a further "\n", find gives npos and min turns it into the frame's size, so the
        // last field needs no terminator.
        const std::size_t end = std::min(frame.find('\n', at), frame.size());
        if (end > at)
            fields.push_back(frame.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 4 || fields[0] != "qvn2" || fields[1] != "i2")
        return std::nullopt;
    std::vector<std::string> cameras;
    // With exactly four fields the list is empty yet present, which callers can tell from nullopt.
    // Six fields give one name, fields[4].
    for (std::size_t i = 4; i < fields.size(); i += 2)   // name, then its type
        cameras.emplace_back(fields[i]);
    return cameras;
}

CPtzFront::CPtzFront(std::string address, std::uint16_t port, int periodMs, Listener listener)
    : m_address(std::move(address)), m_port(port), m_periodMs(periodMs), m_listener(std::move(listener))
{
    // If the pipe can't be made, both descriptors stay -1 and Start refuses to run.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        m_wakeRead = fds[0];
        m_wakeWrite = fds[1];
    }
}

CPtzFront::~CPtzFront()
{
    {
        // Setting the flag under the lock keeps Run from missing the notification between testing
        // m_stop and going to sleep.
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);   // the reading end sees its end
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, since the thread may still be polling this descriptor.
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
}

bool CPtzFront::Start()
{
    in_addr address{};
    if (!LoopbackAddress(m_address, address) || m_port == 0 || m_wakeRead < 0)
        return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CPtzFront::Run()
{
    std::optional<std::vector<std::string>> last;
    for (;;) {
        // last starts as nullopt, so the first successful poll is reported even when its list is
        // empty; a failed poll leaves last alone.
        if (auto cameras = PollOnce(); cameras && cameras != last) {
            m_listener(*cameras);
            last = std::move(cameras);
        }
        std::unique_lock lock(m_lock);
        if (m_wake.wait_for(lock, std::chrono::milliseconds(m_periodMs), [this] { return m_stop; }))
            return;
    }
}

std::optional<std::vector<std::string>> CPtzFront::PollOnce()
{
    in_addr address{};
    if (!LoopbackAddress(m_address, address))
        return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_port);
    a.sin_addr = address;
    std::optional<std::vector<std::string>> cameras;
    // sizeof counts the closing NUL, hence the - 1 below: 7 bytes are sent.
    static constexpr char kPoll[] = "qvn2\ng\r";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::send(fd, kPoll, sizeof(kPoll) - 1, MSG_NOSIGNAL) == ssize_t(sizeof(kPoll) - 1)) {
        // Frames come one after another; the first i2 frame answers the poll.
        std::string pending;
        // One deadline spans all reads, so a peer trickling bytes can't extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
        while (!cameras && pending.size() <= kMaxReplyBytes) {
            const std::size_t end = pending.find('\r');
            if (end != std::string::npos) {
                // Another kind of frame gives nullopt; it is erased and the loop tries the next
                // one already buffered before reading more.
                cameras = ReadPollReplyCameras(std::string_view(pending).substr(0, end));
                pending.erase(0, end + 1);
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p[2] = {{fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
            if (left.count() <= 0 || ::poll(p, 2, static_cast<int>(left.count())) <= 0 || p[1].revents != 0)
                break;
            char buffer[16384];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return cameras;
}

}   // namespace hostsim
