#pragma once
// Events on eventfd. A manual-reset event stays set until Reset; an auto-reset event is
// consumed by the one wait that sees it. Fd() is pollable (readable while set).

#include <cstdint>

class Event {
public:
    explicit Event(bool manualReset = true, bool initialState = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;   // does not consume an auto-reset event
    // Waits up to timeoutMs (-1 = forever); true when signalled (and consumed when auto-reset).
    bool Wait(std::int64_t timeoutMs = -1);
    // Consumes the signal of an auto-reset event after poll() reported Fd() readable;
    // false when another waiter took it first.
    bool TryConsume();
    bool IsManualReset() const { return m_manual; }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_manual;
};
