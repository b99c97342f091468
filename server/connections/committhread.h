#pragma once
// CCommThread: the worker of a connection over a local COM port, to the own RS-485 hub
// (hub packets and camera bytes wrapped in hub packets) or to a plain RS-485 converter
// (raw bytes). It owns the port: it opens COM<n> exclusively, retries every 5 s while
// the port cannot be opened, sends one queued request at a time at least 100 ms apart,
// and on any failed exchange closes the port, drops the queue and opens it anew.
//
// A camera's short answer (some bytes, then the read interval's silence; on a hub line
// followed by the hub's good acknowledgement) is no failed exchange: the bytes that came
// are handed over with their own length, so the driver counts its error, and the port
// stays open with the queue as it is. A camera's silence is handed over as an answer of no
// bytes and the line goes on too. A silent camera costs the line one time-out, not one
// per query: its other waiting queries are answered "no answer" at once and it is asked
// nothing until its back-off has passed (linequeue.h). The port is opened anew after a
// failed write, a bad hub acknowledgement, or three exchanges in a row without an answer
// from every address with a request since it opened, sent or waiting (on a line with one
// camera: three unanswered exchanges). Each camera's requests wait in a queue of their own
// and the cameras are served in turn (linequeue.h). When the port is opened anew, waiting
// stops are kept and go out first; everything else waiting is dropped, a recording whole
// and traced.
//
// Threads: the Queue* operations, GetStatus, GetStats, PeekQueue and WaitIdle may be called from
// any thread; they hold the worker's lock only to copy. The body alone touches the port.
// Every wait of the body (the retry pause, the pacing, each read and write) also wakes on
// the stop event, so Stop never waits for a serial time-out.
//
// A request crosses from the queuing thread to the body in one hand-off: Queue wakes the
// body only when it sleeps, after leaving the lock, and a body woken for a request makes
// no system call before the write but the purge of the port (the wake-up is consumed, the
// idle state published and the stop looked at where a wait does it anyway, or after the
// exchange).
//
// Time: the retry pause and the pacing run on the injected clock; the port's own read
// and write time-outs are real time.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/serial/serialport.h"
#include "platform/sync/event.h"
#include "platform/sync/lock.h"
#include "server/connections/commrequest.h"
#include "server/connections/linequeue.h"
#include "server/connections/queueoverflow.h"
#include "server/shared/thread.h"

// How the worker has fared since it started; failures that the drivers are not told of.
struct CommStats {
    int opens = 0;               // successful opens of the port
    int openFailures = 0;        // failed open attempts (each followed by the 5 s pause)
    int failedExchanges = 0;     // exchanges that closed the port
    int droppedRequests = 0;     // requests discarded unsent: queued ones at each (re)connect
                                 // (stops apart) and the request whose exchange failed
    int recordingsDropped = 0;   // recording requests among them, dropped whole and traced
    int stopsKept = 0;           // stops kept over a (re)connect, sent first
    int overflowDropped = 0;     // a camera's waiting requests dropped by its count bound,
                                 // preset stores apart (kindmask.h)
    int storesDropped = 0;       // a camera's oldest preset stores dropped by that bound
    int storesReplaced = 0;      // waiting preset stores deleted by an identical newer one
    int shortAnswers = 0;        // answers that ended early; handed over as they came
    int unanswered = 0;          // exchanges whose answer never came; handed over with no bytes
    int answeredSilent = 0;      // queries of a silent camera answered "no answer" unsent
    std::string lastFailure;     // what the last failed exchange ran into
};

inline constexpr std::int64_t kCommRetryMs = 5000;
inline constexpr std::int64_t kCommPacingMs = 100;
// A hub that keeps talking cannot hold the worker in the search for an acknowledgement:
// at most this many bytes are skipped before its start bytes.
inline constexpr int kMaxAckSkip = 64;
// Exchanges in a row without an answer, from every camera with a request on the line
// since the port opened, after which the line is taken to be gone and the port is opened
// anew.
inline constexpr int kSilentExchangesToReopen = 3;

class CCommThread : public CThread {
public:
    // baudRate outside 1..4000000 is refused by the body: it reports the rate in the
    // status text and never opens the port; nothing is queued meanwhile.
    CCommThread(int comNumber, int baudRate, IClock& clock = SystemClock::Instance());
    ~CCommThread() override;

    std::string GetStatus();
    CommStats GetStats();
    // A copy of the waiting requests, oldest first.
    std::vector<CCommRequest> PeekQueue();

    int GetComNumber() const { return m_comNumber; }
    // A camera that uses this port, for the operator's lines (serverlines.h): each camera
    // is named once when the port cannot be opened and once when it opens after failing,
    // not at every retry. A camera added while the port fails is named at once.
    void AddCameraName(const std::string& name);
    int GetBaudRate() const { return m_baudRate; }

    // Queue a request of kind 0, 1 or 2 (commrequest.h) in the queue of its RS-485 address,
    // under the rules of kindmask.h. A request the line cannot carry
    // (no bytes; a wrapped request of more than 255 bytes or answer bytes, which the hub
    // header cannot announce) is not queued.
    void QueueHubPacket(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
                        std::string_view deviceName);
    void QueueWrapped(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
                      std::string_view deviceName);
    void QueueRaw(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
                  std::string_view deviceName);

    // TRUE as soon as nothing is queued and no request is in progress; FALSE when
    // timeoutMs (real time; kWaitForever = no limit) passes first, on a stop request, or
    // when requests are left but the body is not running (idlewait.h).
    BOOL WaitIdle(DWORD timeoutMs);

    // Where the commands of the camera at `address` stand on the line (linequeue.h).
    LineMoveState MoveStateOf(int address);

    // Tests only: smaller bounds, set before anything is queued.
    void SetQueueCapForTesting(std::size_t cap, std::size_t keptCap = kKeptBytesCap)
    {
        ScopedLock hold(m_lock);
        m_cap = cap;
        m_line.SetBounds(cap, keptCap);
    }

protected:
    void EntryPoint() override;

private:
    // Silent: the camera asked gave no answer; the line goes on.
    enum class Outcome { Done, Failed, Stopped, Silent };

    void Queue(int kind, const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
               std::string_view deviceName);
    void SetStatus(std::string text);
    void DropQueue();
    // Answers "no answer" to queries that are not sent (outside m_lock).
    void AnswerSilent(const std::vector<CCommRequest>& queries);
    void SetUpPort();
    Outcome Serve();
    Outcome Execute(const CCommRequest& request);
    Outcome SendHubPacket(const BYTE* payload, std::size_t length);
    // Reads an acknowledgement, taking `pending` (bytes already read) before the line's.
    Outcome ReadAck(std::span<const BYTE> pending = {});
    // Whether `bytes` end in a good acknowledgement (status 0).
    static bool IsGoodAck(std::span<const BYTE> bytes);
    void ShortAnswer(const CCommRequest& request, const BYTE* bytes, std::size_t n);
    Outcome Silence(const CCommRequest& request);
    Outcome ReadBytes(BYTE* buffer, std::size_t n, std::int64_t limitMs = -1, const char* late = "no answer in time");
    Outcome WritePort(const BYTE* bytes, std::size_t n);
    Outcome Fail(std::string what);
    // Sleeps until a request is queued (true) or the stop event is set (false).
    bool WaitForWork();
    // Called with m_lock held.
    void SetIdle(bool idle);

    RecursiveLock m_lock;
    std::string m_status;          // guarded by m_lock
    SerialPort m_port;             // body only
    // Set by Queue when it finds the body asleep (m_sleeping), at most once per sleep.
    Event m_wakeEvent{false, false};
    bool m_sleeping = false;       // guarded by m_lock: the body found the queue empty
    // Idle: nothing is queued and no request is in progress. A request is in progress from
    // its taking until its exchange ends or fails; one abandoned on a stop stays so.
    bool m_idle = true;            // guarded by m_lock
    // Manual-reset; follows m_idle while m_idleWaiters > 0 (WaitIdle), untouched otherwise.
    Event m_idleEvent{true, true};
    int m_idleWaiters = 0;         // guarded by m_lock
    bool m_inProgress = false;     // guarded by m_lock
    const int m_comNumber;
    const int m_baudRate;
    LineQueue<CCommRequest> m_line;     // guarded by m_lock
    std::int64_t m_lastSend;       // body only; clock milliseconds
    IClock& m_clock;
    CommStats m_stats;             // guarded by m_lock
    QueueOverflow m_overflow;      // guarded by m_lock
    std::size_t m_cap = kTargetQueueCap;
    std::string m_failure;         // body only: reason of the exchange being failed
    // Body only, since the port opened: the run of exchanges in a row whose answer never
    // came, and the addresses they went to.
    int m_silentRun = 0;
    std::set<int> m_silentAddresses;
    // Every address a request was queued for since the port was last (re)opened, sent or
    // still waiting; guarded by m_lock.
    std::set<int> m_lineAddresses;
    std::vector<std::string> m_cameraNames;   // guarded by m_lock
    std::string m_openFailure;     // guarded by m_lock: why the last open failed; empty once it opened
};
