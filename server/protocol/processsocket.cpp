#include "server/protocol/processsocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "trace/trace.h"
#include "platform/base/clock.h"
#include "server/connections/linebacklog.h"

CProcessSocket::CProcessSocket(UniqueSocket socket, std::string peerAddress, int peerPort, CDeviceList& devices,
                               const ServerIdentity& identity, IClock& clock, std::int64_t idleTimeoutMs,
                               std::size_t sendLimit)
    : m_socket(std::move(socket)),
      m_clock(clock),
      m_idleTimeoutMs(idleTimeoutMs),
      m_lastFrameMs(clock.NowMs()),
      m_queue(sendLimit),
      m_session(devices, identity, *this, std::move(peerAddress), peerPort)
{
}

CProcessSocket::~CProcessSocket() = default;

void CProcessSocket::Run(std::stop_token token)
{
    const std::stop_callback onStop(token, [this] { m_stopEvent.Set(); });

    while (!m_failed.load()) {
        pollfd fds[3] = {};
        fds[0] = {m_stopEvent.Fd(), POLLIN, 0};
        fds[1] = {m_wakeEvent.Fd(), POLLIN, 0};
        // Room to write matters only while bytes wait; asking for it always would wake
        // the worker at once on every pass.
        const short socketEvents = static_cast<short>(POLLIN | (m_queue.Pending() > 0 ? POLLOUT : 0));
        fds[2] = {m_socket.Get(), socketEvents, 0};

        const int ready = ::poll(fds, 3, kFlushIntervalMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            if (!Flush() || IdleTooLong())
                break;
            continue;
        }
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents != 0)
            (void)m_wakeEvent.TryConsume();
        // A close or an error shows as readable: the receive then reads the rest of the
        // data, or the end, or the error.
        if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Receive())
            break;
        if ((fds[2].revents & POLLNVAL) != 0)
            break;
        if (!Flush() || IdleTooLong())
            break;
    }

    // The descriptor itself is closed by the destructor, under the listener's lock: a
    // position report on another thread may still hold its number, which must not be
    // reused by a new connection meanwhile. After the shutdown such a send simply fails.
    ::shutdown(m_socket.Get(), SHUT_RDWR);
    m_queue.Clear();
}

bool CProcessSocket::Receive()
{
    const std::span<char> space = m_session.FreeSpace();
    ssize_t n = 0;
    do {
        n = ::recv(m_socket.Get(), space.data(), space.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0)
        return false;
    m_session.Commit(static_cast<std::size_t>(n));
    m_session.ParseMessages();
    if (!WaitForLines())
        return false;
    if (m_session.FramesCompleted() != m_framesSeen) {
        m_framesSeen = m_session.FramesCompleted();
        m_lastFrameMs = m_clock.NowMs();
    }
    if (m_session.Full()) {
        TRACE_MESSAGE("warning", "qvn2 client %s:%d: %zu bytes without a frame end; disconnected\n",
                      PeerAddress().c_str(), PeerPort(), m_session.Pending());
        return false;
    }
    return !m_failed.load();
}

bool CProcessSocket::WaitForLines()
{
    const LineBacklog rooms = TakeLineBacklog();
    if (rooms.empty())
        return true;
    using SteadyClock = std::chrono::steady_clock;
    const auto until = SteadyClock::now() + std::chrono::milliseconds(kMaxLinePauseMs);
    while (!WaitForRoom(rooms, m_stopEvent, kFlushIntervalMs)) {
        if (m_stopEvent.IsSet() || m_failed.load() || !Flush())
            return false;
        if (SteadyClock::now() >= until) {
            TRACE_MESSAGE("warning", "qvn2 client %s:%d: a camera's line has had no room for %lld ms; reading on\n",
                          PeerAddress().c_str(), PeerPort(), static_cast<long long>(kMaxLinePauseMs));
            break;
        }
    }
    return true;
}

bool CProcessSocket::SendText(const char* bytes, std::size_t length)
{
    if (m_failed.load())
        return false;
    switch (m_queue.Send(m_socket.Get(), bytes, length)) {
    case SendQueue::Result::Sent:
        return true;
    case SendQueue::Result::Queued:
        // A report sent from another thread must not wait for the worker's next time-out.
        m_wakeEvent.Set();
        return true;
    case SendQueue::Result::Overflow:
        TRACE_MESSAGE("warning", "qvn2 client %s:%d reads nothing: %zu bytes unsent; disconnected\n",
                      PeerAddress().c_str(), PeerPort(), m_queue.Pending());
        break;
    case SendQueue::Result::Failed:
        break;
    }
    Fail();
    return false;
}

bool CProcessSocket::Flush()
{
    if (m_queue.Flush(m_socket.Get()))
        return true;
    Fail();
    return false;
}

bool CProcessSocket::IdleTooLong()
{
    if (m_idleTimeoutMs <= 0 || m_clock.NowMs() - m_lastFrameMs < m_idleTimeoutMs)
        return false;
    TRACE_MESSAGE("warning", "qvn2 client %s:%d completed no frame for %lld s; disconnected\n", PeerAddress().c_str(),
                  PeerPort(), static_cast<long long>(m_idleTimeoutMs / 1000));
    m_closedIdle.store(true);
    return true;
}

void CProcessSocket::Fail()
{
    m_failed.store(true);
    m_stopEvent.Set();
}
