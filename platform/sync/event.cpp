#include "platform/sync/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

Event::Event(bool manualReset, bool initialState) : m_manual(manualReset)
{
    m_fd = ::eventfd(initialState ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

Event::~Event()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Event::Set()
{
    const std::uint64_t one = 1;
    // EAGAIN means the counter is at its ceiling, which is still "set".
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::Reset()
{
    std::uint64_t count = 0;
    // One read empties the counter however many Set calls added to it.
    while (::read(m_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool Event::IsSet() const
{
    pollfd p{m_fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & POLLIN) != 0;
}

bool Event::TryConsume()
{
    if (m_manual)
        return IsSet();
    // The kernel hands the whole counter to exactly one read; every other reader of the
    // same signal gets EAGAIN, so one Set releases one waiter.
    std::uint64_t count = 0;
    for (;;) {
        if (::read(m_fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count))
            return true;
        if (errno != EINTR)
            return false;
    }
}
