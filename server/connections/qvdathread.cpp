/*
 * Runs a worker that sends queued camera requests through a COM port object. Queue fills m_work
 * from the callers' threads; on the worker's own thread EntryPoint opens the port, Serve takes the
 * requests out and paces them, and Execute makes the call and passes the answer on. The outcome
 * steers the loop: Stopped ends the body, while Failed leads back to a reset of the queue and a
 * new port.
 */
#include "server/connections/qvdathread.h"

#include "trace/trace.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "platform/host/qvda.h"
#include "platform/sync/wait.h"
#include "server/connections/clockwait.h"
#include "server/connections/committhread.h"
#include "server/connections/idlewait.h"
#include "server/connections/replyhandover.h"
#include "server/connections/statustext.h"

namespace {

// Frees the adapter's answer buffer on every path.
class TaskBuffer {
public:
    // CoTaskMemFree accepts null, so a call that returned no buffer needs no check.
    ~TaskBuffer() { CoTaskMemFree(m_p); }
    // Meant for one call per object: a second call through this pointer would overwrite the first
    // buffer's address and leak it.
    BYTE** Out() { return &m_p; }
    const BYTE* Get() const { return m_p; }

private:
    BYTE* m_p = nullptr;
};

}   // namespace

CQVDAThread::CQVDAThread(int comNumber, int address485, IClock& clock)
    : m_work(clock), m_comNumber(comNumber), m_address485(address485), m_clock(clock), m_lastSend(clock.NowMs())
{
    m_work.SetLabel("QVDA COM" + std::to_string(comNumber) + ":" + std::to_string(address485));
}

CQVDAThread::~CQVDAThread()
{
    // The body uses m_work and the other members, so it must have ended before they are destroyed;
    // a stop in the base destructor would come too late.
    Stop(kThreadWaitForever);
}

std::string CQVDAThread::GetStatus()
{
    return m_work.GetStatus();
}

BOOL CQVDAThread::WaitIdle(DWORD timeoutMs)
{
    return WaitWorkerIdle(m_work.IdleEvent(), m_stopEvent, IsRunning() != FALSE, timeoutMs);
}

std::vector<CCommRequest> CQVDAThread::PeekQueue()
{
    return m_work.Peek();
}

void CQVDAThread::QueueHubPacket(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                                 int replyLength, std::string_view deviceName)
{
    Queue(kCommHubPacket, bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}

void CQVDAThread::QueueWrapped(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                               int replyLength, std::string_view deviceName)
{
    Queue(kCommWrapped, bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}

void CQVDAThread::Queue(int kind, const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                        int replyLength, std::string_view deviceName)
{
    // Execute relies on there being at least one byte, since it skips the first byte of a hub
    // packet: a packet of one byte goes out with length 0.
    if (bytes == nullptr || length <= 0 || replyLength < 0)
        return;
    CCommRequest r;
    r.kind = kind;
    r.kindMask = kindMask;
    r.address = address;
    // The bytes are copied, so the caller may reuse its buffer as soon as this returns.
    r.bytes.assign(bytes, bytes + length);
    r.replyKind = replyKind;
    r.replyLength = replyLength;
    r.deviceName = std::string(deviceName);
    m_work.Push(address, std::move(r));
}

bool CQVDAThread::WaitStop(std::int64_t ms)
{
    return WaitStopOnClock(m_clock, m_stopEvent, ms);
}

void CQVDAThread::EntryPoint()
{
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        (void)m_work.Reset(StatusNotConnected(), m_address485);
        // Declared inside the loop so that the old port is released before the next one is opened,
        // and before CoUninitialize when the loop ends.
        ComPtr<IQVDAPort> port;
        if (OpenPort(&port)) {
            // A failed call opens the port anew at once.
            if (Serve(port.Get()) == Outcome::Stopped)
                break;
            continue;
        }
        // Only a failed opening pauses here; a stop during the pause ends the body without another
        // try.
        if (WaitStop(kCommRetryMs))
            break;
    }
    // CoUninitialize must balance successful joins only, S_FALSE included; after a failed
    // CoInitializeEx it would undo a join that is not this body's.
    if (SUCCEEDED(init))
        CoUninitialize();
}

bool CQVDAThread::OpenPort(IQVDAPort** port)
{
    ComPtr<IQVDAServer> server;
    HRESULT hr = CreateQvdaServer(&server);
    if (FAILED(hr)) {
        m_work.SetStatus(StatusUnableToOpen("QVDA"));
        return false;
    }
    // For COM port 3 and address 12 the name is "128-3-12".
    const std::string name = "128-" + std::to_string(m_comNumber) + "-" + std::to_string(m_address485);
    const std::u16string wideName = Utf8ToUtf16(name);
    ComPtr<IUnknown> object;
    hr = server->OpenPort(wideName.c_str(), kQvdaMode, &object);
    // A call that succeeds but returns no object counts as a refusal too, since there would be
    // nothing to query below.
    if (FAILED(hr) || !object) {
        m_work.SetStatus(
            StatusUnableToOpen("QVDA COM" + std::to_string(m_comNumber) + ":" + std::to_string(m_address485)));
        return false;
    }
    hr = object.QueryInterface(port);
    // Sets no status text of its own, so the one EntryPoint gave to Reset stays.
    if (FAILED(hr) || !*port) {
        (void)TRACE_FAILED_HR(hr);
        return false;
    }
    m_work.SetStatus(StatusConnected());
    return true;
}

CQVDAThread::Outcome CQVDAThread::Serve(IQVDAPort* port)
{
    const WaitItem items[] = {WaitItem::ForEvent(m_stopEvent), WaitItem::ForEvent(m_work.WakeEvent())};
    for (;;) {
        // Index 1 is the wake event; the stop event at index 0, or any other result of the wait,
        // ends the body.
        if (WaitAny(items, -1) != 1)
            return Outcome::Stopped;
        CCommRequest request;
        // Several requests may be waiting after one wake, so the queue is emptied before the next
        // wait.
        while (m_work.TakeOldest(request)) {
            // With a pacing of 100 ms and the last send 40 ms ago, the wait is 60 ms. A stop
            // during it gives up the request already taken, which is then never sent.
            const std::int64_t since = m_clock.NowMs() - m_lastSend;
            if (since < kCommPacingMs && WaitStop(kCommPacingMs - since))
                return Outcome::Stopped;
            // Noted before the call, so the spacing runs from start to start: a call that takes
            // longer than the pacing time adds no further pause.
            m_lastSend = m_clock.NowMs();
            if (Execute(port, request) == Outcome::Failed)
                return Outcome::Failed;
            // After a long call the next request would skip the pacing wait and its stop check, so
            // the stop is looked for here as well.
            if (m_stopEvent.IsSet())
                return Outcome::Stopped;
        }
    }
}

CQVDAThread::Outcome CQVDAThread::Execute(IQVDAPort* port, const CCommRequest& request)
{
    TaskBuffer answer;
    LONG answerLength = 0;
    BYTE status = 0;
    const auto length = static_cast<LONG>(request.bytes.size());
    HRESULT hr = E_UNEXPECTED;
    if (request.kind == kCommHubPacket) {
        // The port object knows the address: the packet goes without its first byte.
        hr = port->SendPacket(request.bytes.data() + 1, length - 1, answer.Out(), &answerLength, &status);
    } else {
        hr = port->Transfer(request.bytes.data(), length, request.replyLength, kQvdaMode, answer.Out(), &answerLength,
                            &status);
    }
    if (FAILED(hr)) {
        TRACE_MESSAGE("error", "QVDA COM%d:%d: call failed with 0x%08X\n", m_comNumber, m_address485,
                      static_cast<unsigned>(hr));
        return Outcome::Failed;
    }
    // An answer buffer that does not match its length is not handed on.
    const bool consistent = answerLength >= 0 && (answerLength == 0 || answer.Get() != nullptr);
    // An empty answer is still handed over when one was wanted. The result is ignored: a dropped
    // answer does not make the request fail.
    if (request.replyKind != 0 && consistent)
        HandOverReply(request.deviceName, request.replyKind, answer.Get(), answerLength);
    return Outcome::Done;
}
