/*
 * Runs the camera link on one thread: EntryPoint has Connect and Login bring up a socket, then
 * leaves it to Serve until the link must be made anew. Queue fills m_work from other threads, and
 * the wake event brings Serve round to Transfer, which sends one packet and reads its answer
 * before the next request goes out. Each step reports a Link value. Stopped travels up and ends
 * the body, Broken gives up the socket, and Refused means the camera said no or a packet could not
 * be built, with the stream still in step.
 */
#include "server/connections/dallmeierthread.h"

#include <algorithm>

#include "trace/trace.h"
#include "platform/net/socket.h"
#include "platform/sync/wait.h"
#include "server/connections/clockwait.h"
#include "server/connections/idlewait.h"
#include "server/connections/replyhandover.h"
#include "server/connections/statustext.h"

namespace {

constexpr std::int64_t kRetryMs = 1000;
constexpr int kConnectTimeoutMs = 10'000;
// Each wait for the camera's bytes; a receive gives up after this many waits.
constexpr int kReceiveTimeoutMs = 3000;
constexpr int kReceiveAttempts = 5;
constexpr int kSendTimeoutMs = 3000;
// The most the worker reads past to stay in step with the camera; a longer announced
// payload means the stream is already out of step.
constexpr std::uint32_t kMaxDiscard = 64 * 1024;
// Size of the stack buffer Discard reuses: a payload of the full 64 KiB is read in 16 pieces.
constexpr std::size_t kDiscardChunk = 4096;

}   // namespace

CDallmeierThread::CDallmeierThread(const CCamConfig& record, IClock& clock, std::uint16_t port)
    : m_work(clock), m_record(record), m_clock(clock), m_port(port)
{
    m_work.SetLabel("Dallmeier camera \"" + m_record.name + "\"");
}

CDallmeierThread::~CDallmeierThread()
{
    // Stopped here, with no limit on the wait, while the members the body uses still exist; by the
    // time the base destructor runs they are gone.
    Stop(kThreadWaitForever);
}

std::string CDallmeierThread::GetStatus()
{
    return m_work.GetStatus();
}

BOOL CDallmeierThread::WaitIdle(DWORD timeoutMs)
{
    return WaitWorkerIdle(m_work.IdleEvent(), m_stopEvent, IsRunning() != FALSE, timeoutMs);
}

std::vector<CDallmeierRequest> CDallmeierThread::PeekQueue()
{
    return m_work.Peek();
}

void CDallmeierThread::Queue(const BYTE* bytes, int length, int kindMask, int replyKind, int replyLength,
                             std::string_view deviceName)
{
    // Checked before anything is copied: a rejected frame leaves the queue untouched, and the
    // caller gets no sign of it.
    if (bytes == nullptr || length <= 0 || length > 0xFFFF || replyLength < 0 || replyLength > 0xFFFF)
        return;
    CDallmeierRequest r;
    // The queue keeps its own copy, so the caller may reuse its buffer as soon as Queue returns.
    r.bytes.assign(bytes, bytes + length);
    r.kindMask = kindMask;
    r.replyKind = replyKind;
    r.replyLength = replyLength;
    r.deviceName = std::string(deviceName);
    m_work.Push(0, std::move(r));
}

bool CDallmeierThread::WaitStop(std::int64_t ms)
{
    return WaitStopOnClock(m_clock, m_stopEvent, ms);
}

void CDallmeierThread::EntryPoint()
{
    m_work.SetStatus(StatusNotConnected());
    for (;;) {
        // Declared inside the loop, so each round starts with a new socket object and the previous
        // one is destroyed before the next connect.
        UniqueSocket socket;
        Link link = Connect(socket);
        if (link == Link::Ok)
            link = Login(socket.Get());
        if (link == Link::Stopped)
            return;
        if (link != Link::Ok) {
            // Given up before the pause; otherwise it would live on through the whole second of
            // waiting.
            socket.Reset();
            if (WaitStop(kRetryMs))
                return;
            continue;
        }
        // Serve returns when the link must be made anew; that happens at once.
        if (Serve(socket.Get()) == Link::Stopped)
            return;
    }
}

CDallmeierThread::Link CDallmeierThread::Connect(UniqueSocket& socket)
{
    const auto address = ParseIPv4(m_record.addrINet);
    if (!address) {
        // The record is const, so a bad address fails on every retry; the flag keeps those retries
        // from repeating the trace each second.
        if (!m_addressTraced)
            TRACE_MESSAGE("error", "Dallmeier camera \"%s\": address \"%s\" is not a dotted IPv4 address\n",
                          m_record.name.c_str(), m_record.addrINet.c_str());
        m_addressTraced = true;
        return Link::Broken;
    }
    if (OpenTcpSocket(AF_INET, socket) != ERROR_SUCCESS)
        return Link::Broken;
    const sockaddr_in target = MakeIPv4Address(*address, m_port);
    const DWORD error = ConnectWithStop(socket.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target,
                                        kConnectTimeoutMs, &m_stopEvent);
    // A stop is told apart from a failed connect so that the body ends without entering the retry
    // pause.
    if (error == ERROR_OPERATION_ABORTED)
        return Link::Stopped;
    if (error != ERROR_SUCCESS)
        return Link::Broken;
    // The transfers need a blocking socket with a receive timeout; one that does not take both
    // settings is not used.
    if (!SetNonBlocking(socket.Get(), false) || !SetReceiveTimeout(socket.Get(), kReceiveTimeoutMs))
        return Link::Broken;
    return Link::Ok;
}

CDallmeierThread::Link CDallmeierThread::Login(int fd)
{
    // When no packet can be built, nothing has been sent; Refused then leads to the same pause and
    // retry as a camera that says no.
    const auto packet = BuildDallmeierLogin(m_record.iNetUser, m_record.iNetPass);
    if (!packet) {
        TRACE_MESSAGE("error", "Dallmeier camera \"%s\": the credentials are too long for a login\n",
                      m_record.name.c_str());
        return Link::Refused;
    }
    if (const Link sent = SendPacket(fd, *packet); sent != Link::Ok)
        return sent;
    bool accepted = false;
    // No request stands behind a login, so a payload in its answer is read and dropped; only the
    // accepted flag counts.
    if (const Link read = ReadAnswer(fd, nullptr, accepted); read != Link::Ok)
        return read;
    return accepted ? Link::Ok : Link::Refused;
}

CDallmeierThread::Link CDallmeierThread::Serve(int fd)
{
    // The order matters: the loop takes index 1, the wake event, as work and any other result as a
    // stop.
    const WaitItem items[] = {WaitItem::ForEvent(m_stopEvent), WaitItem::ForEvent(m_work.WakeEvent())};
    // Requests that waited through a reconnection have no signal of their own left.
    bool pending = m_work.HasQueued();
    for (;;) {
        if (!pending && WaitAny(items, -1) != 1)
            return Link::Stopped;
        // Only the first pass may skip the wait; if this stayed set, an empty queue would make the
        // loop spin.
        pending = false;
        bool ran = false;
        bool ok = false;
        CDallmeierRequest request;
        while (m_work.TakeOldest(request)) {
            ran = true;
            const Link link = Transfer(fd, request);
            if (link == Link::Stopped)
                return link;
            // Overwritten by each transfer, so the last one decides: refused then accepted keeps
            // the link, accepted then refused gives it up once the queue is empty.
            ok = link == Link::Ok;
            if (link == Link::Broken) {
                // The loop is left without another TakeOldest, so the request in hand is finished
                // here. It is not queued again.
                m_work.FinishRequest();
                break;
            }
            // Looked at between requests, so a long queue does not hold up a stop.
            if (m_stopEvent.IsSet())
                return Link::Stopped;
        }
        // A signal whose request an earlier pass already sent finds the queue empty:
        // nothing was tried, so the link stays as it is.
        if (!ran)
            continue;
        m_work.SetStatus(ok ? StatusConnected() : StatusNotConnected());
        if (!ok)
            return Link::Broken;
    }
}

CDallmeierThread::Link CDallmeierThread::Transfer(int fd, const CDallmeierRequest& request)
{
    // A frame that cannot be packed puts nothing on the wire, so the requests behind it can still
    // go out over the same link.
    const auto packet = BuildDallmeierTransfer(request.bytes, m_record.comm, request.replyLength);
    if (!packet)
        return Link::Refused;
    if (const Link sent = SendPacket(fd, *packet); sent != Link::Ok)
        return sent;
    bool accepted = false;
    if (const Link read = ReadAnswer(fd, &request, accepted); read != Link::Ok)
        return read;
    return accepted ? Link::Ok : Link::Refused;
}

CDallmeierThread::Link CDallmeierThread::SendPacket(int fd, const std::vector<BYTE>& packet)
{
    // A view of the packet's own bytes, with the length given, so zero bytes inside the packet do
    // not cut it short.
    const std::string_view data(reinterpret_cast<const char*>(packet.data()), packet.size());
    const DWORD error = SendAll(fd, data, kSendTimeoutMs, &m_stopEvent);
    if (error == ERROR_OPERATION_ABORTED)
        return Link::Stopped;
    return error == ERROR_SUCCESS ? Link::Ok : Link::Broken;
}

CDallmeierThread::Link CDallmeierThread::ReceiveExact(int fd, BYTE* buffer, std::size_t n)
{
    std::size_t got = 0;
    // One pass may bring only part of the bytes: with 26 wanted, pieces of 10 and 16 finish in two
    // passes.
    for (int attempt = 0; attempt < kReceiveAttempts && got < n; ++attempt) {
        std::size_t received = 0;
        const DWORD error = ReceiveSome(fd, buffer + got, n - got, kReceiveTimeoutMs, &m_stopEvent, received);
        if (error == ERROR_OPERATION_ABORTED)
            return Link::Stopped;
        // An error or a pass that brings nothing ends the receive at once; the further attempts
        // serve only to join up pieces.
        if (error != ERROR_SUCCESS || received == 0)
            return Link::Broken;
        got += received;
    }
    // With n = 0 the loop is never entered and the result is Ok without touching the socket.
    return got == n ? Link::Ok : Link::Broken;
}

CDallmeierThread::Link CDallmeierThread::Discard(int fd, std::uint32_t n)
{
    BYTE scratch[kDiscardChunk];
    while (n > 0) {
        // 10,000 bytes go as 4096, 4096 and 1808. The chunk is never larger than n, so the
        // subtraction below cannot wrap.
        const std::size_t chunk = std::min<std::size_t>(n, sizeof scratch);
        if (const Link read = ReceiveExact(fd, scratch, chunk); read != Link::Ok)
            return read;
        n -= static_cast<std::uint32_t>(chunk);
    }
    return Link::Ok;
}

// Reads one answer: its header and whatever payload it announces. For a transfer that
// wants camera bytes, an accepted 26-byte payload whose count matches is handed over.
CDallmeierThread::Link CDallmeierThread::ReadAnswer(int fd, const CDallmeierRequest* request, bool& accepted)
{
    BYTE header[kDallmeierHeaderSize];
    if (const Link read = ReceiveExact(fd, header, sizeof header); read != Link::Ok)
        return read;
    const DallmeierAnswerHeader parsed = ParseDallmeierHeader(header);
    // Set before the payload is read, so it means something to the callers only when Ok is
    // returned.
    accepted = parsed.accepted;
    if (parsed.payloadLength > kMaxDiscard) {
        TRACE_MESSAGE("error", "Dallmeier camera \"%s\": answer announces %u payload bytes\n", m_record.name.c_str(),
                      static_cast<unsigned>(parsed.payloadLength));
        return Link::Broken;
    }
    const bool wantsAnswer = request != nullptr && request->replyLength != 0;
    // Drains whatever is not a usable reply, an empty payload included. The accepted flag stands,
    // so a transfer with an odd payload still succeeds, just without a reply.
    if (!(accepted && wantsAnswer && parsed.payloadLength == kDallmeierAnswerPayload))
        return Discard(fd, parsed.payloadLength);

    // Byte 0 must equal the wanted length and the reply starts at byte 4. A request for 7 bytes
    // needs a 7 in byte 0 and is handed bytes 4 to 10.
    BYTE payload[kDallmeierAnswerPayload];
    if (const Link read = ReceiveExact(fd, payload, sizeof payload); read != Link::Ok)
        return read;
    // Only as many bytes as the payload holds can be handed over.
    if (payload[0] == request->replyLength && request->replyLength <= kDallmeierMaxAnswer)
        HandOverReply(request->deviceName, request->replyKind, payload + 4, request->replyLength);
    // Also reached when the count does not match: nothing is handed over, but the answer was read
    // whole and the stream is in step.
    return Link::Ok;
}
