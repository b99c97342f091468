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
    while (done < n) {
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
        const ssize_t rc = ::write(m_fd, data + done, n - done);
        if (rc < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return finish(SerialIo::Error);
        }
        done += static_cast<std::size_t>(rc);
    }
    return finish(SerialIo::Ok);
}

SerialIo SerialPort::Drain(Event* stop, std::int64_t limitMs)
{
    if (m_fd < 0)
        return SerialIo::Error;
    // tcdrain itself cannot be interrupted by the stop event: it is called only once the
    // output queue is empty, when all it waits for is the last character on the wire.
    constexpr std::int64_t kSliceMs = 2;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max<std::int64_t>(limitMs, 0));
    for (;;) {
        int pending = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &pending) != 0)
            return SerialIo::Error;
        if (pending <= 0)
            break;
        if (stop != nullptr && stop->IsSet())
            return SerialIo::Stopped;
        if (SteadyClock::now() >= deadline)
            return SerialIo::Timeout;
        if (stop == nullptr)
            ::usleep(static_cast<useconds_t>(kSliceMs * 1000));
        else if (stop->Wait(kSliceMs))
            return SerialIo::Stopped;
    }
    while (::tcdrain(m_fd) != 0) {
        if (errno != EINTR)
            return SerialIo::Error;
    }
    return SerialIo::Ok;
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
