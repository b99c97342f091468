#pragma once
// CProcessSocket: one accepted qvn2 client connection and its worker. The worker runs as
// one long-running item of the listener's thread pool; it receives into the session's
// buffer, acts on each complete frame (qvn2session.h) and sends the replies through a
// bounded send queue, until the peer closes, an error occurs, the client overflows its
// send queue, it completes no frame for the idle time-out or the listener stops it.
//
// Threads: Run on the pool worker; SendText also from threads that deliver position
// reports (CSocketThread::SendPosition, under the listener's lock); SignalStop from the
// listener. The listener owns the object and destroys it only after Run has returned.

#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

#include "platform/net/socket.h"
#include "platform/sync/event.h"
#include "server/protocol/qvn2session.h"
#include "server/protocol/sendqueue.h"

class CDeviceList;
class IClock;

class CProcessSocket final : private IQvn2ReplySink {
public:
    // The worker's wait for the socket; on each time-out it flushes the send queue.
    static constexpr int kFlushIntervalMs = 1000;
    // The longest a client's reading pauses for a line past its bound of kept requests
    // (linebacklog.h) before it reads on; the next frame that queues past it pauses again.
    static constexpr std::int64_t kMaxLinePauseMs = 30000;

    // `socket` is a connected, non-blocking TCP socket; peerAddress dotted IPv4 text and
    // peerPort in host byte order. `devices`, `identity` and `clock` must outlive the
    // object. A client that completes no frame for idleTimeoutMs on `clock` (0: never) is
    // disconnected; the worker looks at least once per kFlushIntervalMs. Throws
    // std::system_error when its events cannot be made (descriptors exhausted).
    CProcessSocket(UniqueSocket socket, std::string peerAddress, int peerPort, CDeviceList& devices,
                   const ServerIdentity& identity, IClock& clock, std::int64_t idleTimeoutMs,
                   std::size_t sendLimit = SendQueue::kDefaultLimit);
    ~CProcessSocket();
    CProcessSocket(const CProcessSocket&) = delete;
    CProcessSocket& operator=(const CProcessSocket&) = delete;

    // The worker: serves the connection until it ends, then shuts the socket down (the
    // destructor closes it). A stop request on `token` ends it as SignalStop does.
    void Run(std::stop_token token);
    // Asks the worker to end; it closes the connection within one wait.
    void SignalStop() { m_stopEvent.Set(); }

    // One receive into the session's buffer, then ParseMessages. False when the peer
    // closed, on a receive error, or when 511 bytes wait without a frame end. When a frame
    // queued past a line's bound of kept requests, it returns only once the line has room
    // (or after kMaxLinePauseMs), flushing replies meanwhile: the client's reading pauses.
    bool Receive();
    // Acts on every complete frame received so far.
    void ParseMessages() { m_session.ParseMessages(); }
    // Sends or queues the bytes. False when the connection failed or its unsent data would
    // pass the limit; either way the worker then closes the connection.
    bool SendText(const char* bytes, std::size_t length) override;
    // The `a` reply for a refused frame naming `cameraName`.
    bool SendDenied(std::string_view cameraName) { return m_session.SendDenied(cameraName); }

    // True once the worker has ended because the client completed no frame in time.
    bool ClosedIdle() const { return m_closedIdle.load(); }

    const std::string& PeerAddress() const { return m_session.PeerAddress(); }
    int PeerPort() const { return m_session.PeerPort(); }

private:
    // Sends what waits; false on a send error.
    bool Flush();
    // Marks the connection as failed and wakes the worker to close it.
    void Fail();
    // True (and traced) when the idle time-out has passed since the last complete frame.
    bool IdleTooLong();
    // Waits for the rooms the frames just handled noted; false when the connection must end.
    bool WaitForLines();

    UniqueSocket m_socket;
    Event m_stopEvent{true, false};
    Event m_wakeEvent{false, false};   // set when bytes were queued, so the worker waits for room
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_closedIdle{false};
    IClock& m_clock;
    const std::int64_t m_idleTimeoutMs;
    std::int64_t m_lastFrameMs;            // worker only: clock ms of the last complete frame
    std::uint64_t m_framesSeen = 0;        // worker only
    SendQueue m_queue;
    Qvn2Session m_session;
};
