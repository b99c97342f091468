#pragma once
// The connections whose workers talk to something other than a local port or an HTTP
// server: the hub through the RS-485 adapter server (type 1) and a Dallmeier camera over
// its TCP link (type 11). See qvdathread.h and dallmeierthread.h for what their workers do.

#include "server/config/camconfig.h"
#include "server/connections/connection.h"
#include "server/connections/dallmeierthread.h"
#include "server/connections/hubworkerconnection.h"
#include "server/connections/qvdathread.h"
#include "server/connections/workerconnection.h"

class CQV485QVDAConnection : public HubWorkerConnection<CQVDAThread> {
public:
    CQV485QVDAConnection(int comNumber, int address485, IClock& clock = SystemClock::Instance());
};

class CDallmeierConnection : public WorkerConnection<CConnection, CDallmeierThread> {
public:
    // `port` is the camera's TCP port; only tests pass another than 30000.
    explicit CDallmeierConnection(const CCamConfig& record, IClock& clock = SystemClock::Instance(),
                                  std::uint16_t port = kDallmeierPort);

    // The address is not used: the record names the camera's serial line.
    void Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
              std::string_view deviceName) override;
};
