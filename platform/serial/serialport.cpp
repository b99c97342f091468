#include "platform/serial/serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <climits>

#include "platform/sync/event.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

enum class Ready { Device, Stop, Timeout, Error };

// Polls the device for `events` together with the stop event until the deadline
// (time_point::max() = none).
Ready WaitDevice(int fd, short events, Event* stop, SteadyClock::time_point deadline)
{
    pollfd fds[2] = {{fd, events, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
    const nfds_t count = stop ? 2 : 1;
    for (;;) {
        int timeout = -1;
        if (deadline != SteadyClock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0)
                timeout = 0;
            else
                timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        fds[0].revents = fds[1].revents = 0;
        const int rc = ::poll(fds, count, timeout);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return Ready::Error;
        }
        // The stop request wins over data: a worker asked to end must not start another exchange.
        if (stop && (fds[1].revents & POLLIN))
            return Ready::Stop;
        if (fds[0].revents & events)
            return Ready::Device;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return Ready::Error;
        if (rc == 0)
            return Ready::Timeout;
    }
}

// Waits `wait` or until the stop event (optional) is set: Stop, Timeout, or Error when the
// wait itself fails.
Ready WaitStop(Event* stop, SteadyClock::duration wait)
{
    const auto end = SteadyClock::now() + wait;
    for (;;) {
        const auto left = std::max<SteadyClock::duration>(end - SteadyClock::now(), SteadyClock::duration::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
        const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
        pollfd fd{stop ? stop->Fd() : -1, POLLIN, 0};
        const int rc = ::ppoll(&fd, 1, &timeout, nullptr);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return Ready::Error;
        }
        if (rc > 0 && (fd.revents & POLLIN) != 0)
            return Ready::Stop;
        if (rc == 0 || SteadyClock::now() >= end)
            return Ready::Timeout;
    }
}

SteadyClock::time_point DeadlineAfter(std::int64_t constant, std::int64_t perByte, std::size_t n)
{
    if (constant <= 0 && perByte <= 0)
        return SteadyClock::time_point::max();
    const std::int64_t total = constant + perByte * static_cast<std::int64_t>(n);
    return SteadyClock::now() + std::chrono::milliseconds(total);
}

}   // namespace

SerialPort::~SerialPort()
{
    Close();
}

int SerialPort::Open(const std::string& devicePath)
{
    Close();
    if (devicePath.empty())
        return ENOENT;
    // No O_CREAT: only an existing device opens. O_NOCTTY keeps the port from becoming
    // the server's controlling terminal.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (!::isatty(fd)) {
        ::close(fd);
        return ENOTTY;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return err;
    }
    ::ioctl(fd, TIOCEXCL);
    m_fd = fd;
    ReadLineTiming();
    return 0;
}

void SerialPort::Close()
{
    if (m_fd < 0)
        return;
    // Clear the exclusive mark, or the next open of this tty fails while any other
    // process still holds it open.
    ::ioctl(m_fd, TIOCNXCL);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
    m_baudRate = 0;
}

bool SerialPort::Purge(bool receive, bool transmit)
{
    if (m_fd < 0)
        return false;
    if (!receive && !transmit)
        return true;
    const int which = receive && transmit ? TCIOFLUSH : receive ? TCIFLUSH : TCOFLUSH;
    return ::tcflush(m_fd, which) == 0;
}

SerialIo SerialPort::Write(const BYTE* data, std::size_t n, Event* stop, std::int64_t limitMs, std::size_t* written)
{
    std::size_t done = 0;
    auto finish = [&](SerialIo result) {
        if (written)
            *written = done;
        return result;
    };
    if (m_fd < 0)
        return finish(SerialIo::Error);
    auto deadline = DeadlineAfter(m_timeouts.writeTotalConstant, m_timeouts.writeTotalPerByte, n);
    if (limitMs >= 0)
        deadline = std::min(deadline, SteadyClock::now() + std::chrono::milliseconds(limitMs));
    // The descriptor does not block: what the device takes goes at once, and only a full
    // output queue makes the write wait for room (with the stop event and the time-out).
    while (done < n) {
        const ssize_t rc = ::write(m_fd, data + done, n - done);
        if (rc > 0) {
            done += static_cast<std::size_t>(rc);
            continue;
        }
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 && errno != EAGAIN)
            return finish(SerialIo::Error);
        switch (WaitDevice(m_fd, POLLOUT, stop, deadline)) {
        case Ready::Stop:
            return finish(SerialIo::Stopped);
        case Ready::Timeout:
            return finish(SerialIo::Timeout);
        case Ready::Error:
            return finish(SerialIo::Error);
        case Ready::Device:
            break;
        }
    }
    return finish(SerialIo::Ok);
}

SerialIo SerialPort::Drain(Event* stop, std::int64_t limitMs)
{
    if (m_fd < 0)
        return SerialIo::Error;
    // The queued characters leave at the line's rate: wait as long as they need, then look
    // again; whatever is still queued then (the device started late) gets another round.
    // tcdrain itself cannot be interrupted by the stop event: it is called only once the
    // output queue is empty, when all it waits for is the device's last characters.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max<std::int64_t>(limitMs, 0));
    for (;;) {
        int pending = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &pending) != 0)
            return SerialIo::Error;
        if (pending <= 0)
            break;
        const auto now = SteadyClock::now();
        if (now >= deadline)
            return SerialIo::Timeout;
        const auto wait = std::min<SteadyClock::duration>(
            SerialCharactersTime(pending, m_baudRate, m_characterBits), deadline - now);
        switch (WaitStop(stop, wait)) {
        case Ready::Stop:
            return SerialIo::Stopped;
        case Ready::Error:
            return SerialIo::Error;
        case Ready::Device:
        case Ready::Timeout:
            break;
        }
    }
    while (::tcdrain(m_fd) != 0) {
        if (errno != EINTR)
            return SerialIo::Error;
    }
    return SerialIo::Ok;
}

std::chrono::nanoseconds SerialCharactersTime(int count, int baudRate, int characterBits)
{
    if (baudRate <= 0)
        return std::chrono::milliseconds(2);
    const std::int64_t bits = static_cast<std::int64_t>(std::max(count, 0)) * std::max(characterBits, 1);
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    // Whole seconds apart from the rest keeps the product in range; rounded up, so one wait
    // normally covers the whole queue.
    return std::chrono::nanoseconds(bits / baudRate * kNsPerSecond +
                                    ((bits % baudRate) * kNsPerSecond + baudRate - 1) / baudRate);
}

SerialIo SerialPort::Read(BYTE* buffer, std::size_t n, Event* stop, std::size_t* got, std::int64_t limitMs)
{
    std::size_t done = 0;
    auto finish = [&](SerialIo result) {
        if (got)
            *got = done;
        return result;
    };
    if (m_fd < 0)
        return finish(SerialIo::Error);
    auto total = DeadlineAfter(m_timeouts.readTotalConstant, m_timeouts.readTotalPerByte, n);
    if (limitMs >= 0)
        total = std::min(total, SteadyClock::now() + std::chrono::milliseconds(limitMs));
    const bool useInterval = m_timeouts.readInterval > 0;
    auto intervalEnd = SteadyClock::time_point::max();
    while (done < n) {
        const auto deadline = std::min(total, intervalEnd);
        switch (WaitDevice(m_fd, POLLIN, stop, deadline)) {
        case Ready::Stop:
            return finish(SerialIo::Stopped);
        case Ready::Timeout:
            return finish(SerialIo::Timeout);
        case Ready::Error:
            return finish(SerialIo::Error);
        case Ready::Device:
            break;
        }
        const ssize_t rc = ::read(m_fd, buffer + done, n - done);
        if (rc < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return finish(SerialIo::Error);
        }
        if (rc == 0)   // hang-up
            return finish(SerialIo::Error);
        done += static_cast<std::size_t>(rc);
        // The interval counts from the last byte that arrived.
        if (useInterval)
            intervalEnd = SteadyClock::now() + std::chrono::milliseconds(m_timeouts.readInterval);
    }
    return finish(SerialIo::Ok);
}
