/*
 * Opens one pseudo-terminal pair per port and lets a single thread wait on all the masters with
 * epoll, passing what it reads to the decoder of that line. Decoded events get their port number,
 * are stored under the mutex and then go to the listener outside it. The accessors for recorded
 * data copy it out under the same mutex. Open fills lines and stopFd before the reader starts, and
 * neither changes again until the reader has been joined.
 */
#include "tools/camsim/camsim.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

struct CameraSimulator::Impl {
    struct Line {
        int master = -1;
        int slave = -1;   // kept open so the master never reads a hang-up between the server's opens
        std::string path;
        PelcoDecoder decoder;             // reader thread only
        std::vector<std::uint8_t> received;   // guarded by mutex
    };

    Options options;
    std::vector<Line> lines;
    int stopFd = -1;

    mutable std::mutex mutex;
    std::vector<CamEvent> events;
    // Guarded by mutex and summed over all lines. It grows even with keepEvents off, and Clear
    // leaves it as it is.
    std::size_t skipped = 0;

    std::jthread reader;

    // The join comes before the closes, so the reader never uses a closed descriptor. This also
    // runs when Open throws half way: the reader is then not joinable, and descriptors still at -1
    // are passed over.
    ~Impl()
    {
        if (reader.joinable()) {
            // An eventfd takes an eight-byte count, and a non-zero one makes it readable, which
            // wakes epoll_wait. A stop request on the jthread would not, as Run ignores its token.
            const std::uint64_t one = 1;
            (void)!::write(stopFd, &one, sizeof one);
            reader.join();
        }
        for (auto& line : lines) {
            if (line.master >= 0)
                ::close(line.master);
            if (line.slave >= 0)
                ::close(line.slave);
        }
        if (stopFd >= 0)
            ::close(stopFd);
    }

    void Open(int count)
    {
        stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        // Sized once, so the reader's references into lines stay valid.
        lines.resize(static_cast<std::size_t>(count));
        for (auto& line : lines) {
            char name[128] = {};
            if (::openpty(&line.master, &line.slave, name, nullptr, nullptr) != 0)
                throw std::system_error(errno, std::generic_category(), "openpty");
            line.path = name;
            ::fcntl(line.master, F_SETFD, FD_CLOEXEC);
            ::fcntl(line.slave, F_SETFD, FD_CLOEXEC);
            ::fcntl(line.master, F_SETFL, ::fcntl(line.master, F_GETFL) | O_NONBLOCK);
            // Raw mode keeps the terminal layer from echoing, translating or acting on bytes of a
            // binary frame.
            termios tio {};
            if (::tcgetattr(line.slave, &tio) == 0) {
                ::cfmakeraw(&tio);
                ::tcsetattr(line.slave, TCSANOW, &tio);
            }
        }
    }

    // Drains one line until the non-blocking read finds nothing more or fails. A blocking master
    // would stall here and hold up the other lines and the stop.
    void Read(std::size_t index)
    {
        Line& line = lines[index];
        std::uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = ::read(line.master, buffer, sizeof buffer);
            if (n <= 0)
                return;
            const auto at = std::chrono::steady_clock::now();
            std::vector<CamEvent> decoded;
            // The decoder's count is a running total, so only the growth is added: from 2 to 5
            // adds 3.
            const std::size_t skippedBefore = line.decoder.Skipped();
            line.decoder.Feed(buffer, static_cast<std::size_t>(n), decoded, at);
            for (auto& e : decoded)
                e.port = static_cast<int>(index);
            {
                std::lock_guard hold(mutex);
                skipped += line.decoder.Skipped() - skippedBefore;
                if (options.keepEvents) {
                    line.received.insert(line.received.end(), buffer, buffer + n);
                    events.insert(events.end(), decoded.begin(), decoded.end());
                }
            }
            // Called with the mutex released, so a listener may use the accessors without
            // deadlock; its event is already recorded by then.
            if (options.listener)
                for (const auto& e : decoded)
                    options.listener(e);
        }
    }

    // epoll rather than poll: a wake-up costs the same with one line or a thousand, so
    // the time a frame takes to show up does not grow with the number of lines.
    void Run(std::stop_token)
    {
        const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        if (epollFd < 0)
            return;
        epoll_event stopItem{};
        stopItem.events = EPOLLIN;
        // One past the last line index marks the stop entry: with three ports, 0 to 2 are lines
        // and 3 means stop.
        stopItem.data.u64 = lines.size();
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, stopFd, &stopItem);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            epoll_event item{};
            item.events = EPOLLIN;
            item.data.u64 = i;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, lines[i].master, &item);
        }
        // This limits one batch, not the number of lines; entries left over stay ready for the
        // next wait.
        std::vector<epoll_event> ready(64);
        for (bool running = true; running;) {
            const int n = ::epoll_wait(epollFd, ready.data(), static_cast<int>(ready.size()), -1);
            // An interrupted wait gives -1, so the loop below does nothing and the wait starts
            // again.
            if (n < 0 && errno != EINTR)
                break;
            for (int k = 0; k < n; ++k) {
                const std::size_t index = ready[static_cast<std::size_t>(k)].data.u64;
                if (index == lines.size())
                    running = false;
                else
                    Read(index);
            }
        }
        ::close(epollFd);
    }
};

CameraSimulator::CameraSimulator() : CameraSimulator(Options{}) {}

CameraSimulator::CameraSimulator(Options options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
    // A count below 1 still opens one line.
    m_impl->Open(m_impl->options.ports < 1 ? 1 : m_impl->options.ports);
    m_impl->reader = std::jthread([impl = m_impl.get()](std::stop_token st) { impl->Run(st); });
}

CameraSimulator::~CameraSimulator() = default;

int CameraSimulator::PortCount() const
{
    return static_cast<int>(m_impl->lines.size());
}

const std::string& CameraSimulator::SlavePath(int port) const
{
    // A negative port turns into a huge index, so at() throws std::out_of_range for it as for one
    // that is too large.
    return m_impl->lines.at(static_cast<std::size_t>(port)).path;
}

std::vector<CamEvent> CameraSimulator::Events() const
{
    std::lock_guard hold(m_impl->mutex);
    return m_impl->events;
}

std::size_t CameraSimulator::EventCount() const
{
    std::lock_guard hold(m_impl->mutex);
    return m_impl->events.size();
}

std::vector<std::uint8_t> CameraSimulator::Received(int port) const
{
    std::lock_guard hold(m_impl->mutex);
    return m_impl->lines.at(static_cast<std::size_t>(port)).received;
}

std::size_t CameraSimulator::SkippedBytes() const
{
    std::lock_guard hold(m_impl->mutex);
    return m_impl->skipped;
}

void CameraSimulator::Clear()
{
    std::lock_guard hold(m_impl->mutex);
    m_impl->events.clear();
    for (auto& line : m_impl->lines)
        line.received.clear();
}
