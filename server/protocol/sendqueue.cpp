/*
 * Writes to a non-blocking socket and keeps what the kernel would not take, so later bytes never
 * overtake earlier ones. A send tries the socket directly while the queue is empty; any remainder
 * is copied to the tail and drained from the head. Callers share one mutex, and a later flush
 * resumes inside the head entry.
 */
#include "server/protocol/sendqueue.h"

#include <cerrno>

#include "platform/net/socket.h"

namespace {

// Bytes sent, 0 when the socket would block, -1 on any other error.
ssize_t SendSome(int fd, const char* bytes, std::size_t length)
{
    for (;;) {
        const ssize_t n = SendNoSignal(fd, bytes, length, MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

}   // namespace

SendQueue::Result SendQueue::Send(int fd, const char* bytes, std::size_t length)
{
    std::lock_guard lock(m_mutex);
    std::size_t sent = 0;
    // With entries waiting, a direct write would put these bytes ahead of older ones.
    if (m_entries.empty()) {
        const ssize_t n = SendSome(fd, bytes, length);
        if (n < 0)
            return Result::Failed;
        sent = static_cast<std::size_t>(n);
        if (sent == length)
            return Result::Sent;
    }
    const std::size_t rest = length - sent;
    // Filling the limit exactly is accepted: with 65536 allowed and 65000 pending, 536 more fit
    // and 537 overflow.
    if (m_pending + rest > m_limit)
        return Result::Overflow;
    m_entries.emplace_back(bytes + sent, rest);
    m_pending += rest;
    return FlushLocked(fd) ? Result::Queued : Result::Failed;
}

bool SendQueue::Flush(int fd)
{
    std::lock_guard lock(m_mutex);
    return FlushLocked(fd);
}

bool SendQueue::FlushLocked(int fd)
{
    while (!m_entries.empty()) {
        const std::string& head = m_entries.front();
        const ssize_t n = SendSome(fd, head.data() + m_headSent, head.size() - m_headSent);
        if (n < 0)
            return false;
        // Would-block counts as success; m_headSent remembers where the next flush resumes.
        if (n == 0)
            return true;
        m_headSent += static_cast<std::size_t>(n);
        m_pending -= static_cast<std::size_t>(n);
        if (m_headSent == head.size()) {
            m_entries.pop_front();
            m_headSent = 0;
        }
    }
    return true;
}

std::size_t SendQueue::Pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

void SendQueue::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_headSent = 0;
    m_pending = 0;
}
