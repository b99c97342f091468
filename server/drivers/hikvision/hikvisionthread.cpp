/*
 * Runs one camera's SDK traffic on a thread of its own. Callers on other threads put time-stamped
 * commands into a shared queue; EntryPoint takes the SDK and then goes back and forth between
 * LogIn, which repeats until the camera accepts, and Serve, which empties the queue through
 * Execute and comes back when a batch fails. Position answers go straight from Execute to the
 * sink. A stop request is looked for before each login and each command, so an SDK call in
 * progress is finished first.
 */
#include "server/drivers/hikvision/hikvisionthread.h"

#include <charconv>
#include <cstring>

#include "trace/trace.h"
#include "platform/host/hikvisionsdk.h"
#include "platform/sync/wait.h"
#include "server/connections/clockwait.h"
#include "server/connections/idlewait.h"
#include "server/connections/statustext.h"

namespace {

// The text after the last ':' as a port; the default when there is none or it is no port.
void SplitHikvisionAddress(const std::string& address, std::string& host, int& port)
{
    // Without a ':' rfind gives npos, and substr(0, npos) is then the whole address.
    const std::size_t colon = address.rfind(':');
    host = address.substr(0, colon);
    port = kHikvisionDefaultPort;
    if (colon == std::string::npos)
        return;
    const char* first = address.data() + colon + 1;
    const char* last = address.data() + address.size();
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // 0, 65536 and "x" are no ports and leave 8000 in place.
    if (ec == std::errc() && end != first && value > 0 && value <= 0xFFFF)
        port = value;
}

}   // namespace

CHikvisionThread::CHikvisionThread(const CCamConfig& record, IClock& clock, IHikvisionReplySink& sink)
    : m_clock(clock), m_sink(sink), m_camera(record)
{
    SplitHikvisionAddress(record.addrINet, m_host, m_port);
}

CHikvisionThread::~CHikvisionThread()
{
    // The body uses the queue, the host and the record, which are destroyed right after this, so
    // it must have ended first, however long its SDK call takes.
    Stop(kThreadWaitForever);
}

void CHikvisionThread::Push(CHikvisionCommand command)
{
    // Stamped from the same clock that LogIn hands to DropStale, so the age of a command is a
    // plain difference.
    command.queuedAtMs = m_clock.NowMs();
    m_queue.Push(std::move(command));
}

void CHikvisionThread::QueueCommand(int channel, int kind, int command, int value, int kindMask, int replyKind)
{
    CHikvisionCommand c;
    c.channel = channel;
    c.kind = kind;
    c.command = command;
    c.value = value;
    c.kindMask = kindMask;
    c.replyKind = replyKind;
    Push(std::move(c));
}

void CHikvisionThread::QueuePosition(int channel, WORD pan, WORD tilt, WORD zoom, int kindMask)
{
    CHikvisionCommand c;
    c.channel = channel;
    c.kind = kHikvisionPosition;
    c.command = static_cast<int>(kHikvisionSetPosition);
    c.pan = pan;
    c.tilt = tilt;
    c.zoom = zoom;
    c.kindMask = kindMask;
    Push(std::move(c));
}

BOOL CHikvisionThread::WaitIdle(DWORD timeoutMs)
{
    return WaitWorkerIdle(m_queue.IdleEvent(), m_stopEvent, IsRunning() != FALSE, timeoutMs);
}

void CHikvisionThread::EntryPoint()
{
    m_queue.SetStatus(StatusNotConnected());

    // The SDK is taken once and kept for the worker's life, so replacing the process's
    // SDK never pulls it away from a call in progress.
    const std::shared_ptr<IHikvisionSdk> sdk = AcquireHikvisionSdk();
    if (!sdk || !sdk->NET_DVR_Init()) {
        if (sdk)
            (void)sdk->NET_DVR_GetLastError();
        TRACE_MESSAGE("error", "Camera \"%s\": the Hikvision SDK is not available\n", m_camera.name.c_str());
        m_queue.Close(StatusUnableToOpen("Hikvision SDK"));
        return;
    }
    (void)sdk->NET_DVR_SetConnectTime(3000, 0);

    for (;;) {
        LONG userId = -1;
        if (!LogIn(*sdk, userId))
            return;
        if (!Serve(*sdk, userId)) {
            (void)sdk->NET_DVR_Logout_V30(userId);
            return;
        }
        (void)sdk->NET_DVR_GetLastError();
        (void)sdk->NET_DVR_Logout_V30(userId);
    }
}

bool CHikvisionThread::LogIn(IHikvisionSdk& sdk, LONG& userId)
{
    for (;;) {
        if (IsStopRequested())
            return false;
        // The next attempt is due a second after this one began, so the period does not
        // grow by however long the SDK took to give up.
        const std::int64_t attemptMs = m_clock.NowMs();
        HikvisionDeviceInfo info;
        userId = sdk.NET_DVR_Login_V30(m_host.c_str(), static_cast<WORD>(m_port), m_camera.iNetUser.c_str(),
                                       m_camera.iNetPass.c_str(), &info);
        if (userId >= 0)
            break;
        // An attempt begun at 5000 that fails at 5400 is repeated at 6000; one that took longer
        // than the period is repeated without a wait.
        if (WaitStopUntil(m_clock, m_stopEvent, attemptMs + kHikvisionLoginRetryMs))
            return false;
    }
    const std::size_t stale = m_queue.DropStale(m_clock.NowMs(), kHikvisionStaleMs);
    if (stale != 0)
        TRACE_MESSAGE("info", "Camera \"%s\": %zu commands older than %lld ms dropped at login\n",
                      m_camera.name.c_str(), stale, static_cast<long long>(kHikvisionStaleMs));
    return true;
}

bool CHikvisionThread::Serve(IHikvisionSdk& sdk, LONG userId)
{
    for (;;) {
        // Commands queued during the login are already here and are taken without waiting for a
        // wake-up.
        if (!m_queue.HasQueued()) {
            const WaitItem items[] = {WaitItem::ForEvent(m_stopEvent), WaitItem::ForEvent(m_queue.WakeEvent())};
            if (WaitAny(items, -1) != 1)
                return false;
        }
        bool executed = false;
        BOOL result = FALSE;
        CHikvisionCommand command;
        while (!IsStopRequested() && m_queue.TakeOldest(command)) {
            result = Execute(sdk, userId, command);
            executed = true;
        }
        if (IsStopRequested())
            return false;
        // Without this the untouched FALSE in `result` would pass for a failed batch and cost a
        // logout and a login.
        if (!executed)
            continue;
        // Set before FinishBatch, so a caller that WaitIdle releases already reads the status of
        // the batch it waited for.
        m_queue.SetStatus(result ? StatusConnected() : StatusNotConnected());
        m_queue.FinishBatch();
        if (!result)
            return true;
    }
}

BOOL CHikvisionThread::Execute(IHikvisionSdk& sdk, LONG userId, const CHikvisionCommand& c)
{
    const DWORD command = static_cast<DWORD>(c.command);
    switch (c.kind) {
    case kHikvisionMove:
        // The value carries the stop as well: 0 goes out as stop flag 1 with speed 0, 3 as stop
        // flag 0 with speed 3.
        return sdk.NET_DVR_PTZControlWithSpeed_Other(userId, c.channel, command, c.value == 0 ? 1 : 0,
                                                     static_cast<DWORD>(c.value));
    case kHikvisionPreset:
        return sdk.NET_DVR_PTZPreset_Other(userId, c.channel, command, static_cast<DWORD>(c.value));
    case kHikvisionCruise: {
        // Unpacks the three fields: 0x000C0101 is route 1, point 1, input 12.
        const auto value = static_cast<std::uint32_t>(c.value);
        return sdk.NET_DVR_PTZCruise_Other(userId, c.channel, command, static_cast<BYTE>(value & 0xFF),
                                           static_cast<BYTE>((value >> 8) & 0xFF), static_cast<WORD>(value >> 16));
    }
    case kHikvisionQuery: {
        HikvisionBlock answer{};
        DWORD returned = 0;
        const BOOL ok = sdk.NET_DVR_GetDVRConfig(userId, kHikvisionGetPosition, c.channel, answer.data(),
                                                 static_cast<DWORD>(answer.size()), &returned);
        // A short answer leaves zeros that would read as a real position.
        const BOOL complete = ok && returned >= answer.size() ? TRUE : FALSE;
        m_sink.OnSdkReply(c.replyKind, complete, answer);
        // The call's own result, not `complete`: a short answer is a failed read for the sink but
        // does not make the worker log in again.
        return ok;
    }
    case kHikvisionPosition: {
        const HikvisionBlock block = MakeHikvisionBlock(c.pan, c.tilt, c.zoom);
        (void)sdk.NET_DVR_SetDVRConfig(userId, kHikvisionSetPosition, c.channel, block.data(),
                                       static_cast<DWORD>(block.size()));
        // The SDK's result is ignored, so a position the camera refuses causes no new login.
        return TRUE;
    }
    default:
        return FALSE;
    }
}
