#pragma once
// CQVDAThread: the worker of a hub connection through the RS-485 adapter server
// (platform/host/qvda.h, an outside COM component). It opens the hub port
// "128-<COM port>-<RS-485 address>" through the server, then passes each queued hub
// packet (slot 7, without its address byte) or camera frame (slot 8) to the port, at
// least 100 ms apart, and hands the camera's answer to the reply thread when the driver
// wants one.
//
// Failures: a server that cannot be created ("Unable to open QVDA"), a port it refuses
// ("Unable to open QVDA COM<n>:<addr>") or a port object without the port interface
// ("Not connected") is tried again every 5 s. A failed call drops the request and every
// request queued but the stops, which go out first, and the port is opened anew at once.
// A waiting recording dropped so is traced. Drivers are not told.
//
// Threads: the Queue* operations, GetStatus and PeekQueue may be called from any thread;
// they hold the worker's lock only to copy. The body alone uses the adapter server, in
// the free-threaded COM apartment it joins. The retry pause and the pacing run on the
// injected clock and end at once on the stop event.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/connections/commrequest.h"
#include "server/connections/workqueue.h"
#include "server/shared/thread.h"

struct IQVDAPort;

class CQVDAThread : public CThread {
public:
    CQVDAThread(int comNumber, int address485, IClock& clock = SystemClock::Instance());
    ~CQVDAThread() override;

    std::string GetStatus();
    std::vector<CCommRequest> PeekQueue();
    // Waiting requests the count bound dropped (kindmask.h) since the start: preset stores
    // apart.
    std::size_t GetOverflowDropped() { return m_work.OverflowDropped(); }
    std::size_t GetStoresDropped() { return m_work.StoresDropped(); }
    // Where the camera's commands stand on the line (linequeue.h).
    LineMoveState MoveStateOf(int address) { return m_work.MoveState(address); }
    int GetComNumber() const { return m_comNumber; }
    int GetAddress485() const { return m_address485; }

    // Queue a hub packet (kind 0) or camera bytes (kind 1) under the replacement rule,
    // comparing the RS-485 address too. Requests without bytes or with a negative answer
    // length are not queued.
    void QueueHubPacket(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
                        std::string_view deviceName);
    void QueueWrapped(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
                      std::string_view deviceName);

    // TRUE as soon as nothing is queued and no request is in progress; FALSE when
    // timeoutMs (real time; kWaitForever = no limit) passes first, on a stop request, or
    // when requests are left but the body is not running (idlewait.h).
    BOOL WaitIdle(DWORD timeoutMs);

protected:
    void EntryPoint() override;

private:
    enum class Outcome { Done, Failed, Stopped };

    void Queue(int kind, const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
               std::string_view deviceName);
    // The adapter's port, or none (the status text tells why).
    bool OpenPort(IQVDAPort** port);
    Outcome Serve(IQVDAPort* port);
    Outcome Execute(IQVDAPort* port, const CCommRequest& request);
    bool WaitStop(std::int64_t ms);

    WorkQueue<CCommRequest> m_work;
    const int m_comNumber;
    const int m_address485;
    IClock& m_clock;
    std::int64_t m_lastSend;            // body only; clock milliseconds
};
