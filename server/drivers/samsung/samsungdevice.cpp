/*
 * Turns camera operations into 9-byte frames queued on the connection, and turns the dome's
 * answers back into client reports and finished moves. Movement calls edit the shared command and
 * speed fields and then send them whole, while presets, menus, scans and patterns go out as
 * function frames that leave those fields alone. A position request, a centring and an absolute
 * move with unknown zoom each leave a mark in the object and queue a query, and OnReply later
 * completes whatever is marked. OnTick repeats queries for waiting clients and runs the periodic
 * reset. The zoom units must be set before a position frame is built, because that frame carries
 * them.
 */
#include "server/drivers/samsung/samsungdevice.h"

#include <algorithm>
#include <cmath>

#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/devices/meantvalue.h"
#include "server/drivers/samsung/samsungrequests.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace {

// Function codes (data byte 1 of class 0x03).
constexpr BYTE kFnSetPreset = 0x50;
constexpr BYTE kFnGotoPreset = 0x19;
constexpr BYTE kFnMenu = 0x17;
constexpr BYTE kFnMenuEnter = 0x18;
constexpr BYTE kFnAutoPan = 0x1A;
constexpr BYTE kFnScan = 0x13;
constexpr BYTE kFnPattern = 0x1B;
constexpr BYTE kFnReset = 0x1E;

// The dome's zoom factor range of absolute moves; the curve's nodes end at 8.
constexpr double kSamsungMinZoom = 1.0;
constexpr double kSamsungMaxZoom = 22.0;

// Picture width and height in radians at zoom factor 1, as the centring geometry takes them.
constexpr double kSamsungFieldX = 0.5;
constexpr double kSamsungFieldY = 0.375;

// A unit value truncated toward zero, held inside int so that no conversion overflows; the
// fields take their low bits from it.
int SamsungTruncUnits(double value)
{
    // Tested before the clamp, since a NaN passes through std::clamp unchanged and converting it
    // to int is undefined. An infinity also gives 0 here, not the nearer bound.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(value), -1.0e9, 1.0e9));
}

// Guards the numbers that are later cast to BYTE: without it 256 would reach the dome as 0 and -1
// as 255.
bool SamsungFitsByte(int n)
{
    return n >= 0 && n <= 0xFF;
}

}   // namespace

CSamsungDevice::CSamsungDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
    // Both timers start at construction, so the first periodic reset comes a full period after the
    // driver is created and not on its first tick.
    const std::int64_t now = Services().NowMs();
    m_lastReset = now;
    m_lastQuery = now;
}

CSamsungDevice::~CSamsungDevice() = default;

std::string CSamsungDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

// The one place where frames leave the driver. Without a connection the frame is dropped, but the
// callers have already updated their state, so the bits, speeds and counters change just the same.
// Only a query passes the reply kind and the answer length; other frames pass 0 for both.
void CSamsungDevice::SendFrame(BYTE commandClass, BYTE d1, BYTE d2, BYTE d3, BYTE d4, int kindMask, bool query)
{
    if (m_connection == nullptr)
        return;
    const SamsungFrame frame = BuildSamsungFrame(m_config.addr485, commandClass, d1, d2, d3, d4);
    m_connection->Send(frame.data(), static_cast<int>(frame.size()), kindMask, m_config.addr485,
                       query ? kSamsungReplyKind : 0, query ? kSamsungAnswerLength : 0, m_config.name);
}

// Sends the fields as they stand, so callers change them first. With tilt up running (0x04), a pan
// to the right sends 0x06 as command 2 along with both speeds.
void CSamsungDevice::SendState(int kindMask)
{
    SendFrame(kSamsungClassMove, m_command1, m_command2, m_panSpeed, m_tiltSpeed, kindMask);
}

void CSamsungDevice::SendFunction(BYTE code, BYTE arg1, BYTE arg2, int kindMask)
{
    SendFrame(kSamsungClassFunction, code, arg1, arg2, 0xFF, kindMask);
}

// Queries for a centring or an absolute move are uncounted: they neither bring the waiting clients
// nearer to being dropped nor delay the next repeat. A counted query is counted even when there is
// no connection, so requests on such a record still run out.
void CSamsungDevice::SendQuery(bool counted)
{
    if (counted) {
        ++m_pendingQueries;
        m_lastQuery = Services().NowMs();
    }
    SendFrame(kSamsungClassQuery, 0xFF, 0xFF, 0xFF, 0xFF, kKindSamsungQuery, true);
}

// Takes the zoom from m_zoomUnits, so callers make sure it is known first: they set it from a
// factor or an answer, or have checked that it is not -1.
void CSamsungDevice::SendPosition(double pan, double tilt)
{
    // The tilt field holds 0..90 degrees; beyond them its low bits would name another
    // tilt (-1 degree becoming 89.8), so the tilt is bounded rather than wrapped.
    const double t = std::clamp(tilt, 0.0, 90.0);
    const auto bytes = SamsungPositionBytes(SamsungTruncUnits(SnapWhole(pan * kSamsungPanUnits / 360.0)),
                                            SamsungTruncUnits(SnapWhole(t * kSamsungTiltUnits / 90.0)), m_zoomUnits);
    SendFrame(kSamsungClassPosition, bytes[0], bytes[1], bytes[2], bytes[3], kKindSamsungPosition);
}

// The comparison is strict: an answer exactly 5000 ms after the wait began still counts.
bool CSamsungDevice::Lapsed(std::int64_t since) const
{
    return Services().NowMs() - since > kSamsungPendingLifetimeMs;
}

// --- Movement ----------------------------------------------------------------------------

void CSamsungDevice::PanRight(int speed)
{
    ScopedLock lock(DeviceLock());
    // Sets one direction and clears its opposite in the same step, so a frame never asks for both;
    // the tilt bits stay. Left with up (0x05) becomes right with up (0x06).
    m_command2 = static_cast<BYTE>((m_command2 | kSamsungRight) & ~kSamsungLeft);
    m_panSpeed = ScaleSamsungSpeed(speed);
    SendState(kKindPan);
}

void CSamsungDevice::PanLeft(int speed)
{
    ScopedLock lock(DeviceLock());
    m_command2 = static_cast<BYTE>((m_command2 | kSamsungLeft) & ~kSamsungRight);
    m_panSpeed = ScaleSamsungSpeed(speed);
    SendState(kKindPan);
}

void CSamsungDevice::StopPan()
{
    ScopedLock lock(DeviceLock());
    // Clears both pan directions, whichever was running, and keeps tilt: 0x06 becomes 0x04, so the
    // frame that stops the pan also carries on the tilt.
    m_command2 = static_cast<BYTE>(m_command2 & ~(kSamsungLeft | kSamsungRight));
    m_panSpeed = 0;
    SendState(kKindPan | kKindStop);
}

void CSamsungDevice::TiltUp(int speed)
{
    ScopedLock lock(DeviceLock());
    // Same exchange on the tilt pair: right with down (0x0A) becomes right with up (0x06).
    m_command2 = static_cast<BYTE>((m_command2 | kSamsungUp) & ~kSamsungDown);
    m_tiltSpeed = ScaleSamsungSpeed(speed);
    SendState(kKindTilt);
}

void CSamsungDevice::TiltDown(int speed)
{
    ScopedLock lock(DeviceLock());
    m_command2 = static_cast<BYTE>((m_command2 | kSamsungDown) & ~kSamsungUp);
    m_tiltSpeed = ScaleSamsungSpeed(speed);
    SendState(kKindTilt);
}

void CSamsungDevice::StopTilt()
{
    ScopedLock lock(DeviceLock());
    m_command2 = static_cast<BYTE>(m_command2 & ~(kSamsungUp | kSamsungDown));
    m_tiltSpeed = 0;
    SendState(kKindTilt | kKindStop);
}

void CSamsungDevice::ZoomIn(int)
{
    ScopedLock lock(DeviceLock());
    m_command1 = static_cast<BYTE>((m_command1 | kSamsungZoomTele) & ~kSamsungZoomWide);
    // The lens now travels until it is stopped, so stored units would be stale. The next absolute
    // move that keeps the zoom will have to query.
    m_zoomUnits = -1;
    SendState(kKindZoom);
}

void CSamsungDevice::ZoomOut(int)
{
    ScopedLock lock(DeviceLock());
    m_command1 = static_cast<BYTE>((m_command1 | kSamsungZoomWide) & ~kSamsungZoomTele);
    m_zoomUnits = -1;
    SendState(kKindZoom);
}

void CSamsungDevice::StopZoom()
{
    ScopedLock lock(DeviceLock());
    m_command1 = static_cast<BYTE>(m_command1 & ~(kSamsungZoomTele | kSamsungZoomWide));
    // Forgotten again on the stop, because an answer that completed a waiting move during the
    // travel may have stored units the lens has since left.
    m_zoomUnits = -1;
    SendState(kKindZoom | kKindStop);
}

void CSamsungDevice::FocusFar(int)
{
    ScopedLock lock(DeviceLock());
    // Focus and iris share command 1 with zoom, so only their own pair is touched. The zoom units
    // are kept, as neither changes the zoom.
    m_command1 = static_cast<BYTE>((m_command1 | kSamsungFocusFar) & ~kSamsungFocusNear);
    SendState(kKindSamsungFocus);
}

void CSamsungDevice::FocusNear(int)
{
    ScopedLock lock(DeviceLock());
    m_command1 = static_cast<BYTE>((m_command1 | kSamsungFocusNear) & ~kSamsungFocusFar);
    SendState(kKindSamsungFocus);
}

void CSamsungDevice::StopFocus()
{
    ScopedLock lock(DeviceLock());
    m_command1 = static_cast<BYTE>(m_command1 & ~(kSamsungFocusFar | kSamsungFocusNear));
    SendState(kKindSamsungFocusStop | kKindStop);
}

void CSamsungDevice::IrisOpen(int)
{
    ScopedLock lock(DeviceLock());
    m_command1 = static_cast<BYTE>((m_command1 | kSamsungIrisOpen) & ~kSamsungIrisClose);
    SendState(kKindSamsungIris);
}

void CSamsungDevice::IrisClose(int)
{
    ScopedLock lock(DeviceLock());
    // With tele running and the iris opening (0x28), this gives 0x30: the iris turns round and the
    // zoom goes on.
    m_command1 = static_cast<BYTE>((m_command1 | kSamsungIrisClose) & ~kSamsungIrisOpen);
    SendState(kKindSamsungIris);
}

void CSamsungDevice::StopIris()
{
    ScopedLock lock(DeviceLock());
    m_command1 = static_cast<BYTE>(m_command1 & ~(kSamsungIrisOpen | kSamsungIrisClose));
    SendState(kKindSamsungIrisStop | kKindStop);
}

// --- Functions ---------------------------------------------------------------------------

void CSamsungDevice::SetPreset(int n)
{
    // Refused before the lock is taken and before anything is changed or queued.
    if (!SamsungFitsByte(n))
        return;
    ScopedLock lock(DeviceLock());
    SendFunction(kFnSetPreset, static_cast<BYTE>(n), 0xFF, kKindStore);
}

void CSamsungDevice::GotoPreset(int n)
{
    if (!SamsungFitsByte(n))
        return;
    ScopedLock lock(DeviceLock());
    // The dome may move to another zoom on its way to the preset, and this driver is not told
    // which.
    m_zoomUnits = -1;
    SendFunction(kFnGotoPreset, static_cast<BYTE>(n), 0xFF, kKindPreset);
}

void CSamsungDevice::MenuOn()
{
    ScopedLock lock(DeviceLock());
    SendFunction(kFnMenu, 0x01, 0xFF, kKindNone);
}

void CSamsungDevice::MenuOff()
{
    ScopedLock lock(DeviceLock());
    SendFunction(kFnMenu, 0x00, 0xFF, kKindNone);
}

void CSamsungDevice::MenuEnter()
{
    ScopedLock lock(DeviceLock());
    SendFunction(kFnMenuEnter, 0xFF, 0xFF, kKindNone);
}

void CSamsungDevice::StartAutoPan(int)
{
    ScopedLock lock(DeviceLock());
    SendFunction(kFnAutoPan, 0x01, 0x00, kKindNone);
}

void CSamsungDevice::StopAutoPan()
{
    ScopedLock lock(DeviceLock());
    SendFunction(kFnAutoPan, 0x00, 0x00, kKindNone);
}

void CSamsungDevice::StartScan(int)
{
    ScopedLock lock(DeviceLock());
    m_zoomUnits = -1;
    SendFunction(kFnScan, 0x01, 0x00, kKindNone);
}

void CSamsungDevice::StopScan()
{
    ScopedLock lock(DeviceLock());
    m_zoomUnits = -1;
    SendFunction(kFnScan, 0x00, 0x00, kKindNone);
}

void CSamsungDevice::RunPattern(int n)
{
    if (!SamsungFitsByte(n))
        return;
    ScopedLock lock(DeviceLock());
    m_zoomUnits = -1;
    // The dome counts patterns from 1; the sum is taken in 8 bits.
    SendFunction(kFnPattern, 0x01, static_cast<BYTE>(n + 1), kKindNone);
}

void CSamsungDevice::StopPattern(int n)
{
    if (!SamsungFitsByte(n))
        return;
    ScopedLock lock(DeviceLock());
    m_zoomUnits = -1;
    SendFunction(kFnPattern, 0x00, static_cast<BYTE>(n), kKindNone);
}

// Also called from OnTick with the lock already held, which works because the lock is recursive.
// Client position requests stay in the list and are still answered.
void CSamsungDevice::ResetCamera()
{
    ScopedLock lock(DeviceLock());
    // Both waits are cancelled, so an answer arriving after the reset cannot send the dome to a
    // target chosen before it.
    m_absolutePending = false;
    m_centrePending = false;
    // A reset asked for by hand restarts the period too, so the periodic one does not follow right
    // behind it.
    m_lastReset = Services().NowMs();
    SendFrame(kSamsungClassFunction, kFnReset, 0xFF, 0xFF, 0xFF, kKindSamsungReset);
}

// --- Positions ---------------------------------------------------------------------------

void CSamsungDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // A position that is not a number moves nothing.
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    ScopedLock lock(DeviceLock());
    // What the client meant: 0.7 degrees, not the float just below it.
    const double p = WrapDegrees(MeantValue(pan) + m_panOffset);
    // The pan offset applies to pan alone. Tilt is kept as given and bounded later, in
    // SendPosition.
    const double meantTilt = MeantValue(tilt);

    // A factor of 0 or less (or none at all) keeps the zoom where it is. While its units
    // are unknown the dome is asked first; the answer completes the move.
    const bool keepZoom = !(zoom > 0.0f);
    // With known units the move goes out at once. A second call while one is waiting overwrites
    // the target and restarts its 5 s, so a single answer completes only the latest move.
    if (keepZoom && m_zoomUnits < 0) {
        m_absolutePending = true;
        m_absoluteSince = Services().NowMs();
        m_targetPan = p;
        m_targetTilt = meantTilt;
        SendQuery(false);
        return;
    }
    if (!keepZoom) {
        // A factor outside the range is held to its ends: 30 is taken as 22, and 0.5 as 1.
        const double factor = std::clamp(MeantValue(zoom), kSamsungMinZoom, kSamsungMaxZoom);
        const double units = std::trunc(SnapWhole(FactorToUnits(ZoomCurve::Samsung, factor)));
        // A curve result that is not finite becomes 0 units. The value is stored before
        // SendPosition reads it, and later moves that keep the zoom reuse it.
        m_zoomUnits = static_cast<int>(std::isfinite(units) ? std::clamp(units, 0.0, kSamsungMaxZoomUnits) : 0.0);
    }
    // This move is the newest target: an answer still awaited for an earlier one must not
    // take the camera back there.
    m_absolutePending = false;
    SendPosition(p, meantTilt);
    // The two frames have different kind masks, so the second does not replace the first while
    // both wait in the queue.
    SendFrame(kSamsungClassMove, 0x04, 0x00, 0x00, 0x00, kKindSamsungPositionGo);
}

void CSamsungDevice::CenterOnPoint(int x, int y)
{
    ScopedLock lock(DeviceLock());
    // A newer point replaces one still waiting and restarts its 5 s. The target itself is worked
    // out only in OnReply, since it depends on where the dome points and how far it is zoomed.
    m_centrePending = true;
    m_centreSince = Services().NowMs();
    // Maps 0..100 to -100..100 around the centre: 50 gives 0, 75 gives 50, and 120 is first held
    // to 100.
    m_centreOffsetX = 2 * std::clamp(x, 0, 100) - 100;
    m_centreOffsetY = 2 * std::clamp(y, 0, 100) - 100;
    SendQuery(false);
}

void CSamsungDevice::RequestPosition(CPositionRequest request)
{
    ScopedLock lock(DeviceLock());
    AddSamsungRequest(m_requests, std::move(request), kSamsungMaxRequests);
    // A new request gives the whole list a fresh run of queries. Zeroing comes first, so the query
    // sent next counts as number one.
    m_pendingQueries = 0;
    SendQuery(true);
}

void CSamsungDevice::OnTick()
{
    ScopedLock lock(DeviceLock());
    const std::int64_t now = Services().NowMs();
    if (m_config.reset != 0) {
        // A period below a minute (a hand-edited file) would reset the dome every step.
        const std::int64_t period = std::max<std::int64_t>(1, m_config.resetTimeout) * kSamsungMinuteMs;
        // ResetCamera moves m_lastReset to now, so this fires once per period. A timeout of 30
        // waits for more than 1,800,000 ms.
        if (now - m_lastReset > period)
            ResetCamera();
    }
    // Query one goes out with the request, and ticks at about 3, 6, 9 and 12 s send numbers two to
    // five. With no client waiting nothing is repeated, even while a centring or an absolute move
    // waits.
    if (!m_requests.empty() && now - m_lastQuery >= kSamsungQueryIntervalMs) {
        if (m_pendingQueries >= kSamsungMaxPendingQueries) {
            m_requests.clear();
            m_pendingQueries = 0;
        } else {
            SendQuery(true);
        }
    }
    // The fifth unanswered query has just gone out: nobody waits for it any longer.
    if (m_pendingQueries >= kSamsungMaxPendingQueries) {
        m_requests.clear();
        m_pendingQueries = 0;
    }
}

void CSamsungDevice::OnReply(int /*kind: only position answers are asked for*/, const BYTE* data, int length)
{
    ScopedLock lock(DeviceLock());
    // An answer of another dome on the line is no answer to this one's query.
    if (data != nullptr && length > 2 && !AnswerIsOurs(data[2]))
        return;
    // Done before the answer is read: even an unreadable one shows that the line is alive, so the
    // count of unanswered queries starts over.
    m_pendingQueries = 0;
    SamsungAnswer answer;
    switch (ReadSamsungAnswer(data, length, answer)) {
    // Either failure leaves the requests and waiting moves in place: the next repeat can still
    // serve the clients, and the moves remain until they lapse. Only a malformed answer counts as
    // an error.
    case SamsungAnswerStatus::Malformed:
        CountError();
        return;
    case SamsungAnswerStatus::OutOfRange:
        return;
    case SamsungAnswerStatus::Ok:
        break;
    }
    // The offset is removed here because SetAbsolutePosition adds it, so clients read back the pan
    // they asked for.
    const double pan = WrapDegrees(answer.panUnits * 360.0 / kSamsungPanUnits - m_panOffset);
    const double tilt = answer.tiltUnits * 90.0 / kSamsungTiltUnits;
    // Held to at least 1, as the centring below divides by it.
    const double zoom = std::max(1.0, UnitsToFactorClamped(ZoomCurve::Samsung, answer.zoomUnits));

    // One answer serves every waiting client, whichever query brought it.
    for (const CPositionRequest& request : m_requests)
        ReportPosition(request, static_cast<float>(pan), static_cast<float>(tilt), static_cast<float>(zoom),
                       answer.zoomUnits);
    m_requests.clear();

    if (m_absolutePending) {
        // Cleared before the age is tested, so a lapsed move is dropped for good and a later
        // answer cannot revive it.
        m_absolutePending = false;
        if (!Lapsed(m_absoluteSince)) {
            // The zoom just reported is written into the position frame, which is how the move
            // keeps the lens where it is.
            m_zoomUnits = answer.zoomUnits;
            SendPosition(m_targetPan, m_targetTilt);
            SendFrame(kSamsungClassMove, 0x04, 0x00, 0x00, 0x00, kKindSamsungPositionGo);
        }
    }
    // Runs on the same answer even when an absolute move was just sent, and works from the
    // position in that answer, not from the new target.
    if (m_centrePending) {
        m_centrePending = false;
        if (!Lapsed(m_centreSince)) {
            const double pi = CentringPi();
            double newPan = 0.0;
            double newTilt = 0.0;
            // The offsets shrink as the zoom grows, because the same distance in the picture then
            // covers a smaller angle. Angles go in and come out in radians.
            CalcCenterPosition(m_centreOffsetX * kSamsungFieldX / 100.0 / zoom,
                               m_centreOffsetY * kSamsungFieldY / 100.0 / zoom, pan * pi / 180.0,
                               tilt * pi / 180.0, &newPan, &newTilt);
            // The geometry used the pan without its offset, so the offset is put back for the
            // dome. With an offset of 10, a dome pan of 100 is handled as 90, and a result of 95
            // is sent as 105.
            const double targetPan = WrapDegrees(WrapDegrees(newPan * 180.0 / pi) + m_panOffset);
            const double targetTilt = std::clamp(newTilt * 180.0 / pi, 0.0, 90.0);
            m_zoomUnits = answer.zoomUnits;
            SendPosition(targetPan, targetTilt);
        }
    }
}

// --- State -------------------------------------------------------------------------------

int CSamsungDevice::GetZoomUnits() const
{
    // Each getter locks for itself, so two calls in a row may see different states.
    ScopedLock lock(DeviceLock());
    return m_zoomUnits;
}

int CSamsungDevice::GetPendingQueries() const
{
    ScopedLock lock(DeviceLock());
    return m_pendingQueries;
}

std::size_t CSamsungDevice::GetWaitingRequests() const
{
    ScopedLock lock(DeviceLock());
    return m_requests.size();
}

bool CSamsungDevice::IsAbsolutePending() const
{
    ScopedLock lock(DeviceLock());
    return m_absolutePending;
}

bool CSamsungDevice::IsCentrePending() const
{
    ScopedLock lock(DeviceLock());
    return m_centrePending;
}
