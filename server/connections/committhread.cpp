#include "server/connections/committhread.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/serial/comports.h"
#include "server/connections/clockwait.h"
#include "server/connections/hubframe.h"
#include "server/connections/idlewait.h"
#include "server/connections/replyhandover.h"
#include "server/connections/statustext.h"
#include "server/shared/serverlines.h"

namespace {

// Read time-outs of the port set-up: 100 ms between bytes; a read of n bytes may take
// 700 ms + n × (500000 / baud) ms. Writes: 50 ms + n × (50000 / baud) ms, and never more
// than 1000 ms.
constexpr std::int64_t kReadIntervalMs = 100;
constexpr std::int64_t kReadTotalConstantMs = 700;
constexpr std::int64_t kWriteTotalConstantMs = 50;
constexpr std::int64_t kWriteLimitMs = 1000;
// The converter needs a moment to turn the line around before the camera answers.
constexpr std::int64_t kRawReplyDelayMs = 50;
// An acknowledgement is a frame with one status byte: 55 AA 01 00 status CRC CRC.
constexpr std::size_t kAckFrameLength = 7;

// The start of an operator's line about one camera of the port.
std::string CameraLine(const std::string& name)
{
    return "camera \"" + LineText(name) + "\": ";
}

}   // namespace

CCommThread::CCommThread(int comNumber, int baudRate, IClock& clock)
    : m_comNumber(comNumber), m_baudRate(baudRate), m_lastSend(clock.NowMs()), m_clock(clock)
{
}

CCommThread::~CCommThread()
{
    Stop(kThreadWaitForever);
    m_port.Close();
}

std::string CCommThread::GetStatus()
{
    ScopedLock hold(m_lock);
    return m_status;
}

CommStats CCommThread::GetStats()
{
    ScopedLock hold(m_lock);
    return m_stats;
}

std::vector<CCommRequest> CCommThread::PeekQueue()
{
    ScopedLock hold(m_lock);
    return m_line.Snapshot();
}

LineMoveState CCommThread::MoveStateOf(int address)
{
    ScopedLock hold(m_lock);
    return m_line.MoveState(address);
}

void CCommThread::QueueHubPacket(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                                 int replyLength, std::string_view deviceName)
{
    Queue(kCommHubPacket, bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}

void CCommThread::QueueWrapped(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                               int replyLength, std::string_view deviceName)
{
    Queue(kCommWrapped, bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}

void CCommThread::QueueRaw(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
                           std::string_view deviceName)
{
    Queue(kCommRaw, bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}

void CCommThread::Queue(int kind, const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                        int replyLength, std::string_view deviceName)
{
    if (bytes == nullptr || length <= 0 || replyLength < 0)
        return;
    // The wrapped header announces both counts in one byte each; a longer request would
    // leave the hub and the worker out of step on the line.
    if (kind == kCommWrapped && (length > 255 || replyLength > 255))
        return;
    if (!SerialPort::IsValidBaudRate(m_baudRate))
        return;
    CCommRequest request;
    request.kind = kind;
    request.kindMask = kindMask;
    request.address = address;
    request.bytes.assign(bytes, bytes + length);
    request.replyKind = replyKind;
    request.replyLength = replyLength;
    request.deviceName = std::string(deviceName);

    bool burst = false;
    bool over = false;
    bool wake = false;
    {
        ScopedLock hold(m_lock);
        const PushCounts counts = m_line.Push(address, std::move(request), over);
        m_stats.overflowDropped += static_cast<int>(counts.overflow);
        m_stats.storesDropped += static_cast<int>(counts.storesDropped);
        m_stats.storesReplaced += static_cast<int>(counts.storesReplaced);
        burst = m_overflow.Count(counts);
        m_lineAddresses.insert(address);
        SetIdle(false);
        // A busy worker takes the next request when its exchange ends; only a sleeping one
        // needs the wake-up, and only once.
        wake = std::exchange(m_sleeping, false);
    }
    // Outside the lock: the woken worker's first step is to take it.
    if (wake)
        m_wakeEvent.Set();
    if (over)
        NoteLineBacklog(m_line.Room());
    if (burst)
        TraceQueueOverflow(ComPortName(m_comNumber).c_str(), m_cap);
}

void CCommThread::SetIdle(bool idle)
{
    if (m_idle == idle)
        return;
    m_idle = idle;
    // The event follows the state only while someone waits on it (WaitIdle); otherwise the
    // frame path would pay a system call for every request.
    if (m_idleWaiters > 0) {
        if (idle)
            m_idleEvent.Set();
        else
            m_idleEvent.Reset();
    }
}

void CCommThread::SetStatus(std::string text)
{
    ScopedLock hold(m_lock);
    m_status = std::move(text);
}

void CCommThread::DropQueue()
{
    ReopenDrop drop;
    {
        ScopedLock hold(m_lock);
        drop = m_line.DropForReopen();
        m_stats.droppedRequests += static_cast<int>(drop.dropped);
        m_stats.stopsKept += static_cast<int>(drop.stopsKept);
        for (const ReopenDrop::Recording& r : drop.recordings)
            m_stats.recordingsDropped += static_cast<int>(r.requests);
        // The kept stops' cameras still have a request on the line.
        m_lineAddresses.clear();
        for (const CCommRequest& r : m_line.Snapshot())
            m_lineAddresses.insert(r.address);
        m_overflow.Drained();
        if (!m_inProgress && m_line.Empty())
            SetIdle(true);
    }
    for (const ReopenDrop::Recording& r : drop.recordings)
        TraceRecordingDropped(ComPortName(m_comNumber).c_str(), r.target, r.requests);
}

void CCommThread::AnswerSilent(const std::vector<CCommRequest>& queries)
{
    if (queries.empty())
        return;
    {
        ScopedLock hold(m_lock);
        m_stats.answeredSilent += static_cast<int>(queries.size());
    }
    for (const CCommRequest& q : queries)
        HandOverReply(q.deviceName, q.replyKind, nullptr, 0);
}

BOOL CCommThread::WaitIdle(DWORD timeoutMs)
{
    {
        ScopedLock hold(m_lock);
        if (m_idle)
            return TRUE;
        // The first waiter brings the event in line with the state; from then on every
        // change of the state is written to it until the last waiter leaves.
        if (m_idleWaiters++ == 0)
            m_idleEvent.Reset();
    }
    const BOOL idle = WaitWorkerIdle(m_idleEvent, m_stopEvent, IsRunning() != FALSE, timeoutMs);
    ScopedLock hold(m_lock);
    --m_idleWaiters;
    return idle;
}

void CCommThread::AddCameraName(const std::string& name)
{
    ScopedLock hold(m_lock);
    m_cameraNames.push_back(name);
    // A speed the port does not take keeps the line shut for good: every camera on it is
    // named, with the first record on the port, whose speed the line runs at.
    if (!SerialPort::IsValidBaudRate(m_baudRate)) {
        const std::string& first = m_cameraNames.front();
        ServerLine("error", CameraLine(name) + ComPortName(m_comNumber) + " is never opened: commSpeed " +
                                std::to_string(m_baudRate) + (m_cameraNames.size() == 1 ? " of this camera" :
                                " of camera \"" + LineText(first) + "\", the first on the port,") +
                                " is outside " + std::to_string(kMinBaudRate) + ".." + std::to_string(kMaxBaudRate) +
                                "; its frames are dropped");
        return;
    }
    if (!m_openFailure.empty())
        ServerLine("error", CameraLine(name) + m_openFailure + "; retried every 5 s");
}

void CCommThread::EntryPoint()
{
    const std::string portName = ComPortName(m_comNumber);
    if (!SerialPort::IsValidBaudRate(m_baudRate)) {
        // The time-outs are computed from the rate; a rate of 0 or less cannot be set up,
        // so the port is never opened.
        DropQueue();
        SetStatus(StatusBadBaudRate(portName, m_baudRate));
        m_stopEvent.Wait(-1);
        return;
    }
    // Requests that came while the port was closed after a failure are stale and dropped
    // before each new try; those that came before the first try (a client is served as soon
    // as the listener runs, and this thread may start later) go out once the port is open.
    for (bool firstTry = true;; firstTry = false) {
        if (!firstTry)
            DropQueue();
        SetStatus(StatusNotConnected());
        const std::string device = ComPortDevicePath(m_comNumber);
        if (const int error = m_port.Open(device); error != 0) {
            // The retry is due 5 s after the failure, taken before the failure is published:
            // whoever sees it and moves the clock on (a test) is never ahead of the wait.
            const std::int64_t retryDue = m_clock.NowMs() + kCommRetryMs;
            {
                ScopedLock hold(m_lock);
                ++m_stats.openFailures;
                m_status = StatusUnableToOpen(portName);
                const bool first = m_openFailure.empty();
                m_openFailure = portName + " (" + device + ") cannot be opened: " + std::strerror(error);
                if (first)
                    for (const std::string& name : m_cameraNames)
                        ServerLine("error", CameraLine(name) + m_openFailure + "; retried every 5 s");
            }
            if (WaitStopUntil(m_clock, m_stopEvent, retryDue))
                return;
            continue;
        }
        {
            ScopedLock hold(m_lock);
            ++m_stats.opens;
            m_status = StatusConnected();
            if (!m_openFailure.empty())
                for (const std::string& name : m_cameraNames)
                    ServerLine("info", CameraLine(name) + portName + " (" + device + ") is open");
            m_openFailure.clear();
        }
        SetUpPort();
        if (Serve() == Outcome::Stopped)
            return;   // the port stays open until the destructor
        m_port.Close();
    }
}

void CCommThread::SetUpPort()
{
    // Like the system's COM ports, the result is not checked: a device that refuses a
    // setting (a pseudo-terminal has no modem lines) still carries bytes.
    m_port.Purge(true, true);
    m_port.SetLine(m_baudRate);
    SerialTimeouts timeouts;
    timeouts.readInterval = kReadIntervalMs;
    timeouts.readTotalConstant = kReadTotalConstantMs;
    timeouts.readTotalPerByte = 500000 / m_baudRate;
    timeouts.writeTotalConstant = kWriteTotalConstantMs;
    timeouts.writeTotalPerByte = 50000 / m_baudRate;
    m_port.SetTimeouts(timeouts);
    m_port.SetRts(true);
    m_port.SetDtr(true);
}

CCommThread::Outcome CCommThread::Serve()
{
    m_silentRun = 0;
    m_silentAddresses.clear();
    // Whether the stop event was looked at since the last exchange: a wake-up and a pacing
    // wait both watch it, so only a request taken straight after another needs its own look.
    bool stopSeen = false;
    // The wake-up that ended the last sleep is consumed after the exchange it started, so
    // the frame reaches the line one system call sooner. Until then no other Queue sets the
    // event (the body is not marked asleep), so consuming it later loses nothing.
    bool wakeLeft = false;
    std::vector<CCommRequest> silent;
    for (;;) {
        CCommRequest request;
        int target = 0;
        bool empty = false;
        {
            ScopedLock hold(m_lock);
            if (!m_line.TakeNext(m_clock.NowMs(), request, target, silent)) {
                m_inProgress = false;
                m_overflow.Drained();
                SetIdle(true);
                // With a wake-up left the event would end the sleep at once: it is consumed
                // first and the queue looked at again.
                m_sleeping = !wakeLeft;
                empty = true;
            } else {
                m_inProgress = true;
                m_sleeping = false;
            }
        }
        AnswerSilent(std::exchange(silent, {}));
        if (empty) {
            if (wakeLeft) {
                m_wakeEvent.Reset();
                wakeLeft = false;
                continue;
            }
            if (!WaitForWork())
                return Outcome::Stopped;
            stopSeen = true;
            wakeLeft = true;
            continue;
        }

        const std::int64_t due = m_lastSend + kCommPacingMs;
        if (m_clock.NowMs() < due) {
            if (WaitStopUntil(m_clock, m_stopEvent, due))
                return Outcome::Stopped;
        } else if (!stopSeen && m_stopEvent.IsSet()) {
            return Outcome::Stopped;
        }
        stopSeen = false;
        m_lastSend = m_clock.NowMs();
        {
            ScopedLock hold(m_lock);
            m_line.OnLine(m_lastSend);
        }

        m_failure.clear();
        const Outcome outcome = Execute(request);
        if (outcome == Outcome::Stopped)
            return outcome;
        // An answer of any length ends a run of silence and the camera's back-off; a request
        // that wants none leaves them.
        if (outcome == Outcome::Done && request.IsQuery()) {
            m_silentRun = 0;
            m_silentAddresses.clear();
            ScopedLock hold(m_lock);
            m_line.OnAnswered(target);
        }
        if (outcome == Outcome::Silent) {
            // The camera's other queries would time out as well.
            ScopedLock hold(m_lock);
            silent = m_line.OnUnanswered(target, m_clock.NowMs());
        }
        AnswerSilent(std::exchange(silent, {}));
        if (outcome == Outcome::Failed) {
            // The request and everything queued behind it are dropped when the port
            // is opened anew; the drivers are not told, so count it here.
            ScopedLock hold(m_lock);
            m_inProgress = false;
            m_sleeping = false;
            ++m_stats.failedExchanges;
            ++m_stats.droppedRequests;
            m_stats.lastFailure = m_failure;
            return outcome;
        }
        if (wakeLeft) {
            m_wakeEvent.Reset();
            wakeLeft = false;
        }
    }
}

bool CCommThread::WaitForWork()
{
    // The stop event first: it wins when both are set.
    pollfd fds[2] = {{m_stopEvent.Fd(), POLLIN, 0}, {m_wakeEvent.Fd(), POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[0].revents != 0)
            return false;
        if ((fds[1].revents & POLLIN) != 0)
            return true;
        if (fds[1].revents != 0)
            return false;
    }
}

CCommThread::Outcome CCommThread::Fail(std::string what)
{
    if (m_failure.empty())
        m_failure = std::move(what);
    return Outcome::Failed;
}

CCommThread::Outcome CCommThread::WritePort(const BYTE* bytes, std::size_t n)
{
    // Stale input would be taken for the answer to this request.
    m_port.Purge(true, true);
    switch (m_port.Write(bytes, n, &m_stopEvent, kWriteLimitMs)) {
    case SerialIo::Ok:
        break;
    case SerialIo::Stopped:
        return Outcome::Stopped;
    case SerialIo::Timeout:
        return Fail("write timed out");
    case SerialIo::Error:
        return Fail("write failed");
    }
    // The bytes must be on the wire before the next request's purge, which would cut the
    // tail of a long frame at a low rate. The drain has the write's own time-out.
    const SerialTimeouts& t = m_port.GetTimeouts();
    const std::int64_t drainMs =
        std::min<std::int64_t>(kWriteLimitMs, t.writeTotalConstant + t.writeTotalPerByte * static_cast<std::int64_t>(n));
    switch (m_port.Drain(&m_stopEvent, drainMs)) {
    case SerialIo::Ok:
        return Outcome::Done;
    case SerialIo::Stopped:
        return Outcome::Stopped;
    case SerialIo::Timeout:
        return Fail("write did not drain in time");
    case SerialIo::Error:
        break;
    }
    return Fail("drain failed");
}

CCommThread::Outcome CCommThread::ReadBytes(BYTE* buffer, std::size_t n, std::int64_t limitMs, const char* late)
{
    switch (m_port.Read(buffer, n, &m_stopEvent, nullptr, limitMs)) {
    case SerialIo::Ok:
        return Outcome::Done;
    case SerialIo::Stopped:
        return Outcome::Stopped;
    case SerialIo::Timeout:
        return Fail(late);
    case SerialIo::Error:
        break;
    }
    return Fail("read failed");
}

CCommThread::Outcome CCommThread::SendHubPacket(const BYTE* payload, std::size_t length)
{
    const std::vector<BYTE> frame = FrameHubPayload(std::span<const BYTE>(payload, length));
    if (const Outcome o = WritePort(frame.data(), frame.size()); o != Outcome::Done)
        return o;
    return ReadAck();
}

CCommThread::Outcome CCommThread::ReadAck(std::span<const BYTE> pending)
{
    // The whole acknowledgement must arrive within the time-out of one read of its seven
    // bytes, however much else the hub sends first.
    using SteadyClock = std::chrono::steady_clock;
    const SerialTimeouts& t = m_port.GetTimeouts();
    const auto deadline = SteadyClock::now() +
                          std::chrono::milliseconds(t.readTotalConstant + t.readTotalPerByte * kAckFrameLength);
    auto left = [&] {
        return std::max<std::int64_t>(
            0, std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count());
    };
    constexpr const char* kLate = "no acknowledgement in time";
    // Bytes already read (after a camera's answer) come first, then the line's.
    auto take = [&](BYTE* out, std::size_t n) {
        const std::size_t first = std::min(n, pending.size());
        std::copy_n(pending.begin(), first, out);
        pending = pending.subspan(first);
        return first == n ? Outcome::Done : ReadBytes(out + first, n - first, left(), kLate);
    };

    // Search for 55 AA: another 0x55 keeps the search in step, any other byte restarts it.
    BYTE b = 0;
    bool haveFirst = false;   // the previous byte was 0x55
    for (int read = 0;; ++read) {
        if (read >= kMaxAckSkip + 2)
            return Fail("no acknowledgement among the hub's bytes");
        if (const Outcome o = take(&b, 1); o != Outcome::Done)
            return o;
        if (haveFirst && b == kHubReplyStart[1])
            break;
        haveFirst = b == kHubReplyStart[0];
    }
    BYTE lengthBytes[2];
    if (const Outcome o = take(lengthBytes, 2); o != Outcome::Done)
        return o;
    const unsigned length = lengthBytes[0] | (unsigned(lengthBytes[1]) << 8);
    if (length >= 2)
        return Fail("acknowledgement of " + std::to_string(length) + " bytes");
    BYTE rest[3];   // payload (0 or 1 byte), CRC high, CRC low
    if (const Outcome o = take(rest, length + 2); o != Outcome::Done)
        return o;
    const WORD crc = static_cast<WORD>((rest[length] << 8) | rest[length + 1]);
    if (crc != HubCrc16(std::span<const BYTE>(rest, length)))
        return Fail("acknowledgement CRC mismatch");
    if (length != 1)
        return Fail("empty acknowledgement");
    if (rest[0] != 0)
        return Fail("hub status " + std::to_string(rest[0]));
    return Outcome::Done;
}

bool CCommThread::IsGoodAck(std::span<const BYTE> bytes)
{
    if (bytes.size() < kAckFrameLength)
        return false;
    const BYTE* a = bytes.data() + bytes.size() - kAckFrameLength;
    const WORD crc = static_cast<WORD>((a[5] << 8) | a[6]);
    return a[0] == kHubReplyStart[0] && a[1] == kHubReplyStart[1] && a[2] == 1 && a[3] == 0 && a[4] == 0 &&
           crc == HubCrc16(std::span<const BYTE>(a + 4, 1));
}

void CCommThread::ShortAnswer(const CCommRequest& request, const BYTE* bytes, std::size_t n)
{
    {
        ScopedLock hold(m_lock);
        ++m_stats.shortAnswers;
    }
    HandOverReply(request.deviceName, request.replyKind, bytes, static_cast<int>(n));
}

CCommThread::Outcome CCommThread::Silence(const CCommRequest& request)
{
    // The camera asked is silent; the driver counts it as an answer of no bytes and the
    // line goes on. Only when every camera with a request on the line since the port opened
    // (sent or waiting) has stayed silent, three exchanges in a row, is the line itself taken
    // to be gone.
    ++m_silentRun;
    m_silentAddresses.insert(request.address);
    bool everyAddress = false;
    {
        ScopedLock hold(m_lock);
        ++m_stats.unanswered;
        everyAddress = std::includes(m_silentAddresses.begin(), m_silentAddresses.end(), m_lineAddresses.begin(),
                                     m_lineAddresses.end());
    }
    HandOverReply(request.deviceName, request.replyKind, nullptr, 0);
    if (m_silentRun >= kSilentExchangesToReopen && everyAddress)
        return Fail("no answer from any camera on the line in " + std::to_string(m_silentRun) + " exchanges");
    return Outcome::Silent;
}

CCommThread::Outcome CCommThread::Execute(const CCommRequest& request)
{
    const auto n = request.bytes.size();
    switch (request.kind) {
    case kCommHubPacket:
        return SendHubPacket(request.bytes.data(), n);

    case kCommWrapped: {
        const auto header = BuildWrappedHeader(request.length(), request.replyLength);
        if (const Outcome o = SendHubPacket(header.data(), header.size()); o != Outcome::Done)
            return o;
        if (const Outcome o = WritePort(request.bytes.data(), n); o != Outcome::Done)
            return o;
        if (request.replyLength == 0)
            return ReadAck();
        // The camera's answer and the hub's acknowledgement after it, as far as they come.
        const auto r = static_cast<std::size_t>(request.replyLength);
        std::vector<BYTE> answer(r + kAckFrameLength);
        std::size_t got = 0;
        switch (m_port.Read(answer.data(), answer.size(), &m_stopEvent, &got)) {
        case SerialIo::Ok:
            break;
        case SerialIo::Stopped:
            return Outcome::Stopped;
        case SerialIo::Timeout:
            if (got == 0)
                return Silence(request);
            // A camera that answered short, then the hub's good acknowledgement: the hub and
            // the line are fine; the driver judges what came, as on a converter line.
            if (got < r + kAckFrameLength && IsGoodAck(std::span<const BYTE>(answer.data(), got))) {
                ShortAnswer(request, answer.data(), got - kAckFrameLength);
                return Outcome::Done;
            }
            if (got < r)
                return Fail("short answer without acknowledgement");
            break;   // the whole answer; the acknowledgement is late
        case SerialIo::Error:
            return Fail("read failed");
        }
        if (const Outcome o = ReadAck(std::span<const BYTE>(answer.data() + r, got - r)); o != Outcome::Done)
            return o;
        HandOverReply(request.deviceName, request.replyKind, answer.data(), request.replyLength);
        return Outcome::Done;
    }

    case kCommRaw: {
        if (const Outcome o = WritePort(request.bytes.data(), n); o != Outcome::Done)
            return o;
        if (request.replyLength == 0)
            return Outcome::Done;
        if (m_stopEvent.Wait(kRawReplyDelayMs))
            return Outcome::Stopped;
        std::vector<BYTE> answer(static_cast<std::size_t>(request.replyLength));
        std::size_t got = 0;
        switch (m_port.Read(answer.data(), answer.size(), &m_stopEvent, &got)) {
        case SerialIo::Ok:
            break;
        case SerialIo::Stopped:
            return Outcome::Stopped;
        case SerialIo::Timeout:
            if (got == 0)
                return Silence(request);
            // A short answer, known once the line has been quiet for the read interval:
            // the camera is there and the line is fine. The driver judges what came (its
            // wrong-length path counts the error); the port stays open and the requests
            // waiting behind this one go out in turn.
            ShortAnswer(request, answer.data(), got);
            return Outcome::Done;
        case SerialIo::Error:
            return Fail("read failed");
        }
        HandOverReply(request.deviceName, request.replyKind, answer.data(), request.replyLength);
        return Outcome::Done;
    }
    }
    return Fail("unknown request kind " + std::to_string(request.kind));
}
