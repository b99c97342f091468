/*
 * Turns camera commands into 11-byte frames and runs the two-step position exchange with the dome.
 * Movement, lens and menu methods choose command bytes and hand them to SendFrame. RequestPosition
 * and CenterOnPoint first record what is wanted and then send a pan/tilt query. OnReply keeps that
 * answer, asks for the zoom, and on the zoom answer reports to the waiting clients before it
 * carries out a pending centring through SetAbsolutePosition. OnTick drops requests and centrings
 * that have waited too long. The state shared by these paths is read and written under the device
 * lock.
 */
#include "server/drivers/samsung/samsungtdevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/devices/meantvalue.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/samsung/samsungdevice.h"
#include "server/drivers/samsung/samsungrequests.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace {

constexpr BYTE kTPosition = 0xE0;
// Command 2 of the position commands (byte 4 after E0).
constexpr BYTE kTQueryPanTilt = 0x01;
constexpr BYTE kTQueryZoom = 0x02;
constexpr BYTE kTSetPanTilt = 0x04;
constexpr BYTE kTSetZoom = 0x07;
constexpr BYTE kTExecute = 0x15;

// Picture width and height in radians at zoom factor 1.
constexpr double kSamsungTFieldX = 0.45555555555555555;
constexpr double kSamsungTFieldY = 0.3416666666666667;

// A factor at or below this sends no zoom.
constexpr float kSamsungTMinZoom = 0.1f;
// The tilt word's span in degrees.
constexpr double kSamsungTMinTilt = -5.0;
constexpr double kSamsungTMaxTilt = 185.0;

// The low 16 bits of a value truncated toward zero, without an overflowing conversion.
std::uint16_t SamsungTWord(double value)
{
    // Converting a NaN, an infinity or a double beyond the integer's range is undefined in C++,
    // hence this test and the clamp below. A value of -1 comes out as FFFF.
    if (!std::isfinite(value))
        return 0;
    const auto n = static_cast<long long>(std::clamp(std::trunc(value), -1.0e12, 1.0e12));
    return static_cast<std::uint16_t>(n & 0xFFFF);
}

BYTE HighByte(std::uint16_t w)
{
    return static_cast<BYTE>(w >> 8);
}

BYTE LowByte(std::uint16_t w)
{
    return static_cast<BYTE>(w & 0xFF);
}

}   // namespace

CSamsungTDevice::CSamsungTDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection), m_lastQuery(services.NowMs())
{
}

CSamsungTDevice::~CSamsungTDevice() = default;

std::string CSamsungTDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

// Callers already hold the device lock. Only a query announces a reply kind and the 11-byte answer
// length to the connection; other commands pass 0 for both, so no answer is expected for them.
void CSamsungTDevice::SendFrame(BYTE command1, BYTE command2, BYTE d1, BYTE d2, BYTE d3, BYTE d4, int kindMask,
                                bool query)
{
    if (m_connection == nullptr)
        return;
    const SamsungTFrame frame = BuildSamsungTFrame(m_config.addr485, command1, command2, d1, d2, d3, d4);
    m_connection->Send(frame.data(), static_cast<int>(frame.size()), kindMask, m_config.addr485,
                       query ? kSamsungReplyKind : 0, query ? kSamsungTAnswerLength : 0, m_config.name);
}

void CSamsungTDevice::SendPanTiltQuery()
{
    // Restarts the lifetime of the whole request list, not just of the newest entry: OnTick
    // measures from this one stamp. The zoom query does not touch it.
    m_lastQuery = Services().NowMs();
    SendFrame(kTPosition, kTQueryPanTilt, 0x00, 0x00, 0x00, 0x00, kKindSamsungTQuery, true);
}

void CSamsungTDevice::PanLeft(int speed)
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x04, ScaleSamsungTSpeed(speed), 0x00, 0x00, 0x00, kKindPan);
}

void CSamsungTDevice::PanRight(int speed)
{
    ScopedLock lock(DeviceLock());
    // At address 1 and speed 50 the speed byte is 50 * 63 / 100 = 31, and the frame reads A0 01 00
    // 00 02 1F 00 00 00 AF DD.
    SendFrame(0x00, 0x02, ScaleSamsungTSpeed(speed), 0x00, 0x00, 0x00, kKindPan);
}

void CSamsungTDevice::StopPan()
{
    ScopedLock lock(DeviceLock());
    // A stop sets both direction bits of its axis: 04 + 02 = 06 here, 08 + 10 = 18 for tilt, all
    // four = 1E for the joint stop. Zoom, focus and iris stops combine their two commands in the
    // same way.
    SendFrame(0x00, 0x06, 0x00, 0x00, 0x00, 0x00, kKindSamsungTPanStop);
}

void CSamsungTDevice::TiltUp(int speed)
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x08, 0x00, ScaleSamsungTSpeed(speed), 0x00, 0x00, kKindTilt);
}

void CSamsungTDevice::TiltDown(int speed)
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x10, 0x00, ScaleSamsungTSpeed(speed), 0x00, 0x00, kKindTilt);
}

void CSamsungTDevice::StopTilt()
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x18, 0x00, 0x00, 0x00, 0x00, kKindSamsungTTiltStop);
}

void CSamsungTDevice::MoveDiagonal(int pan, int tilt)
{
    // Bounded before abs(): INT_MIN has no magnitude.
    pan = BoundVector(pan);
    tilt = BoundVector(tilt);
    // Negative tilt is up and negative pan is left, with the same bits as the single-axis moves.
    // Pan -50, tilt 30 gives 10 + 04 = 14 hex with speeds 31 and 18. A zero component still picks
    // right or down, but at speed 0.
    const BYTE command = static_cast<BYTE>((tilt < 0 ? 0x08 : 0x10) + (pan < 0 ? 0x04 : 0x02));
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, command, ScaleSamsungTSpeed(std::abs(pan)), ScaleSamsungTSpeed(std::abs(tilt)), 0x00, 0x00,
              kKindPanTilt);
}

void CSamsungTDevice::StopPanTilt()
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, kKindSamsungTPanTiltStop);
}

void CSamsungTDevice::ZoomIn(int)
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x20, 0x00, 0x00, 0x04, 0x00, kKindZoom);
}

void CSamsungTDevice::ZoomOut(int)
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x40, 0x00, 0x00, 0x04, 0x00, kKindZoom);
}

void CSamsungTDevice::StopZoom()
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x60, 0x00, 0x00, 0x00, 0x00, kKindSamsungTZoomStop);
}

void CSamsungTDevice::FocusFar(int)
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x01, 0x00, 0x00, 0x00, 0x12, 0x00, kKindSamsungTFocus);
}

void CSamsungTDevice::FocusNear(int)
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x02, 0x00, 0x00, 0x00, 0x12, 0x00, kKindSamsungTFocus);
}

void CSamsungTDevice::StopFocus()
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x03, 0x00, 0x00, 0x00, 0x00, 0x00, kKindSamsungTFocusStop);
}

void CSamsungTDevice::IrisOpen(int)
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x10, 0x00, 0x00, 0x00, 0x12, 0x00, kKindSamsungTIris);
}

void CSamsungTDevice::IrisClose(int)
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x08, 0x00, 0x00, 0x00, 0x12, 0x00, kKindSamsungTIris);
}

void CSamsungTDevice::StopIris()
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x18, 0x00, 0x00, 0x00, 0x00, 0x00, kKindSamsungTIrisStop);
}

void CSamsungTDevice::SetPreset(int n)
{
    // Without this test the cast to a byte would turn 256 into preset 0.
    if (n < 0 || n > 0xFF)
        return;
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x03, static_cast<BYTE>(n), 0x00, 0x00, 0x00, kKindStore);
}

void CSamsungTDevice::GotoPreset(int n)
{
    if (n < 0 || n > 0xFF)
        return;
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x07, static_cast<BYTE>(n), 0x00, 0x00, 0x00, kKindPreset);
}

void CSamsungTDevice::MenuOn()
{
    ScopedLock lock(DeviceLock());
    // Set when the command is issued; no answer from the dome confirms it. On and off share
    // command B1 and differ only in the first data byte.
    m_menuMode = TRUE;
    SendFrame(0x00, 0xB1, 0x00, 0x00, 0x00, 0x00, kKindNone);
}

void CSamsungTDevice::MenuOff()
{
    ScopedLock lock(DeviceLock());
    m_menuMode = FALSE;
    SendFrame(0x00, 0xB1, 0x01, 0x00, 0x00, 0x00, kKindNone);
}

void CSamsungTDevice::MenuLeft()
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x02, 0x00, 0x07, 0x00, 0x00, 0x00, kKindNone);
}

void CSamsungTDevice::MenuEnter()
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x01, 0x00, 0x06, 0x00, 0x00, 0x00, kKindNone);
}

void CSamsungTDevice::StartAutoPan(int)
{
    ScopedLock lock(DeviceLock());
    SendFrame(0x00, 0x13, 0x00, 0x10, 0x03, 0x00, kKindNone);
}

void CSamsungTDevice::ResetCamera()
{
    ScopedLock lock(DeviceLock());
    // Waiting requests stay. If the centring's query is still answered, that answer serves them
    // without moving the dome.
    m_centrePending = false;
}

void CSamsungTDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    ScopedLock lock(DeviceLock());
    // The offset goes on before wrapping, so the sum is back in 0..360 when it is scaled; 360
    // becomes 44799, which still fits the 16-bit word. OnReply takes the same offset off again.
    const double p = WrapDegrees(MeantValue(pan) + m_panOffset);
    const std::uint16_t panWord = SamsungTWord(SnapWhole(p * kSamsungTPanScale / 360.0));
    // The tilt word spans -5..185 degrees; beyond them its 16 bits would wrap round to the
    // other end, so the tilt is bounded rather than wrapped.
    const double t = std::clamp(MeantValue(tilt), kSamsungTMinTilt, kSamsungTMaxTilt);
    // Adding 5 moves the lowest tilt to unit 0: tilt 90 gives 95 * 23644 / 190 = 11822, sent as 2E
    // 2E.
    const std::uint16_t tiltWord = SamsungTWord(SnapWhole((t + 5.0) * kSamsungTTiltScale / 190.0));
    SendFrame(kTPosition, kTSetPanTilt, HighByte(panWord), LowByte(panWord), HighByte(tiltWord), LowByte(tiltWord),
              kKindSamsungTPanTilt);
    // A NaN fails this comparison as well, so it sends no zoom frame, just as a factor of 0 does.
    if (zoom > kSamsungTMinZoom) {
        // The clamped curve stays inside its table (0..1470 units) for any factor.
        const double units =
            std::max(0.0, std::trunc(SnapWhole(FactorToUnitsClamped(ZoomCurve::SamsungT, MeantValue(zoom)))));
        const std::uint16_t zoomWord = SamsungTWord(units);
        SendFrame(kTPosition, kTSetZoom, HighByte(zoomWord), LowByte(zoomWord), 0x00, 0x00, kKindSamsungTZoomTo);
    }
    // Goes out last, after the target frames. Each frame of the move has its own kind mask, so
    // none of them takes another's place while waiting.
    SendFrame(kTPosition, kTExecute, 0x00, 0x00, 0x00, 0x00, kKindSamsungTExecute);
}

void CSamsungTDevice::CenterOnPoint(int x, int y)
{
    ScopedLock lock(DeviceLock());
    m_centrePending = true;
    m_centreSince = Services().NowMs();
    // Maps 0..100 across the picture to -100..100 from its centre: 75 becomes 50, and 50 becomes
    // 0. A second call overwrites a centring still waiting, so the latest point wins.
    m_centreOffsetX = 2 * std::clamp(x, 0, 100) - 100;
    m_centreOffsetY = 2 * std::clamp(y, 0, 100) - 100;
    SendPanTiltQuery();
}

void CSamsungTDevice::RequestPosition(CPositionRequest request)
{
    ScopedLock lock(DeviceLock());
    AddSamsungRequest(m_requests, std::move(request), kSamsungMaxRequests);
    // Sent even when the list already held an equal request, so a client asking again triggers a
    // fresh query. One answer pair serves all waiting clients.
    SendPanTiltQuery();
}

void CSamsungTDevice::OnTick()
{
    ScopedLock lock(DeviceLock());
    const std::int64_t now = Services().NowMs();
    // Since each new query moves m_lastQuery, a request made at 0 s followed by another at 10 s
    // lapses with it at 22 s, not at 12 s.
    if (!m_requests.empty() && now - m_lastQuery >= kSamsungTRequestLifetimeMs)
        m_requests.clear();
    if (m_centrePending && now - m_centreSince > kSamsungPendingLifetimeMs)
        m_centrePending = false;
}

void CSamsungTDevice::OnReply(int /*kind: only position answers are asked for*/, const BYTE* data, int length)
{
    ScopedLock lock(DeviceLock());
    // An answer of another dome on the line is no answer to this one's query.
    if (data != nullptr && length > 1 && !AnswerIsOurs(data[1]))
        return;
    SamsungTAnswer answer;
    // Null or wrongly sized data gets past the address test above and is counted as an error here.
    switch (ReadSamsungTAnswer(data, length, answer)) {
    case SamsungTAnswerStatus::Malformed:
        CountError();
        return;
    case SamsungTAnswerStatus::NotPosition:
        return;
    case SamsungTAnswerStatus::Ok:
        break;
    }

    if (answer.kind == kTQueryPanTilt) {
        // Word 5780 hex (22400) reads as 180.004 degrees before the offset comes off; tilt word
        // 15E0 (5600) reads as 45.001 - 5 = 40.001. Wrapping brings a result below 0 after the
        // offset back into 0..360.
        m_answerPan = WrapDegrees(answer.word1 * 360.0 / kSamsungTPanScale - m_panOffset);
        m_answerTilt = answer.word2 * 190.0 / kSamsungTTiltScale - 5.0;
        // The clients and the centring keep waiting: both need the zoom, which only the next
        // answer brings.
        SendFrame(kTPosition, kTQueryZoom, 0x00, 0x00, 0x00, 0x00, kKindSamsungTQuery, true);
        return;
    }
    if (answer.kind != kTQueryZoom)
        return;

    const int zoomUnits = static_cast<int>(answer.word1);
    // At least 1: the centring divides by it.
    const double zoom = std::max(1.0, UnitsToFactorClamped(ZoomCurve::SamsungT, zoomUnits));
    for (const CPositionRequest& request : m_requests)
        ReportPosition(request, static_cast<float>(m_answerPan), static_cast<float>(m_answerTilt),
                       static_cast<float>(zoom), zoomUnits);
    m_requests.clear();

    if (m_centrePending) {
        m_centrePending = false;
        // Checked here too, because an answer can arrive after the lifetime has ended but before
        // OnTick has cleared the flag.
        if (Services().NowMs() - m_centreSince > kSamsungPendingLifetimeMs)
            return;
        const double pi = CentringPi();
        double newPan = 0.0;
        double newTilt = 0.0;
        // Works in radians. The offset shrinks with the zoom because a magnified picture covers a
        // smaller angle: offset 50 at zoom 2 gives 50 * 0.4556 / 100 / 2 = 0.114 horizontally.
        CalcCenterPosition(m_centreOffsetX * kSamsungTFieldX / 100.0 / zoom,
                           m_centreOffsetY * kSamsungTFieldY / 100.0 / zoom, m_answerPan * pi / 180.0,
                           m_answerTilt * pi / 180.0, &newPan, &newTilt);
        const double targetPan = WrapDegrees(newPan * 180.0 / pi);
        const double targetTilt = std::clamp(newTilt * 180.0 / pi, 0.0, 90.0);
        // This takes the device lock again while OnReply holds it, so the lock must allow re-entry
        // by the same thread. The target is free of the pan offset, which the call adds back, and
        // zoom 0 sends no zoom frame.
        SetAbsolutePosition(static_cast<float>(targetPan), static_cast<float>(targetTilt), 0.0f);
    }
}

std::size_t CSamsungTDevice::GetWaitingRequests() const
{
    ScopedLock lock(DeviceLock());
    return m_requests.size();
}

bool CSamsungTDevice::IsCentrePending() const
{
    ScopedLock lock(DeviceLock());
    return m_centrePending;
}
