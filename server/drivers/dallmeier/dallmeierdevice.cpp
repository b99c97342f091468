#include "server/drivers/dallmeier/dallmeierdevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "server/connections/connection.h"
#include "server/connections/statustext.h"
#include "server/devices/deviceservices.h"
#include "server/devices/meantvalue.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/dallmeier/dallmeierptz.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace dallmeier_device {

// The first byte (c1) of each short command.
constexpr BYTE kMove = 0x40;
constexpr BYTE kStop = 0x00;
constexpr BYTE kZoomIn = 0x52;
constexpr BYTE kZoomOut = 0x5A;
constexpr BYTE kFocusFar = 0x44;
constexpr BYTE kFocusNear = 0x48;
constexpr BYTE kIrisOpen = 0x41;
constexpr BYTE kIrisClose = 0x42;
constexpr BYTE kGotoPreset = 0x81;
constexpr BYTE kSetPreset = 0x84;

// The picture's half width and half height as fractions of a radian at zoom factor 1,
// for the centring geometry.
constexpr double kHalfWidth = 0.4222222222222222;
constexpr double kHalfHeight = 0.25;

}   // namespace dallmeier_device

namespace dmd = dallmeier_device;

CDallmeierDevice::CDallmeierDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
}

CDallmeierDevice::~CDallmeierDevice() = default;

std::string CDallmeierDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : StatusNotConnected();
}

std::vector<CPositionRequest> CDallmeierDevice::GetWaitingRequests() const
{
    ScopedLock hold(DeviceLock());
    return m_requests;
}

int CDallmeierDevice::GetPendingQueries() const
{
    ScopedLock hold(DeviceLock());
    return m_pendingQueries;
}

std::pair<int, int> CDallmeierDevice::GetCentreOffsets() const
{
    ScopedLock hold(DeviceLock());
    return {m_centreOffsetX, m_centreOffsetY};
}

bool CDallmeierDevice::IsCentrePending() const
{
    ScopedLock hold(DeviceLock());
    return m_centrePending;
}

// --- Queueing -----------------------------------------------------------------------------

void CDallmeierDevice::QueueShort(BYTE c1, BYTE c2, BYTE c3, int kindMask)
{
    if (m_connection == nullptr)
        return;
    const DallmeierShortFrame frame = BuildDallmeierShortCommand(m_config.addr485, c1, c2, c3);
    m_connection->Send(frame.data(), static_cast<int>(frame.size()), kindMask, m_config.addr485, 0, 0, {});
}

void CDallmeierDevice::QueueStop(int kindMask)
{
    ScopedLock hold(DeviceLock());
    // A pan or tilt stop of the operator ends the waiting move; a stop of the lens moves
    // nothing, and the server's own automatic stop is no command of the operator.
    const bool panOrTilt = (kindMask & ~kKindPanTilt) == 0;
    const bool cancelled = panOrTilt && !IsAutomaticStop() && CancelKeepZoom();
    if ((kindMask & kKindZoom) != 0)
        m_zoomAnswerFresh = false;
    QueueShort(dmd::kStop, 0x00, 0x00, kindMask | kKindStop);
    if (cancelled)
        ReleaseHeldStores();
}

void CDallmeierDevice::QueueQuery()
{
    if (m_connection == nullptr)
        return;
    const std::vector<BYTE> frame = BuildDallmeierPositionQuery(m_config.addr485);
    m_connection->Send(frame.data(), static_cast<int>(frame.size()), kKindDallmeierQuery, m_config.addr485,
                       kDallmeierPositionReply, kDallmeierPositionReplyLength, m_config.name);
}

void CDallmeierDevice::QueueAbsolute(std::uint16_t pan, std::uint16_t tilt, std::uint16_t zoom)
{
    if (m_connection == nullptr)
        return;
    ScopedLock hold(DeviceLock());
    m_lastZoomUnits = zoom;
    const std::vector<BYTE> frame = BuildDallmeierAbsolutePosition(m_config.addr485, pan, tilt, zoom);
    m_connection->Send(frame.data(), static_cast<int>(frame.size()), kKindDallmeierPosition, m_config.addr485, 0, 0,
                       m_config.name);
}

// --- Pan and tilt -------------------------------------------------------------------------
// A move frame carries both axes: starting one sets the other's speed to 0.

void CDallmeierDevice::QueueMove(BYTE pan, BYTE tilt, int kindMask)
{
    ScopedLock hold(DeviceLock());
    const bool cancelled = CancelKeepZoom();
    QueueShort(dmd::kMove, pan, tilt, kindMask);
    if (cancelled)
        ReleaseHeldStores();
}

void CDallmeierDevice::PanLeft(int speed)
{
    QueueMove(static_cast<BYTE>(ScaleDallmeierSpeed(speed) | kDallmeierReverse), 0x00, kKindPan);
}

void CDallmeierDevice::PanRight(int speed)
{
    QueueMove(ScaleDallmeierSpeed(speed), 0x00, kKindPan);
}

void CDallmeierDevice::TiltUp(int speed)
{
    QueueMove(0x00, ScaleDallmeierSpeed(speed), kKindTilt);
}

void CDallmeierDevice::TiltDown(int speed)
{
    QueueMove(0x00, static_cast<BYTE>(ScaleDallmeierSpeed(speed) | kDallmeierReverse), kKindTilt);
}

void CDallmeierDevice::MoveDiagonal(int pan, int tilt)
{
    // Bounded before abs(): beyond 100 is full speed, and INT_MIN has no magnitude. A
    // tilt of 0 counts as down, as the camera's direction bit has it.
    pan = BoundVector(pan);
    tilt = BoundVector(tilt);
    BYTE p = ScaleDallmeierSpeed(std::abs(pan));
    BYTE t = ScaleDallmeierSpeed(std::abs(tilt));
    if (pan < 0)
        p = static_cast<BYTE>(p | kDallmeierReverse);
    if (tilt >= 0)
        t = static_cast<BYTE>(t | kDallmeierReverse);
    QueueMove(p, t, kKindPanTilt);
}

void CDallmeierDevice::StopPan()
{
    QueueStop(kKindPan);
}

void CDallmeierDevice::StopTilt()
{
    QueueStop(kKindTilt);
}

void CDallmeierDevice::StopPanTilt()
{
    QueueStop(kKindPanTilt);
}

// --- Lens ---------------------------------------------------------------------------------

void CDallmeierDevice::ZoomIn(int)
{
    ScopedLock hold(DeviceLock());
    m_zoomAnswerFresh = false;
    QueueShort(dmd::kZoomIn, 0x00, 0x00, kKindZoom);
}

void CDallmeierDevice::ZoomOut(int)
{
    ScopedLock hold(DeviceLock());
    m_zoomAnswerFresh = false;
    QueueShort(dmd::kZoomOut, 0x00, 0x00, kKindZoom);
}

void CDallmeierDevice::StopZoom()
{
    QueueStop(kKindZoom);
}

void CDallmeierDevice::FocusFar(int)
{
    QueueShort(dmd::kFocusFar, 0x00, 0x00, kKindDallmeierFocus);
}

void CDallmeierDevice::FocusNear(int)
{
    QueueShort(dmd::kFocusNear, 0x00, 0x00, kKindDallmeierFocus);
}

void CDallmeierDevice::StopFocus()
{
    QueueStop(kKindDallmeierFocus);
}

void CDallmeierDevice::IrisOpen(int)
{
    QueueShort(dmd::kIrisOpen, 0x00, 0x00, kKindDallmeierIris);
}

void CDallmeierDevice::IrisClose(int)
{
    QueueShort(dmd::kIrisClose, 0x00, 0x00, kKindDallmeierIris);
}

void CDallmeierDevice::StopIris()
{
    QueueStop(kKindDallmeierIris);
}

// --- Presets ------------------------------------------------------------------------------

void CDallmeierDevice::GotoPreset(int n)
{
    const auto number = DallmeierPresetNumber(n);
    if (!number)
        return;
    ScopedLock hold(DeviceLock());
    const bool cancelled = CancelKeepZoom();
    m_zoomAnswerFresh = false;   // a preset brings its own zoom
    QueueShort(dmd::kGotoPreset, *number, 0x00, kKindPreset);
    if (cancelled)
        ReleaseHeldStores();
}

void CDallmeierDevice::SetPreset(int n)
{
    const auto number = DallmeierPresetNumber(n);
    if (!number)
        return;
    ScopedLock hold(DeviceLock());
    // Stored where the waiting move puts the dome: held until the move goes out.
    if (m_keepZoomPending) {
        m_heldStores.push_back(*number);
        return;
    }
    QueueShort(dmd::kSetPreset, *number, 0x00, kKindStore);
}

void CDallmeierDevice::ReleaseHeldStores()
{
    for (const BYTE number : std::exchange(m_heldStores, {}))
        QueueShort(dmd::kSetPreset, number, 0x00, kKindStore);
}

bool CDallmeierDevice::CancelKeepZoom()
{
    return std::exchange(m_keepZoomPending, false);
}

// --- Positions ----------------------------------------------------------------------------

void CDallmeierDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    // The units are truncated from the values the client meant (0.45 degrees, not the
    // float's 0.449999988).
    const double p = NormaliseDallmeierPan(MeantValue(pan) + GetPanOffset());
    const double t = MeantValue(tilt);
    ScopedLock hold(DeviceLock());
    // Stores held behind a waiting move follow this one: at once when it goes at once, or
    // when it goes out in its turn.
    (void)CancelKeepZoom();
    if (zoom > 0.0f) {
        m_zoomAnswerFresh = false;
        QueueAbsolute(DallmeierPanUnits(p), DallmeierTiltUnits(t), DallmeierZoomUnits(MeantValue(zoom)));
        ReleaseHeldStores();
        return;
    }
    // Keep the zoom: the last answer's units while no zoom command went out since, else
    // the answer to a query brings them.
    if (m_zoomAnswerFresh && m_lastZoomUnits) {
        QueueAbsolute(DallmeierPanUnits(p), DallmeierTiltUnits(t), *m_lastZoomUnits);
        ReleaseHeldStores();
        return;
    }
    m_keepZoomPending = true;
    m_keepZoomPan = DallmeierPanUnits(p);
    m_keepZoomTilt = DallmeierTiltUnits(t);
    m_keepZoomTime = Services().NowMs();
    ++m_pendingQueries;
    m_lastQuery = m_keepZoomTime;
    QueueQuery();
}

bool CDallmeierDevice::IsKeepZoomPending() const
{
    ScopedLock hold(DeviceLock());
    return m_keepZoomPending;
}

void CDallmeierDevice::RequestPosition(CPositionRequest request)
{
    ScopedLock hold(DeviceLock());
    if (m_requests.size() >= kDallmeierMaxRequests)
        return;
    if (std::find(m_requests.begin(), m_requests.end(), request) != m_requests.end())
        return;
    m_requests.push_back(std::move(request));
    m_lastQuery = Services().NowMs();
    QueueQuery();
    m_pendingQueries = 0;
    m_reportPending = true;
}

void CDallmeierDevice::CenterOnPoint(int x, int y)
{
    x = std::clamp(x, 0, 100);
    y = std::clamp(y, 0, 100);
    ScopedLock hold(DeviceLock());
    const bool cancelled = CancelKeepZoom();
    // The horizontal offset runs opposite to the other drivers' sign: a point right of the
    // centre is a negative offset (100, 50 gives -100).
    m_centreOffsetX = (50 - x) * 2;
    m_centreOffsetY = 2 * y - 100;
    m_centrePending = true;
    m_centreTime = Services().NowMs();
    ++m_pendingQueries;
    m_lastQuery = m_centreTime;
    QueueQuery();
    if (cancelled)
        ReleaseHeldStores();
}

void CDallmeierDevice::OnTick()
{
    ScopedLock hold(DeviceLock());
    const std::int64_t now = Services().NowMs();
    if (!m_requests.empty() && now - m_lastQuery >= kDallmeierQueryRepeatMs &&
        m_pendingQueries < kDallmeierMaxQueries) {
        ++m_pendingQueries;
        m_lastQuery = now;
        QueueQuery();
    }
    if (m_pendingQueries >= kDallmeierDropQueries) {
        m_requests.clear();
        m_pendingQueries = 0;
    }
    if (m_centrePending && now - m_centreTime > kDallmeierCentreExpiryMs)
        m_centrePending = false;
    if (m_keepZoomPending && now - m_keepZoomTime > kDallmeierKeepZoomWaitMs) {
        // No answer: the last zoom known, or no move at all rather than a guess. Stores
        // held behind the move follow it.
        m_keepZoomPending = false;
        if (m_lastZoomUnits)
            QueueAbsolute(m_keepZoomPan, m_keepZoomTilt, *m_lastZoomUnits);
        ReleaseHeldStores();
    }
}

void CDallmeierDevice::OnReply(int, const BYTE* data, int length)
{
    const auto answer = ParseDallmeierPositionAnswer(data, length);
    if (!answer) {
        CountError();
        return;
    }
    const double pan = NormaliseDallmeierPan(answer->pan * 360.0 / kDallmeierPanUnitsPerTurn - GetPanOffset());
    const double tilt = answer->tilt * 180.0 / kDallmeierTiltUnitsPerHalfTurn;
    const double zoom = std::max(1.0, UnitsToFactorClamped(ZoomCurve::Dallmeier, answer->zoom));

    // Reports go out under the device lock: the listener's side only tries its lock, so
    // this never waits on a client.
    ScopedLock hold(DeviceLock());
    m_lastZoomUnits = answer->zoom;
    m_zoomAnswerFresh = true;
    if (m_keepZoomPending) {
        m_keepZoomPending = false;
        QueueAbsolute(m_keepZoomPan, m_keepZoomTilt, answer->zoom);
        ReleaseHeldStores();
    }
    if (m_reportPending) {
        for (const CPositionRequest& request : m_requests)
            ReportPosition(request, static_cast<float>(pan), static_cast<float>(tilt), static_cast<float>(zoom),
                           answer->zoom);
        m_requests.clear();
        m_reportPending = false;
    }
    if (m_centrePending) {
        m_centrePending = false;
        if (Services().NowMs() - m_centreTime <= kDallmeierCentreExpiryMs)
            Centre(pan, tilt, zoom, answer->zoom);
    }
}

void CDallmeierDevice::Centre(double pan, double tilt, double zoom, std::uint16_t zoomUnits)
{
    const double pi = CentringPi();
    double newPan = 0.0;
    double newTilt = 0.0;
    const double x = m_centreOffsetX * dmd::kHalfWidth / 100.0 / zoom;
    const double y = m_centreOffsetY * dmd::kHalfHeight / 100.0 / zoom;
    CalcCenterPosition(x, y, pan * pi / 180.0, tilt * pi / 180.0, &newPan, &newTilt);
    const double p = NormaliseDallmeierPan(NormaliseDallmeierPan(newPan * 180.0 / pi) + GetPanOffset());
    const double t = std::clamp(newTilt * 180.0 / pi, 0.0, 90.0);
    QueueAbsolute(DallmeierPanUnits(p), DallmeierTiltUnits(t), zoomUnits);
}
