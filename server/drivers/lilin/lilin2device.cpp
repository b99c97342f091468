/*
 * Turns client commands for one dome into 7-byte frames and turns the dome's answers back into
 * degrees and zoom factors. Movement and zoom methods edit the running state byte under the device
 * lock and then queue a frame through SendFrame; stops, presets and menu keys queue fixed
 * patterns. Position work is asynchronous: CenterOnPoint or RequestPosition clears the three known
 * flags and sends three queries, OnReply fills in one reading per answer, and Complete runs once
 * all three are there. Complete then aims the dome through SetAbsolutePosition, reports to the
 * client, or does both from the same set.
 */
#include "server/drivers/lilin/lilin2device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/devices/meantvalue.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace {

// Frame byte b of the lens, preset and query commands.
constexpr BYTE kLiLin2GotoPreset = 0x04;
// Goes out as byte c, because byte b of a store frame holds the preset number.
constexpr BYTE kLiLin2StorePreset = 0x05;
constexpr BYTE kLiLin2ScanStart = 0x06;
constexpr BYTE kLiLin2ScanStop = 0x07;
constexpr BYTE kLiLin2Reset = 0x0F;
constexpr BYTE kLiLin2FocusSelect = 0x12;
constexpr BYTE kLiLin2IrisSelect = 0x13;
constexpr BYTE kLiLin2MenuOn = 0x1A;
constexpr BYTE kLiLin2MenuOff = 0x1B;
// An axis code is byte b when a position is set (SendValue) but byte c when it is asked for,
// behind kLiLin2Query (SendQueries).
constexpr BYTE kLiLin2AxisPan = 0x31;
constexpr BYTE kLiLin2AxisTilt = 0x32;
constexpr BYTE kLiLin2AxisZoom = 0x33;
constexpr BYTE kLiLin2Query = 0x3B;

// A requested factor is held to these ends before it goes through the curve, so 40 is sent as 25.
constexpr double kLiLin2MinZoom = 1.0;
constexpr double kLiLin2MaxZoom = 25.0;

// Picture width and height in radians at zoom factor 1, as the centring geometry takes
// them.
constexpr double kLiLin2FieldX = 0.4444444444444444;
constexpr double kLiLin2FieldY = 0.31666666666666665;

// Degrees into 0..360 as the dome's arithmetic keeps them: 360 stays 360, 370 becomes
// 10, -30 becomes 330 (a finite value only).
double LiLin2Wrap(double degrees)
{
    // The two ends differ: a positive multiple of the turn such as 720 gives 360, while -360 gives
    // 0. Both are the same direction, but they become opposite ends of the dome's pan scale.
    if (degrees > 360.0) {
        const double r = std::fmod(degrees, 360.0);
        return r == 0.0 ? 360.0 : r;
    }
    if (degrees < 0.0) {
        const double r = std::fmod(degrees, 360.0);
        return r < 0.0 ? r + 360.0 : 0.0;
    }
    return degrees;
}

// Checked before a number is cast to BYTE; without it 256 would wrap round and address preset 0.
bool LiLin2FitsByte(int n)
{
    return n >= 0 && n <= 0xFF;
}

// Drops the sign of a diagonal speed. Anything below -100 becomes 100 before std::abs sees it,
// since the magnitude of INT_MIN does not fit an int. Positive values pass unchanged, even above
// 100.
int LiLin2Magnitude(int speed)
{
    return speed < -100 ? 100 : std::abs(speed);
}

}   // namespace

CLiLin2Device::CLiLin2Device(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
}

CLiLin2Device::~CLiLin2Device() = default;

// Takes no device lock: m_connection is const and set in the constructor. Without a connection the
// text is empty.
std::string CLiLin2Device::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

BYTE CLiLin2Device::GetState() const
{
    ScopedLock hold(DeviceLock());
    return m_state;
}

int CLiLin2Device::GetLensMode() const
{
    ScopedLock hold(DeviceLock());
    return m_lensMode;
}

// Can still be true after the lifetime has passed, because a report is only expired when
// RequestPosition or OnReply next runs.
bool CLiLin2Device::IsReportPending() const
{
    ScopedLock hold(DeviceLock());
    return m_reportPending;
}

bool CLiLin2Device::IsCentrePending() const
{
    ScopedLock hold(DeviceLock());
    return m_centerPending;
}

float CLiLin2Device::GetLastPan() const
{
    ScopedLock hold(DeviceLock());
    return m_lastPan;
}

float CLiLin2Device::GetLastTilt() const
{
    ScopedLock hold(DeviceLock());
    return m_lastTilt;
}

float CLiLin2Device::GetLastZoom() const
{
    ScopedLock hold(DeviceLock());
    return m_lastZoom;
}

// The one way out to the connection. Without a connection it returns quietly, after the caller has
// already updated its state. A nonzero replyKind also announces an answer of one frame length;
// with 0 no answer is expected.
void CLiLin2Device::SendFrame(BYTE a, BYTE b, BYTE c, BYTE d, int kindMask, int replyKind)
{
    if (m_connection == nullptr)
        return;
    const LiLin2Frame frame = BuildLiLin2Frame(m_config.addr485, a, b, c, d);
    m_connection->Send(frame.data(), static_cast<int>(frame.size()), kindMask, m_config.addr485, replyKind,
                       replyKind != 0 ? kLiLin2FrameLength : 0, m_config.name);
}

// Packs both speeds into one byte, tilt in the upper half and pan in the lower: tilt 3 and pan 10
// give 3 * 16 + 10 = 58 (0x3A). This holds only while both stay within 0..15. Since both go out
// each time, a move on one axis repeats the other's current speed.
void CLiLin2Device::SendMove(int kindMask)
{
    SendFrame(static_cast<BYTE>(m_lensMode), m_state, static_cast<BYTE>(m_tiltSpeed * 16 + m_panSpeed), 0,
              kindMask);
}

// Splits the value high byte first: 11999 is 0x2EDF, so c is 0x2E and d is 0xDF.
void CLiLin2Device::SendValue(BYTE axis, int value, int kindMask)
{
    SendFrame(0, axis, static_cast<BYTE>((value >> 8) & 0xFF), static_cast<BYTE>(value & 0xFF), kindMask);
}

// The reply kind given with each query is what OnReply later switches on, so query and reply kind
// must stay paired.
void CLiLin2Device::SendQueries()
{
    SendFrame(0, kLiLin2Query, kLiLin2AxisPan, 0, kKindLiLin2PanQuery, kLiLin2PanReply);
    SendFrame(0, kLiLin2Query, kLiLin2AxisTilt, 0, kKindLiLin2TiltQuery, kLiLin2TiltReply);
    SendFrame(0, kLiLin2Query, kLiLin2AxisZoom, 0, kKindLiLin2ZoomQuery, kLiLin2ZoomReply);
}

// --- Movement ----------------------------------------------------------------------------

void CLiLin2Device::PanRight(int speed)
{
    ScopedLock hold(DeviceLock());
    // Clears left (0x02) and the zoom command flag (0x80), then sets right and 0x40. Tilt and zoom
    // direction bits survive: during a zoom in, 0x90 becomes 0x51.
    m_state = static_cast<BYTE>((m_state & ~0x82) | 0x41);
    m_panSpeed = ScaleLiLin2Speed(speed);
    SendMove(kKindPan);
}

void CLiLin2Device::PanLeft(int speed)
{
    ScopedLock hold(DeviceLock());
    m_state = static_cast<BYTE>((m_state & ~0x81) | 0x42);
    m_panSpeed = ScaleLiLin2Speed(speed);
    SendMove(kKindPan);
}

void CLiLin2Device::TiltUp(int speed)
{
    ScopedLock hold(DeviceLock());
    // Clears the opposite direction before setting its own, so up and down are not both set; a
    // running pan keeps its bit and speed.
    m_state = static_cast<BYTE>((m_state & ~0x88) | 0x44);
    m_tiltSpeed = ScaleLiLin2Speed(speed);
    SendMove(kKindTilt);
}

void CLiLin2Device::TiltDown(int speed)
{
    ScopedLock hold(DeviceLock());
    m_state = static_cast<BYTE>((m_state & ~0x84) | 0x48);
    m_tiltSpeed = ScaleLiLin2Speed(speed);
    SendMove(kKindTilt);
}

// Replaces all four direction bits at once. Negative pan is left and negative tilt is up; 0 counts
// as right or down. With a zoom in running (0x90), pan -50 and tilt 20 give 0x02 | 0x08 | 0x40 |
// 0x10 = 0x5A.
void CLiLin2Device::MoveDiagonal(int pan, int tilt)
{
    ScopedLock hold(DeviceLock());
    // The directions, the pan/tilt flag 0x40 and the zoom bits of the running state. The
    // bits are combined, never added: the running state may hold 0x40 already.
    m_state = static_cast<BYTE>((pan < 0 ? 0x02 : 0x01) | (tilt < 0 ? 0x04 : 0x08) | 0x40 | (m_state & ~0x8F));
    m_panSpeed = ScaleLiLin2Speed(LiLin2Magnitude(pan));
    m_tiltSpeed = ScaleLiLin2Speed(LiLin2Magnitude(tilt));
    SendMove(kKindPanTilt);
}

// Ends pan only. The tilt bits and tilt speed are sent again so that a running tilt goes on: 0x45
// (right and up) becomes 0x44.
void CLiLin2Device::StopPan()
{
    ScopedLock hold(DeviceLock());
    m_panSpeed = 0;
    m_state = static_cast<BYTE>((m_state & ~0x83) | 0x40);
    SendFrame(static_cast<BYTE>(m_lensMode), m_state, static_cast<BYTE>(m_tiltSpeed * 16), 0,
              kKindLiLin2PanStop | kKindStop);
}

void CLiLin2Device::StopTilt()
{
    ScopedLock hold(DeviceLock());
    m_tiltSpeed = 0;
    m_state = static_cast<BYTE>((m_state & ~0x8C) | 0x40);
    SendFrame(static_cast<BYTE>(m_lensMode), m_state, static_cast<BYTE>(m_panSpeed), 0,
              kKindLiLin2TiltStop | kKindStop);
}

void CLiLin2Device::StopPanTilt()
{
    // A private mask: a later single-axis move must not take the place of a stop of both
    // axes and leave the other axis running.
    ScopedLock hold(DeviceLock());
    // Both stored speeds must go to 0 here, or the next single-axis move would send the other
    // axis's old speed along. m_state keeps its direction bits.
    m_panSpeed = 0;
    m_tiltSpeed = 0;
    SendFrame(0, 0, 0, 0xFF, kKindLiLin2PanTiltStop | kKindStop);
}

// --- Lens ----------------------------------------------------------------------------------

void CLiLin2Device::ZoomIn(int speed)
{
    ScopedLock hold(DeviceLock());
    // Clears zoom out and the pan/tilt flag, then sets zoom in and 0x80, so 0x41 becomes 0x91. The
    // speed travels in d and is not stored; c is 0.
    m_state = static_cast<BYTE>((m_state & ~0x60) | 0x90);
    SendFrame(0, m_state, 0, static_cast<BYTE>(ScaleLiLin2Speed(speed)), kKindZoom);
}

void CLiLin2Device::ZoomOut(int speed)
{
    ScopedLock hold(DeviceLock());
    m_state = static_cast<BYTE>((m_state & ~0x50) | 0xA0);
    SendFrame(0, m_state, 0, static_cast<BYTE>(ScaleLiLin2Speed(speed)), kKindZoom);
}

void CLiLin2Device::StopZoom()
{
    ScopedLock hold(DeviceLock());
    // Drops both zoom directions and 0x40 but keeps 0x80, which marks the frame as a zoom command:
    // 0x91 becomes 0x81.
    m_state = static_cast<BYTE>((m_state & ~0x70) | 0x80);
    SendFrame(0, m_state, 0, 0, kKindZoom | kKindStop);
}

void CLiLin2Device::FocusFar(int)
{
    ScopedLock hold(DeviceLock());
    m_lensMode = 2;
    // The select frame is queued before the frame that drives the lens. Both are queued under one
    // hold of the lock, so no other command of this driver gets between them.
    SendFrame(0, kLiLin2FocusSelect, 1, 0, kKindLiLin2FocusSelect);
    SendFrame(2, 0, 0, 0, kKindLiLin2Focus);
}

void CLiLin2Device::FocusNear(int)
{
    ScopedLock hold(DeviceLock());
    m_lensMode = 1;
    SendFrame(0, kLiLin2FocusSelect, 1, 0, kKindLiLin2FocusSelect);
    SendFrame(1, 0, 0, 0, kKindLiLin2Focus);
}

// Leaves m_lensMode alone, so later pan and tilt frames still carry the last focus direction in
// byte a.
void CLiLin2Device::StopFocus()
{
    ScopedLock hold(DeviceLock());
    SendFrame(0, 0, 0, 0xFF, kKindLiLin2FocusStop | kKindStop);
}

void CLiLin2Device::IrisOpen(int)
{
    ScopedLock hold(DeviceLock());
    // Same two-step order as focus, but 4 (open) or 8 (close) is sent only in this frame and not
    // kept in m_lensMode.
    SendFrame(0, kLiLin2IrisSelect, 1, 0, kKindLiLin2IrisSelect);
    SendFrame(4, 0, 0, 0, kKindLiLin2Iris);
}

void CLiLin2Device::IrisClose(int)
{
    ScopedLock hold(DeviceLock());
    SendFrame(0, kLiLin2IrisSelect, 1, 0, kKindLiLin2IrisSelect);
    SendFrame(8, 0, 0, 0, kKindLiLin2Iris);
}

void CLiLin2Device::StopIris()
{
    ScopedLock hold(DeviceLock());
    // The bytes equal those of the pan/tilt and focus stops; only the kind mask tells the waiting
    // frames apart.
    SendFrame(0, 0, 0, 0xFF, kKindLiLin2IrisStop | kKindStop);
}

// --- Presets, patterns, menu, scans ----------------------------------------------------------

void CLiLin2Device::GotoPreset(int n)
{
    if (!LiLin2FitsByte(n))
        return;
    ScopedLock hold(DeviceLock());
    SendFrame(0, kLiLin2GotoPreset, 0, static_cast<BYTE>(n), kKindPreset);
}

void CLiLin2Device::SetPreset(int n)
{
    if (!LiLin2FitsByte(n))
        return;
    ScopedLock hold(DeviceLock());
    // Byte b carries the number here, whereas a go-to carries it in d.
    SendFrame(0x80, static_cast<BYTE>(n), kLiLin2StorePreset, 0xFF, kKindStore);
}

void CLiLin2Device::SetPatternStep(int preset, int, int time)
{
    // Both values are checked before anything is queued, so a bad time does not leave a go-to
    // without its step.
    if (!LiLin2FitsByte(preset) || !LiLin2FitsByte(time))
        return;
    ScopedLock hold(DeviceLock());
    // Both frames belong to the recording: neither is replaced nor dropped by a bound, and
    // the step, a recorded position, shields the go-to before it, so the dome is at the
    // preset when the step is recorded.
    SendFrame(0, kLiLin2GotoPreset, 0, static_cast<BYTE>(preset), kKindRecording);
    SendFrame(0x80, static_cast<BYTE>(preset), static_cast<BYTE>(time), 0xFF, kKindRecordedStore);
}

void CLiLin2Device::MenuOn()
{
    ScopedLock hold(DeviceLock());
    SendFrame(0, kLiLin2MenuOn, 0, 0, kKindNone);
}

void CLiLin2Device::MenuOff()
{
    ScopedLock hold(DeviceLock());
    SendFrame(0, kLiLin2MenuOff, 0, 0, kKindNone);
}

void CLiLin2Device::ResetCamera()
{
    ScopedLock hold(DeviceLock());
    SendFrame(0, kLiLin2Reset, 0, 0, kKindLiLin2Reset);
}

void CLiLin2Device::StartScan(int)
{
    ScopedLock hold(DeviceLock());
    // The setup frame goes ahead of the start frame; each has its own mask, so the start does not
    // replace the waiting setup.
    SendFrame(0xC3, 1, 6, 0, kKindLiLin2ScanSetup);
    SendFrame(0, kLiLin2ScanStart, 0, 0, kKindLiLin2Scan);
}

void CLiLin2Device::StopScan()
{
    ScopedLock hold(DeviceLock());
    SendFrame(0, kLiLin2ScanStop, 0, 0, kKindLiLin2Scan);
}

// --- Positions ----------------------------------------------------------------------------

void CLiLin2Device::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    ScopedLock hold(DeviceLock());
    // The dome's pan runs the other way round.
    // Rounded from the angles the client meant, so a hundredth that lies on half a unit
    // rounds up as its decimal does.
    const double c = LiLin2Wrap(static_cast<double>(GetPanOffset()) + MeantValue(pan));
    // The angle is already wrapped to 0..360, so even a huge finite pan gives a value that fits an
    // int. Without an offset, pan 90 gives 270 * 15999 / 360 + 0.5 = 11999.75, sent as 11999.
    const int panValue = std::min(
        kLiLin2PanUnits, static_cast<int>(std::floor(SnapWhole((360.0 - c) * kLiLin2PanUnits / 360.0 + 0.5))));
    // Below the horizon counts as the horizon, beyond straight down as straight down.
    const double tiltUnits = std::floor(SnapWhole(MeantValue(tilt) * kLiLin2TiltSpan / 90.0 + 0.5));
    // Clamped as a double before the cast, since a very large tilt would not fit an int. A tilt of
    // 45 gives 2080 units, sent as 3264 + 2080 = 5344.
    const int tiltValue = static_cast<int>(
        std::clamp(kLiLin2TiltHorizon + tiltUnits, double{kLiLin2TiltHorizon}, double{kLiLin2TiltDown}));
    SendValue(kLiLin2AxisPan, panValue, kKindLiLin2AbsPan);
    SendValue(kLiLin2AxisTilt, tiltValue, kKindLiLin2AbsTilt);
    // NaN fails this test and leaves the zoom alone; infinity passes and is clamped to the largest
    // factor.
    if (zoom > 0.0f) {
        const double factor = std::clamp(static_cast<double>(zoom), kLiLin2MinZoom, kLiLin2MaxZoom);
        const double units = FactorToUnitsClamped(ZoomCurve::LiLin2, factor);
        SendValue(kLiLin2AxisZoom, static_cast<int>(std::floor(units + 0.5)), kKindLiLin2AbsZoom);
    }
}

void CLiLin2Device::CenterOnPoint(int x, int y)
{
    ScopedLock hold(DeviceLock());
    // Maps 0..100 across the picture to -100..100 from its centre: x 75 becomes 50. Points outside
    // are pulled to the edge first.
    m_centerX = 2 * std::clamp(x, 0, 100) - 100;
    m_centerY = 2 * std::clamp(y, 0, 100) - 100;
    m_centerPending = true;
    // Cleared so that Complete waits for readings that arrive after this call instead of aiming
    // from older ones.
    m_panKnown = m_tiltKnown = m_zoomKnown = false;
    SendQueries();
}

// The caller holds the lock. A report exactly kLiLin2ReportLifetimeMs old still counts. A pending
// centring is not affected.
void CLiLin2Device::ExpireReport()
{
    if (m_reportPending && Services().NowMs() - m_reportSince > kLiLin2ReportLifetimeMs)
        m_reportPending = false;
}

void CLiLin2Device::RequestPosition(CPositionRequest request)
{
    ScopedLock hold(DeviceLock());
    // Must come before the pending check below, or a report whose answers never came would block
    // new queries. A request that joins a waiting report does not restart its time.
    ExpireReport();
    m_positionRequest = std::move(request);
    // While a report waits, a newer request only changes who gets it.
    if (m_reportPending)
        return;
    m_panKnown = m_tiltKnown = m_zoomKnown = false;
    m_reportPending = true;
    m_reportSince = Services().NowMs();
    SendQueries();
}

void CLiLin2Device::OnReply(int kind, const BYTE* data, int length)
{
    // The reader has to accept the answer before data[1] is looked at; a rejected answer changes
    // nothing.
    const std::optional<int> value = ReadLiLin2Answer(data, length);
    if (!value)
        return;
    // A reading of another dome on the line is none of this one's.
    if (!AnswerIsOurs(data[1]))
        return;
    ScopedLock hold(DeviceLock());
    ExpireReport();
    switch (kind) {
    case kLiLin2PanReply: {
        // The dome's angle, un-reversed and with the offset taken off: what the client
        // sent to reach it.
        const double raw = std::floor(*value * 360.0 / kLiLin2PanUnits + 0.5);
        // Reverses SetAbsolutePosition: 11999 rounds to 270 degrees, and 360 - 270 gives back pan
        // 90 when there is no offset.
        m_lastPan = static_cast<float>(LiLin2Wrap(360.0 - raw - GetPanOffset()));
        m_panKnown = true;
        break;
    }
    case kLiLin2TiltReply:
        m_lastTilt = static_cast<float>(std::floor((*value - kLiLin2TiltHorizon) * 90.0 / kLiLin2TiltSpan + 0.5));
        m_tiltKnown = true;
        break;
    case kLiLin2ZoomReply:
        // The dome's own number is kept unclamped beside the factor, as the report passes on both.
        m_rawZoom = *value;
        m_lastZoom = static_cast<float>(UnitsToFactorClamped(ZoomCurve::LiLin2, *value));
        m_zoomKnown = true;
        break;
    default:
        return;
    }
    // The known flags stay set afterwards, so a further reading calls Complete again. That does
    // nothing, because raising a pending flag always clears them.
    if (m_panKnown && m_tiltKnown && m_zoomKnown)
        Complete();
}

// Runs under the lock held by OnReply. Each pending flag is lowered before its work, so one set of
// readings serves a request once. The report gives the position as read, before the centring move.
void CLiLin2Device::Complete()
{
    if (m_centerPending) {
        m_centerPending = false;
        const double zoom = std::max(1.0, static_cast<double>(m_lastZoom));
        const double pi = CentringPi();
        double pan = 0.0;
        double tilt = 0.0;
        // The offset from the centre shrinks with the zoom: 50 at factor 2 is 50 * 0.4444 / 100 /
        // 2, about 0.111 radians. Angles go in and come out in radians.
        CalcCenterPosition(m_centerX * kLiLin2FieldX / 100.0 / zoom, m_centerY * kLiLin2FieldY / 100.0 / zoom,
                           m_lastPan * pi / 180.0, m_lastTilt * pi / 180.0, &pan, &tilt);
        const double panDegrees = LiLin2Wrap(pan * 180.0 / pi);
        const double tiltDegrees = std::clamp(tilt * 180.0 / pi, 0.0, 90.0);
        // A zoom of 0 leaves the lens as it is. The pan is in the client's degrees, so
        // SetAbsolutePosition adds the offset again.
        SetAbsolutePosition(static_cast<float>(panDegrees), static_cast<float>(tiltDegrees), 0.0f);
    }
    if (m_reportPending) {
        m_reportPending = false;
        ReportPosition(m_positionRequest, m_lastPan, m_lastTilt, m_lastZoom, m_rawZoom);
    }
}
