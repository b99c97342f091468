#include "server/drivers/axis/axisdevice.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "server/connections/connection.h"
#include "server/connections/httpconnection.h"
#include "server/connections/statustext.h"
#include "server/devices/meantvalue.h"
#include "server/drivers/axis/axisreply.h"

namespace {

// The camera's speed range of a continuous move.
constexpr int kMaxSpeed = 100;
// Focus and iris move at the camera's fixed rates whatever speed the client asks for.
constexpr int kFocusRate = 10;
constexpr int kIrisRate = 50;
// Zoom value = 585 x factor - 584 on the camera's 1..9999 scale.
constexpr double kZoomPerFactor = 585.0;
constexpr double kZoomBase = 584.0;
constexpr int kMinZoom = 1;
constexpr int kMaxZoom = 9999;

// A signed speed of a diagonal: -100..100.
int ClampSpeed(int speed)
{
    return std::clamp(speed, -kMaxSpeed, kMaxSpeed);
}

// The speed of a single-axis move, whose direction comes from the operation: 0..100, so
// a negative speed never turns the camera the other way.
int ClampAxisSpeed(int speed)
{
    return std::clamp(speed, 0, kMaxSpeed);
}

// Truncates toward zero after clamping, so the conversion never leaves the int range.
int TruncateWithin(double value, int lo, int hi)
{
    return static_cast<int>(std::clamp(value, static_cast<double>(lo), static_cast<double>(hi)));
}

}   // namespace

int AxisCameraZoom(float factor)
{
    // A factor below 1, or none at all (NaN), counts as 1. The product is taken of what the
    // client meant (1.4 gives 235; the float just below 1.4 would give 234).
    const double f = factor >= 1.0f ? MeantValue(factor) : 1.0;
    return TruncateWithin(SnapWhole(kZoomPerFactor * f - kZoomBase), kMinZoom, kMaxZoom);
}

CAxisDevice::CAxisDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services),
      m_connection(dynamic_cast<CHTTPConnection*>(connection)),
      m_cameraNumber(record.comm)
{
}

CAxisDevice::~CAxisDevice() = default;

std::string CAxisDevice::GetStatusText() const
{
    // A record whose connection is no HTTP connection can never reach the camera.
    return m_connection != nullptr ? m_connection->GetStatus() : StatusNotConnected();
}

int CAxisDevice::GetPanSpeed() const
{
    ScopedLock hold(DeviceLock());
    return m_panSpeed;
}

int CAxisDevice::GetTiltSpeed() const
{
    ScopedLock hold(DeviceLock());
    return m_tiltSpeed;
}

CPositionRequest CAxisDevice::GetPositionRequest() const
{
    ScopedLock hold(DeviceLock());
    return m_positionRequest;
}

void CAxisDevice::Queue(const std::string& url, int kindMask)
{
    if (m_connection != nullptr)
        m_connection->Get(url, kindMask, 0, 0, std::string_view());
}

std::string CAxisDevice::PtzUrl(const char* parameters) const
{
    return FormatAlloc("http://%s/axis-cgi/com/ptz.cgi?camera=%d&%s", GetAddress().c_str(), m_cameraNumber,
                       parameters);
}

std::string CAxisDevice::ConfigUrl(const char* parameters) const
{
    return FormatAlloc("http://%s/axis-cgi/com/ptzconfig.cgi?camera=%d&%s", GetAddress().c_str(), m_cameraNumber,
                       parameters);
}

void CAxisDevice::QueueMove(int kindMask)
{
    Queue(FormatAlloc("http://%s/axis-cgi/com/ptz.cgi?camera=%d&continuouspantiltmove=%d,%d", GetAddress().c_str(),
                      m_cameraNumber, m_panSpeed, m_tiltSpeed),
          kindMask);
}

void CAxisDevice::QueueStop(int kindMask, int copyMask)
{
    QueueMove(kindMask | kKindStop);
    QueueMove(copyMask | kKindStop);
}

// --- Pan and tilt -----------------------------------------------------------------------

void CAxisDevice::PanRight(int speed)
{
    ScopedLock hold(DeviceLock());
    m_panSpeed = ClampAxisSpeed(speed);
    QueueMove(kKindPan);
}

void CAxisDevice::PanLeft(int speed)
{
    ScopedLock hold(DeviceLock());
    m_panSpeed = -ClampAxisSpeed(speed);
    QueueMove(kKindPan);
}

void CAxisDevice::TiltUp(int speed)
{
    ScopedLock hold(DeviceLock());
    m_tiltSpeed = ClampAxisSpeed(speed);
    QueueMove(kKindTilt);
}

void CAxisDevice::TiltDown(int speed)
{
    ScopedLock hold(DeviceLock());
    m_tiltSpeed = -ClampAxisSpeed(speed);
    QueueMove(kKindTilt);
}

void CAxisDevice::MoveDiagonal(int pan, int tilt)
{
    // The base's tilt is negative for up; the camera's is positive for up.
    ScopedLock hold(DeviceLock());
    m_panSpeed = ClampSpeed(pan);
    m_tiltSpeed = -ClampSpeed(tilt);
    QueueMove(kKindPanTilt);
}

void CAxisDevice::StopPan()
{
    ScopedLock hold(DeviceLock());
    m_panSpeed = 0;
    QueueStop(kKindPan, kKindAxisPanStopCopy);
}

void CAxisDevice::StopTilt()
{
    ScopedLock hold(DeviceLock());
    m_tiltSpeed = 0;
    QueueStop(kKindTilt, kKindAxisTiltStopCopy);
}

void CAxisDevice::StopPanTilt()
{
    ScopedLock hold(DeviceLock());
    m_panSpeed = 0;
    m_tiltSpeed = 0;
    QueueStop(kKindPanTilt, kKindAxisPanTiltStopCopy);
}

// --- Lens -------------------------------------------------------------------------------

void CAxisDevice::ZoomIn(int)
{
    Queue(PtzUrl("continuouszoommove=100"), kKindZoom);
}

void CAxisDevice::ZoomOut(int)
{
    Queue(PtzUrl("continuouszoommove=-100"), kKindZoom);
}

void CAxisDevice::StopZoom()
{
    // The stop twice, as for the axes; then focus and iris go back to the camera's
    // automatics for the new picture.
    const std::string stop = PtzUrl("continuouszoommove=0");
    Queue(stop, kKindZoom | kKindStop);
    Queue(stop, kKindAxisZoomStopCopy | kKindStop);
    Queue(PtzUrl("autofocus=on"), kKindAxisAutoFocus);
    Queue(PtzUrl("autoiris=on"), kKindAxisAutoIris);
}

void CAxisDevice::FocusFar(int)
{
    Queue(FormatAlloc("http://%s/axis-cgi/com/ptz.cgi?camera=%d&continuousfocusmove=%d", GetAddress().c_str(),
                      m_cameraNumber, kFocusRate),
          kKindNone);
}

void CAxisDevice::FocusNear(int)
{
    Queue(FormatAlloc("http://%s/axis-cgi/com/ptz.cgi?camera=%d&continuousfocusmove=%d", GetAddress().c_str(),
                      m_cameraNumber, -kFocusRate),
          kKindNone);
}

void CAxisDevice::StopFocus()
{
    Queue(PtzUrl("continuousfocusmove=0"), kKindAxisFocusStop | kKindStop);
}

void CAxisDevice::IrisOpen(int)
{
    Queue(FormatAlloc("http://%s/axis-cgi/com/ptz.cgi?camera=%d&riris=%d", GetAddress().c_str(), m_cameraNumber,
                      kIrisRate),
          kKindNone);
}

void CAxisDevice::IrisClose(int)
{
    Queue(FormatAlloc("http://%s/axis-cgi/com/ptz.cgi?camera=%d&riris=%d", GetAddress().c_str(), m_cameraNumber,
                      -kIrisRate),
          kKindNone);
}

void CAxisDevice::StopIris()
{
    Queue(PtzUrl("riris=0"), kKindAxisIrisStop | kKindStop);
}

// --- Presets and the on-screen menu --------------------------------------------------------

void CAxisDevice::GotoPreset(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    Queue(FormatAlloc("http://%s/axis-cgi/com/ptz.cgi?camera=%d&gotoserverpresetno=%d", GetAddress().c_str(),
                      m_cameraNumber, n + 1),
          kKindPreset);
}

void CAxisDevice::SetPreset(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    Queue(FormatAlloc("http://%s/axis-cgi/com/ptzconfig.cgi?camera=%d&setserverpresetno=%d", GetAddress().c_str(),
                      m_cameraNumber, n + 1),
          kKindStore);
}

void CAxisDevice::MenuOn()
{
    Queue(ConfigUrl("osdmenu=open"), kKindNone);
}

void CAxisDevice::MenuOff()
{
    Queue(ConfigUrl("osdmenu=close"), kKindNone);
}

void CAxisDevice::MenuUp()
{
    Queue(ConfigUrl("osdmenu=up"), kKindNone);
}

void CAxisDevice::MenuDown()
{
    Queue(ConfigUrl("osdmenu=down"), kKindNone);
}

void CAxisDevice::MenuLeft()
{
    Queue(ConfigUrl("osdmenu=left"), kKindNone);
}

void CAxisDevice::MenuRight()
{
    Queue(ConfigUrl("osdmenu=right"), kKindNone);
}

void CAxisDevice::MenuEnter()
{
    Queue(ConfigUrl("osdmenu=select"), kKindNone);
}

// --- Positions --------------------------------------------------------------------------

void CAxisDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    // The camera counts pan -180..180 and tilt upward.
    double p = pan;
    if (p > 180.0)
        p -= 360.0;
    const int cameraPan = TruncateWithin(p, -180, 180);
    const int cameraTilt = TruncateWithin(-static_cast<double>(tilt), -90, 90);
    Queue(FormatAlloc("http://%s/axis-cgi/com/ptz.cgi?camera=%d&pan=%d&tilt=%d&zoom=%d", GetAddress().c_str(),
                      m_cameraNumber, cameraPan, cameraTilt, AxisCameraZoom(zoom)),
          kKindAxisPosition);
}

void CAxisDevice::CenterOnPoint(int x, int y)
{
    // A picture of 100 x 100 makes the client's percentages the camera's coordinates.
    Queue(FormatAlloc("http://%s/axis-cgi/com/ptz.cgi?camera=%d&imagewidth=100&imageheight=100&center=%d,%d",
                      GetAddress().c_str(), m_cameraNumber, x, y),
          kKindAxisCentre);
}

void CAxisDevice::RequestPosition(CPositionRequest request)
{
    // One request is kept: when two clients ask before the camera answers, the answer
    // goes to the later one.
    {
        ScopedLock hold(DeviceLock());
        m_positionRequest = std::move(request);
    }
    if (m_connection != nullptr)
        m_connection->Get(PtzUrl("query=position"), kKindAxisPositionQuery, kAxisPositionReply, kHttpTextReply,
                          GetName());
}

void CAxisDevice::OnReply(int, const BYTE* data, int length)
{
    if (data == nullptr || length <= 0)
        return;
    const std::optional<AxisPosition> position =
        ParseAxisPosition(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
    if (!position)
        return;
    // The report goes out under the device lock: the listener's side only tries its
    // lock, so this never waits on a client.
    ScopedLock hold(DeviceLock());
    ReportPosition(m_positionRequest, position->pan, -position->tilt, static_cast<float>(position->zoom),
                   position->zoom);
}
