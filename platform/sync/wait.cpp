#include "platform/sync/wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// What poll() may wait this round: the rest of the time-out, capped to what an int holds.
int PollTimeout(bool forever, SteadyClock::time_point deadline)
{
    if (forever)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}   // namespace

int WaitAny(std::span<const WaitItem> items, std::int64_t timeoutMs)
{
    const bool forever = timeoutMs < 0;
    // A wait on nothing without a deadline could never end.
    if (items.empty() && forever)
        return kWaitFailed;

    const auto deadline = forever ? SteadyClock::time_point::max()
                                  : SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<pollfd> fds(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const WaitItem& item = items[i];
        fds[i] = item.event ? pollfd{item.event->Fd(), POLLIN, 0} : pollfd{item.fd, item.events, 0};
    }

    for (;;) {
        const int rc = ::poll(fds.data(), fds.size(), PollTimeout(forever, deadline));
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return kWaitFailed;
        }
        if (rc > 0) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                const short revents = fds[i].revents;
                if (revents == 0)
                    continue;
                if (revents & POLLNVAL)
                    return kWaitFailed;
                Event* event = items[i].event;
                // Another waiter may have taken an auto-reset signal between poll() and
                // here; then this item did not fire for us and the wait goes on.
                if (event && !event->TryConsume())
                    continue;
                return static_cast<int>(i);
            }
        }
        if (!forever && SteadyClock::now() >= deadline)
            return kWaitTimeout;
        for (auto& p : fds)
            p.revents = 0;
    }
}

// An event's own wait is a wait on a set of one, so it shares the auto-reset hand-off above.
bool Event::Wait(std::int64_t timeoutMs)
{
    const WaitItem item = WaitItem::ForEvent(*this);
    return WaitAny(std::span<const WaitItem>(&item, 1), timeoutMs) == 0;
}
