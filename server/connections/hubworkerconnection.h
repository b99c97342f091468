#pragma once
// HubWorkerConnection: a connection to the own RS-485 hub whose worker (`Worker`, with
// QueueWrapped and QueueHubPacket) reaches the hub over a local COM port or through the
// adapter server. Camera bytes go as a wrapped request; a hub command is framed here
// (hubframe.h) and queued as a hub packet, or dropped when it cannot be framed.

#include <string_view>

#include "platform/base/wintypes.h"
#include "server/connections/connection.h"
#include "server/connections/hubframe.h"
#include "server/connections/workerconnection.h"

template <class Worker>
class HubWorkerConnection : public WorkerConnection<CQV485Connection, Worker> {
public:
    using WorkerConnection<CQV485Connection, Worker>::WorkerConnection;

    void Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
              std::string_view deviceName) override
    {
        this->QueueWrapped(bytes, length, kindMask, address, replyKind, replyLength, deviceName);
    }

    void SendHubCommand(int address, int protocol, const BYTE* bytes, int length, int kindMask, int replyKind,
                        int replyLength, std::string_view deviceName) override
    {
        const auto packet = BuildHubPacket(address, protocol, bytes, length);
        if (!packet)
            return;
        this->QueueHubPacket(packet->data(), static_cast<int>(packet->size()), kindMask, address, replyKind,
                             replyLength, deviceName);
    }
};
