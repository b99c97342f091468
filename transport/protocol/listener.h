#pragma once
// The message side's listener: accepts connections on the configured address and gives
// each it keeps its own module thread (MessageConnection::RunIncoming).
//
// The door stays open under a flood of connections: the listen queue is as long as the
// system allows (kernel.somaxconn), and each pass of the accept loop takes every connection
// the queue holds before it does anything for one of them, so a client's connection never
// waits in the queue behind a flood. Then each is admitted by the incoming table's rule
// (incomingtable.h): a connection that gives way or is refused is closed there, without a
// thread; one displaced within the same pass never gets one either.

#include <memory>
#include <string>

#include "platform/net/socket.h"
#include "platform/sync/event.h"
#include "transport/protocol/mhpthreads.h"
#include "transport/protocol/protocolshared.h"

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
    void AcceptLoop();

    std::shared_ptr<ProtocolShared> m_shared;
    UniqueSocket m_socket;   // closed when the last holder (the accept thread) lets go
    Event m_stop;
    std::string m_address;
    std::uint16_t m_port = 0;
};
