#pragma once
// State a protocol object shares with its connections and its listener: the settings, the
// running listener's address, and the sinks the host registered. Connections keep it alive
// after the protocol object is gone, so a late question about the listener gets an answer.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/com/comptr.h"
#include "transport/protocol/incomingtable.h"
#include "transport/protocol/mhpinterfaces.h"
#include "transport/protocol/mhpsettings.h"

struct ProtocolShared {
    explicit ProtocolShared(ProtocolSettings s) : settings(std::move(s)), incoming(settings.maxConnections) {}

    const ProtocolSettings settings;

    std::mutex lock;                           // guards the four fields below
    std::string listenAddress;                 // as bound, "0.0.0.0" for every interface
    std::uint16_t listenPort = 0;              // 0 while no listener runs
    ComPtr<IConnectionSink> sink;
    ComPtr<IStreamConnectionSink> streamSink;

    IncomingTable incoming;                    // accepted connections being served
};

// Socket options every message connection gets: no delay for small messages, and TCP
// keepalive with a user time-out, so a peer that vanished (power, cable) turns into a
// failed read and a null delivery within about a minute.
void ConfigureMessageSocket(int fd);
