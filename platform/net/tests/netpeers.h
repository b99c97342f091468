#pragma once
// Loopback endpoints that misbehave at the TCP level, for the connect tests.

#include <cstdint>

#include "platform/net/socket.h"

// A port on 127.0.0.1 that refuses connections: bound but not listening, and held so no
// one else takes it while the test runs.
class RefusingPort {
public:
    RefusingPort();
    std::uint16_t Port() const { return m_port; }

private:
    UniqueSocket m_socket;
    std::uint16_t m_port = 0;
};

// A port on 127.0.0.1 whose accept queue is full: a listener with backlog 0 that already
// holds one connection it never accepts, so the kernel drops further connection requests
// and a connect waits until its time-out.
class UnansweredPort {
public:
    UnansweredPort();
    std::uint16_t Port() const { return m_port; }

private:
    UniqueSocket m_listener;
    UniqueSocket m_filler;
    std::uint16_t m_port = 0;
};
