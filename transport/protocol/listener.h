#pragma once
// The message side's listener: accepts connections on the configured address and gives
// each it keeps its own module thread (MessageConnection::RunIncoming).
//
// The door stays open under a flood of connections: the listen queue is as long as the
// system allows (kernel.somaxconn), and each pass of the accept loop takes every connection
// the queue holds before it does anything for one of them, so a client's connection never
// waits in the queue behind a flood. Each is looked at without reading (has its first
// message come whole?) and admitted by the incoming table's rule (incomingtable.h). A
// connection that gives way is closed without a thread (also one displaced within the same
// pass). A refused one waits, without a thread, for up to kMaxWaitMs: looked at again with
// every pass (at least every 10 ms), it is admitted once its first message has come whole
// and closed when its time is up; at most kMaxWaiting wait, the oldest closed first.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/socket.h"
#include "platform/sync/event.h"
#include "transport/protocol/mhpthreads.h"
#include "transport/protocol/protocolshared.h"

inline constexpr std::int64_t kMaxWaitMs = 250;
inline constexpr std::size_t kMaxWaiting = 512;

// The longest listen queue the system grants (kernel.somaxconn, else SOMAXCONN).
int SystemListenBacklog();

class Listener : public StoppableWork, public std::enable_shared_from_this<Listener> {
public:
    explicit Listener(std::shared_ptr<ProtocolShared> shared) : m_shared(std::move(shared)) {}

    // Binds and starts the accept thread; an HRESULT of the bind's Winsock code on failure.
    HRESULT Start();
    void Stop() override;

    const std::string& Address() const { return m_address; }
    std::uint16_t Port() const { return m_port; }

private:
    struct SAccepted {
        std::shared_ptr<MessageConnection> connection;
        std::uint32_t peer = 0;
        sockaddr_in address{};
        std::int64_t acceptedMs = 0;
    };
    void AcceptLoop();
    // Gives the waiting connections, then a pass's new ones, their places and threads.
    void AdmitPass(std::vector<SAccepted>& pass);

    std::shared_ptr<ProtocolShared> m_shared;
    UniqueSocket m_socket;   // closed when the last holder (the accept thread) lets go
    Event m_stop;
    std::string m_address;
    std::uint16_t m_port = 0;
    std::deque<SAccepted> m_waiting;   // the accept thread's only
};
