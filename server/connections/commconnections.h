#pragma once
// Connections over a local COM port: to the own RS-485 hub (connection type 0, always
// 9600 baud) and to a plain RS-485 converter (type 6, at the configured speed). Each is
// its own worker (CCommThread); the registry shares one per COM port number and type.

#include "server/connections/committhread.h"
#include "server/connections/connection.h"
#include "server/connections/hubworkerconnection.h"
#include "server/connections/workerconnection.h"

inline constexpr int kHubBaudRate = 9600;

// Camera bytes passed through the hub are announced by a wrapped header, then sent as they are.
class CQV485CommConnection : public HubWorkerConnection<CCommThread> {
public:
    explicit CQV485CommConnection(int comNumber, IClock& clock = SystemClock::Instance());
};

class CRS485CommConnection : public WorkerConnection<CConnection, CCommThread> {
public:
    CRS485CommConnection(int comNumber, int baudRate, IClock& clock = SystemClock::Instance());

    // Raw bytes on the line; an answer of replyLength bytes is read 50 ms after them.
    void Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
              std::string_view deviceName) override;
};
