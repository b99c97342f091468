#pragma once
// The message side's listener: accepts connections on the configured address and gives
// each its own module thread (MessageConnection::RunIncoming). At the configured number of
// connections served at once, a new one takes the place of the oldest connection the host
// has not bound (incomingtable.h); when all are bound it is accepted, closed at once and
// traced, so a flood cannot exhaust threads or descriptors.

#include <memory>
#include <string>

#include "platform/net/socket.h"
#include "platform/sync/event.h"
#include "transport/protocol/mhpthreads.h"
#include "transport/protocol/protocolshared.h"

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
