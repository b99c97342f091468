/*
 * The hub connection runs at the fixed kHubBaudRate, while the converter connection takes its
 * speed from the caller.
 */
#include "server/connections/commconnections.h"

CQV485CommConnection::CQV485CommConnection(int comNumber, IClock& clock)
    : HubWorkerConnection(comNumber, kHubBaudRate, clock)
{
}

CRS485CommConnection::CRS485CommConnection(int comNumber, int baudRate, IClock& clock)
    : WorkerConnection(comNumber, baudRate, clock)
{
}

void CRS485CommConnection::Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                                int replyLength, std::string_view deviceName)
{
    // A null pointer, no bytes or a negative replyLength queues nothing, and no reply follows.
    QueueRaw(bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}
