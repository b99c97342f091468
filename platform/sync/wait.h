#pragma once
// Waits on any set of events and file descriptors, returning which one fired.

#include <cstdint>
#include <span>
#include <variant>

#include "platform/sync/event.h"

inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

struct WaitItem {
    // Either an event or a file descriptor with the poll() events to watch (POLLIN...).
    Event* event = nullptr;
    int fd = -1;
    short events = 0;

    static WaitItem ForEvent(Event& e) { return WaitItem{&e, -1, 0}; }
    static WaitItem ForFd(int fd, short events) { return WaitItem{nullptr, fd, events}; }
};

// Returns the index of the first item that fired (an auto-reset event is consumed),
// kWaitTimeout after timeoutMs (-1 waits forever), kWaitFailed on a poll error, on a
// descriptor that is not open, or for an empty set without a time-out.
// A descriptor also fires on POLLERR and POLLHUP, so a peer's close ends the wait.
// Lower indices win when several fire together, so put the stop event first.
// An auto-reset event taken by another waiter first does not end this wait.
int WaitAny(std::span<const WaitItem> items, std::int64_t timeoutMs);
