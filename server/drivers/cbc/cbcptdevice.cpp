#include "server/drivers/cbc/cbcptdevice.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "server/connections/clockwait.h"
#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/devices/meantvalue.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace {

// The dome's field of view at zoom factor 1, as the centring geometry scales it.
constexpr double kCbcCentreX = 0.5111111111111111;
constexpr double kCbcCentreY = 0.375;

std::int64_t CbcMinutes(int minutes)
{
    return static_cast<std::int64_t>(minutes) * 60'000;
}

}   // namespace

CCBCPtDevice::CCBCPtDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services),
      m_connection(connection),
      m_lastCheck(services.NowMs()),
      m_lastReset(services.NowMs()),
      m_lastRequest(services.NowMs())
{
    m_tiltOffset = ReadTweak("TiltOffset", 23);
}

CCBCPtDevice::~CCBCPtDevice() = default;

std::int64_t CCBCPtDevice::Now() const
{
    return Services().NowMs();
}

std::string CCBCPtDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

void CCBCPtDevice::Send(BYTE command, BYTE data1, BYTE data2, int kindMask, int replyKind)
{
    if (m_connection == nullptr)
        return;
    const CbcFrame frame = MakeCbcFrame(m_config.addr485, command, data1, data2);
    m_connection->Send(frame.data(), kCbcFrameLength, kindMask, m_config.addr485, replyKind,
                       replyKind != 0 ? kCbcFrameLength : 0, m_config.name);
}

void CCBCPtDevice::SendPanQuery()
{
    Send(kCbcPanQuery, 0, 0, kKindCbcPanQuery, kCbcReplyPan);
}

void CCBCPtDevice::SendTiltQuery()
{
    Send(kCbcTiltQuery, 1, 0, kKindCbcTiltQuery, kCbcReplyTilt);
}

void CCBCPtDevice::SendZoomQuery()
{
    Send(kCbcZoomQuery, 1, 0, kKindCbcZoomQuery, kCbcReplyZoom);
}

double CCBCPtDevice::ToCamera(double pan) const
{
    return CbcNormalizeDegrees(pan + m_panOffset);
}

void CCBCPtDevice::SendPanPosition(double cameraDegrees, bool otherWay, int kindMask)
{
    const int v = CbcPanValue(cameraDegrees);
    Send(kCbcPanPosition, static_cast<BYTE>(v & 0xFF), static_cast<BYTE>(((v >> 8) & 0x7F) | (otherWay ? 0x80 : 0)),
         kindMask);
}

void CCBCPtDevice::SendTiltPosition(double degrees, int kindMask)
{
    const int v = CbcTiltValue(degrees, m_tiltOffset);
    Send(kCbcTiltPosition, static_cast<BYTE>(v & 0xFF), static_cast<BYTE>((v >> 8) & 0xFF), kindMask);
}

// --- Movements -------------------------------------------------------------------------

void CCBCPtDevice::PanRight(int speed)
{
    m_panKnown = 0;
    Send(kCbcMove, 0, static_cast<BYTE>(CbcSpeed(speed)), kKindPan);
}

void CCBCPtDevice::PanLeft(int speed)
{
    m_panKnown = 0;
    Send(kCbcMove, 1, static_cast<BYTE>(CbcSpeed(speed)), kKindPan);
}

void CCBCPtDevice::TiltUp(int speed)
{
    Send(kCbcMove, 2, static_cast<BYTE>(CbcSpeed(speed)), kKindTilt);
}

void CCBCPtDevice::TiltDown(int speed)
{
    Send(kCbcMove, 3, static_cast<BYTE>(CbcSpeed(speed)), kKindTilt);
}

// After manual focusing the lens stays in manual mode until a stop of pan, tilt or zoom
// puts it back (38/6).
void CCBCPtDevice::AfterAxisStop()
{
    if (m_focusMoved) {
        Send(kCbcLensMode, 6, 0, kKindCbcLensMode);
        m_focusMoved = 0;
    }
}

void CCBCPtDevice::StopPan()
{
    m_panKnown = 0;
    Send(kCbcStopPan, 0, 0, kKindPan | kKindStop);
    AfterAxisStop();
}

void CCBCPtDevice::StopTilt()
{
    Send(kCbcStopTilt, 0, 0, kKindTilt | kKindStop);
    AfterAxisStop();
}

void CCBCPtDevice::ZoomIn(int)
{
    Send(kCbcZoom, 1, 0, kKindZoom);
}

void CCBCPtDevice::ZoomOut(int)
{
    Send(kCbcZoom, 0, 0, kKindZoom);
}

void CCBCPtDevice::StopZoom()
{
    Send(kCbcZoom, 4, 0, kKindZoom | kKindStop);
    AfterAxisStop();
}

void CCBCPtDevice::FocusFar(int)
{
    Send(kCbcLensMode, 7, 0, kKindNone);
    Send(kCbcFocus, 3, 0, kKindNone);
    Send(kCbcFocus, 0, 0, kKindNone);
    m_focusMoved = 1;
}

void CCBCPtDevice::FocusNear(int)
{
    Send(kCbcLensMode, 7, 0, kKindNone);
    Send(kCbcFocus, 3, 0, kKindNone);
    Send(kCbcFocus, 1, 0, kKindNone);
    m_focusMoved = 1;
}

void CCBCPtDevice::StopFocus()
{
    Send(kCbcFocus, 4, 0, kKindCbcFocusStop | kKindStop);
}

void CCBCPtDevice::IrisOpen(int)
{
    Send(kCbcIris, 2, 0, kKindNone);
}

void CCBCPtDevice::IrisClose(int)
{
    Send(kCbcIris, 3, 0, kKindNone);
}

void CCBCPtDevice::StopIris()
{
    Send(kCbcIris, 5, 0, kKindCbcIrisStop | kKindStop);
    Send(kCbcLensMode, 6, 0, kKindCbcLensMode);
}

void CCBCPtDevice::SetPreset(int n)
{
    if (n < 0 || n > 0xFF)
        return;
    Send(kCbcSetPreset, 0, static_cast<BYTE>(n), kKindStore);
}

void CCBCPtDevice::GotoPreset(int n)
{
    if (n < 0 || n > 0xFF)
        return;
    m_panKnown = 0;
    Send(kCbcGotoPreset, 0, static_cast<BYTE>(n), kKindPreset);
}

void CCBCPtDevice::MenuOn()
{
    Send(kCbcMenu, 4, 0, kKindNone);
}

void CCBCPtDevice::MenuOff()
{
    Send(kCbcMenu, 5, 0, kKindNone);
}

void CCBCPtDevice::StartScan(int)
{
    Send(kCbcGotoPreset, 2, 1, kKindNone);
}

void CCBCPtDevice::StartAutoPan(int)
{
    Send(kCbcGotoPreset, 2, 0, kKindNone);
}

void CCBCPtDevice::StopScan()
{
    Send(kCbcScan, 0, 0, kKindNone);
}

void CCBCPtDevice::StopAutoPan()
{
    Send(kCbcScan, 0, 0, kKindNone);
}

void CCBCPtDevice::MenuUp()
{
    Send(kCbcMenu, 0, 0, kKindNone);
}

void CCBCPtDevice::MenuDown()
{
    Send(kCbcMenu, 1, 0, kKindNone);
}

void CCBCPtDevice::MenuLeft()
{
    Send(kCbcMenu, 2, 0, kKindNone);
}

void CCBCPtDevice::MenuRight()
{
    Send(kCbcMenu, 3, 0, kKindNone);
}

void CCBCPtDevice::ResetCamera()
{
    Send(kCbcReset, 0xAA, 0x55, kKindCbcReset);
    m_zoomTimer.Clear();
    m_panTiltTimer.Clear();
    m_panKnown = m_tiltKnown = m_zoomKnown = 0;
    m_centerPending = 0;
    m_lastReset = Now();
}

BOOL CCBCPtDevice::IsBusy()
{
    return m_checkState != 0 ? 1 : 0;
}

// --- Address probe ----------------------------------------------------------------------

BOOL CCBCPtDevice::CanProbeAddress()
{
    return 1;
}

BOOL CCBCPtDevice::ProbeAddress()
{
    std::int64_t deadline = 0;
    Event* answered = nullptr;
    {
        ScopedLock hold(DeviceLock());
        if (!m_probeEvent)
            m_probeEvent = std::make_unique<Event>(true, false);
        m_probeEvent->Reset();
        m_probeAnswered = 0;
        Send(kCbcPanQuery, 0, 0, kKindCbcProbe, kCbcReplyProbe);
        deadline = Now() + kCbcProbeWaitMs;
        answered = m_probeEvent.get();
    }
    // The event lives as long as the driver, and the search never deletes the driver
    // while a probe runs.
    WaitStopUntil(Services().Clock(), *answered, deadline);
    ScopedLock hold(DeviceLock());
    return m_probeAnswered != 0 ? 1 : 0;
}

// --- Requests that read the dome back ---------------------------------------------------

void CCBCPtDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // A position that is not a number moves nothing.
    if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(zoom))
        return;
    const std::int64_t now = Now();
    if (!m_panTiltTimer.Pending(now)) {
        // What the client meant: 0.45 degrees is 2 units, although 0.45f is a little less.
        m_targetPan = ToCamera(CbcNormalizeDegrees(MeantValue(pan)));
        m_targetTilt = MeantValue(tilt);
        m_panKnown = 0;
        m_lastPan = 1000.0f;   // two fresh readings must agree
        m_panTiltTimer.Arm(now);
        SendPanQuery();
    }
    if (!m_zoomTimer.Pending(now) && zoom != 0.0f) {
        m_zoomKnown = 0;
        m_targetZoom = MeantValue(zoom);
        m_zoomTimer.Arm(now);
        SendZoomQuery();
    }
}

void CCBCPtDevice::CenterOnPoint(int x, int y)
{
    m_centerX = 2 * x - 100;
    m_centerY = 2 * y - 100;
    m_centerPending = 1;
    m_panKnown = m_tiltKnown = m_zoomKnown = 0;
    SendPanQuery();
    SendTiltQuery();
    SendZoomQuery();
    m_lastRequest = Now();
}

void CCBCPtDevice::RequestPosition(CPositionRequest request)
{
    // A request while a report is pending only changes who gets it.
    m_positionRequest = std::move(request);
    if (m_reportPending)
        return;
    m_panKnown = m_tiltKnown = m_zoomKnown = 0;
    m_lastPan = 1000.0f;
    m_reportPending = 1;
    SendPanQuery();
    SendTiltQuery();
    SendZoomQuery();
    m_lastRequest = Now();
}

// --- Answers --------------------------------------------------------------------------

void CCBCPtDevice::OnReply(int kind, const BYTE* data, int length)
{
    if (!CbcFrameValid(data, length)) {
        CountError();
        return;
    }
    // A reading of another dome on the line is none of this one's.
    if (!AnswerIsOurs(data[0]))
        return;
    switch (kind) {
    case kCbcReplyProbe:
        m_probeAnswered = 1;
        if (m_probeEvent)
            m_probeEvent->Set();
        return;
    case kCbcReplyPan: {
        const float pan = CbcPanReading(data, m_panOffset);
        if (m_config.checkWork && (m_checkState == 6 || m_checkState == 8)) {
            CheckPan(pan);
            return;
        }
        OnPanReading(pan);
        return;
    }
    case kCbcReplyTilt: {
        m_tiltKnown = 1;
        const float tilt = CbcTiltReading(data);
        m_lastTilt = tilt;
        if (m_config.checkWork && (m_checkState == 1 || m_checkState == 3 || m_checkState == 5)) {
            CheckTilt(tilt);
            return;
        }
        CompleteIfKnown();
        return;
    }
    case kCbcReplyZoom:
        if (OnZoomReading(CbcZoomReading(data)))
            CompleteIfKnown();
        return;
    default:
        return;
    }
}

void CCBCPtDevice::OnPanReading(float pan)
{
    const std::int64_t now = Now();
    if (pan != m_lastPan) {
        m_lastPan = pan;
        // The dome is still turning: read again, but only for someone who waits.
        if (m_reportPending || m_centerPending || m_panTiltTimer.Pending(now))
            SendPanQuery();
        return;
    }
    m_panKnown = 1;
    if (m_panTiltTimer.Pending(now)) {
        // The turn from here to the target, in the camera's frame, decides the way round.
        const double turn = CbcNormalizeDegrees(m_targetPan - ToCamera(m_lastPan));
        SendPanPosition(m_targetPan, turn > 180.0 && turn < 360.0, kKindCbcPanPosition);
        SendTiltPosition(m_targetTilt, kKindCbcTiltPosition);
        m_panTiltTimer.Clear();
    }
    CompleteIfKnown();
}

bool CCBCPtDevice::OnZoomReading(int raw)
{
    m_rawZoom = raw;
    m_lastZoom = static_cast<float>(UnitsToFactorClamped(ZoomCurve::CbcPanTilt, raw));
    m_zoomKnown = 1;
    const std::int64_t now = Now();
    if (!m_zoomTimer.Pending(now))
        return true;
    const double target = FactorToUnitsClamped(ZoomCurve::CbcPanTilt, m_targetZoom);
    const double difference = std::fabs(target - raw);
    if (difference < kCbcZoomDeadBand) {
        m_zoomTimer.Clear();
        return false;
    }
    // The lens runs about 5 units per millisecond after a start-up of 100 ms.
    const auto runMs = static_cast<std::int64_t>((difference - kCbcZoomDeadBand) / 5.0) + 100;
    m_zoomStopTime = now + runMs;
    Send(kCbcZoom, target > raw ? 1 : 0, 0, kKindZoom);
    return true;
}

void CCBCPtDevice::CompleteIfKnown()
{
    if (!m_panKnown || !m_tiltKnown || !m_zoomKnown)
        return;
    if (m_centerPending) {
        const double pi = CentringPi();
        const double zoom = std::max(1.0, static_cast<double>(m_lastZoom));
        double pan = 0.0;
        double tilt = 0.0;
        CalcCenterPosition(m_centerX * kCbcCentreX / 100.0 / zoom, m_centerY * kCbcCentreY / 100.0 / zoom,
                           m_lastPan * pi / 180.0, m_lastTilt * pi / 180.0, &pan, &tilt);
        pan = CbcNormalizeDegrees(pan * 180.0 / pi);
        tilt = std::clamp(tilt * 180.0 / pi, 0.0, 90.0);
        const double turn = CbcNormalizeDegrees(pan - m_lastPan);
        SendPanPosition(ToCamera(pan), turn > 180.0 && turn < 360.0, kKindCbcCentrePan);
        SendTiltPosition(tilt, kKindCbcCentreTilt);
        m_centerPending = 0;
    }
    if (m_reportPending) {
        ReportPosition(m_positionRequest, m_lastPan, m_lastTilt, m_lastZoom, m_rawZoom);
        m_reportPending = 0;
    }
}

// --- The periodic step --------------------------------------------------------------------

void CCBCPtDevice::OnTick()
{
    const std::int64_t now = Now();
    if (now - m_lastRequest >= kCbcRequestGiveUpMs) {
        // A report or centring without a complete set of readings is given up, so that a
        // late set neither turns the dome nor keeps it polled.
        m_reportPending = 0;
        m_centerPending = 0;
    }
    // A period of 0 or less in the file would reset the dome on every tick: one minute is
    // the shortest.
    if (m_config.reset && now - m_lastReset > CbcMinutes(std::max(1, m_config.resetTimeout))) {
        ResetCamera();
        return;
    }
    if (m_zoomStopTime != 0 && now >= m_zoomStopTime) {
        StopZoom();
        m_zoomTimer.Clear();
        m_zoomStopTime = 0;
    }
    if (m_config.checkWork)
        CheckStep();
}
