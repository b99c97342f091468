/*
 * Turns each camera operation into one HTTP GET for a CGI program and hands it to the connection's
 * queue with a kind mask that decides what it may replace there. Movement, lens and preset
 * requests are sent without looking at an answer. The position query is the exception:
 * RequestPosition stores the client and sends the query, OnReply parses the answer and reports it
 * to that client, and OnTick frees the query when no answer comes. These three share the pending
 * flag and the query time, and rely on the caller holding the device lock.
 */
#include "server/drivers/panasonicwv/panasonicwvdevice.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "server/connections/connection.h"
#include "server/connections/httpconnection.h"
#include "server/connections/statustext.h"
#include "server/devices/deviceservices.h"
#include "server/devices/meantvalue.h"
#include "server/drivers/panasonicwv/panasonicwvreply.h"

namespace {

constexpr int kPanasonicWVMaxClientSpeed = 100;
constexpr int kPanasonicWVMaxCameraSpeed = 255;
// The centring picture.
constexpr int kPanasonicWVPictureWidth = 640;
constexpr int kPanasonicWVPictureHeight = 480;
// Bounds of a tenths value sent; far beyond anything the camera takes, they only keep the
// conversion to int defined.
constexpr double kPanasonicWVMaxTenths = 1e8;

// The camera's speed 0..255 for a client speed; the direction comes from the operation.
int PanasonicWVSpeed(int speed)
{
    // Multiplies before dividing, so the integer division loses only the final fraction: 50 gives
    // 12750 / 100 = 127, 1 gives 2 and 100 gives 255. A negative speed becomes 0 and so cannot
    // reverse the direction the operation has chosen.
    return std::clamp(speed, 0, kPanasonicWVMaxClientSpeed) * kPanasonicWVMaxCameraSpeed /
           kPanasonicWVMaxClientSpeed;
}

// Ten times the value the client meant, truncated toward zero.
int PanasonicWVTenths(float value)
{
    // The caller must rule out NaN first, since clamp lets it through and its conversion to int is
    // undefined.
    return static_cast<int>(std::clamp(ScaleMeant(value, 10.0), -kPanasonicWVMaxTenths, kPanasonicWVMaxTenths));
}

// A percentage of the picture scaled onto `size` pixels (integer, truncated).
int PanasonicWVPixels(int percent, int size)
{
    // Widened before the multiplication so that a large percentage cannot overflow int: 50 of 640
    // is 320, and 33 of 480 is 158.4, cut to 158.
    const long long pixels = static_cast<long long>(percent) * size / 100;
    return static_cast<int>(std::clamp<long long>(pixels, INT32_MIN, INT32_MAX));
}

}   // namespace

// The cast yields null for a connection of another type, and the other methods test for that. The
// page numbers start from a random seed, so a restarted server does not repeat the same series.
CPanasonicWVDevice::CPanasonicWVDevice(const CCamConfig& record, CConnection* connection,
                                       DeviceServices& services)
    : CCamDevice(record, services),
      m_connection(dynamic_cast<CHTTPConnection*>(connection)),
      m_pageNumbers(static_cast<std::minstd_rand::result_type>(std::random_device{}()))
{
}

CPanasonicWVDevice::~CPanasonicWVDevice() = default;

std::string CPanasonicWVDevice::GetStatusText() const
{
    // Takes no lock: the pointer is const and set once in the constructor.
    return m_connection != nullptr ? m_connection->GetStatus() : StatusNotConnected();
}

bool CPanasonicWVDevice::IsQueryPending() const
{
    ScopedLock hold(DeviceLock());
    return m_queryPending;
}

CPositionRequest CPanasonicWVDevice::GetPositionRequest() const
{
    // Returns a copy made under the lock, because a new client request may overwrite the strings
    // at any time.
    ScopedLock hold(DeviceLock());
    return m_positionRequest;
}

void CPanasonicWVDevice::Queue(const std::string& url, int kindMask)
{
    // The zeros and the empty name mean that no reply kind is asked for, so OnReply ignores
    // whatever these requests bring back.
    if (m_connection != nullptr)
        m_connection->Get(url, kindMask, 0, 0, std::string_view());
}

std::string CPanasonicWVDevice::Url(const char* path) const
{
    // The path is passed as an argument and not as part of the format, so a percent sign in it
    // would be harmless.
    return FormatAlloc("http://%s/cgi-bin/%s", GetAddress().c_str(), path);
}

// --- Pan and tilt -----------------------------------------------------------------------

void CPanasonicWVDevice::PanRight(int speed)
{
    Queue(FormatAlloc("http://%s/cgi-bin/directctrl?rpan=%d", GetAddress().c_str(), PanasonicWVSpeed(speed)),
          kKindPan);
}

void CPanasonicWVDevice::PanLeft(int speed)
{
    // The sign is applied after the conversion: PanLeft(50) sends rpan=-127, the mirror of
    // PanRight(50).
    Queue(FormatAlloc("http://%s/cgi-bin/directctrl?rpan=%d", GetAddress().c_str(), -PanasonicWVSpeed(speed)),
          kKindPan);
}

void CPanasonicWVDevice::StopPan()
{
    Queue(Url("directctrl?rpan=0"), kKindPan | kKindStop);
}

void CPanasonicWVDevice::TiltUp(int speed)
{
    Queue(FormatAlloc("http://%s/cgi-bin/directctrl?rtilt=%d", GetAddress().c_str(), -PanasonicWVSpeed(speed)),
          kKindTilt);
}

void CPanasonicWVDevice::TiltDown(int speed)
{
    Queue(FormatAlloc("http://%s/cgi-bin/directctrl?rtilt=%d", GetAddress().c_str(), PanasonicWVSpeed(speed)),
          kKindTilt);
}

void CPanasonicWVDevice::StopTilt()
{
    Queue(Url("directctrl?rtilt=0"), kKindTilt | kKindStop);
}

// --- Lens -------------------------------------------------------------------------------

void CPanasonicWVDevice::ZoomIn(int)
{
    Queue(Url("directctrl?rzoom=3"), kKindZoom);
}

void CPanasonicWVDevice::ZoomOut(int)
{
    Queue(Url("directctrl?rzoom=-3"), kKindZoom);
}

void CPanasonicWVDevice::StopZoom()
{
    const std::string stop = Url("directctrl?rzoom=0");
    Queue(stop, kKindZoom | kKindStop);
    Queue(stop, kKindPanasonicWVZoomStopCopy | kKindStop);
}

void CPanasonicWVDevice::FocusFar(int)
{
    Queue(Url("directctrl?focus=1"), kKindZoom);
}

void CPanasonicWVDevice::FocusNear(int)
{
    Queue(Url("directctrl?focus=-1"), kKindZoom);
}

void CPanasonicWVDevice::StopFocus()
{
    const std::string stop = Url("directctrl?rfocus=0");
    Queue(stop, kKindZoom | kKindStop);
    Queue(stop, kKindPanasonicWVFocusStopCopy | kKindStop);
}

void CPanasonicWVDevice::IrisOpen(int)
{
    Queue(Url("camctrl?iris=1"), kKindZoom);
}

void CPanasonicWVDevice::IrisClose(int)
{
    Queue(Url("camctrl?iris=-1"), kKindZoom);
}

void CPanasonicWVDevice::StopIris()
{
    const std::string stop = Url("camctrl?iris=0");
    Queue(stop, kKindZoom | kKindStop);
    Queue(stop, kKindPanasonicWVIrisStopCopy | kKindStop);
}

// --- Presets and automatic modes -----------------------------------------------------------

void CPanasonicWVDevice::SetPreset(int n)
{
    if (n < 0)
        return;
    Queue(FormatAlloc("http://%s/cgi-bin/camposiset?presetset=%d", GetAddress().c_str(), n), kKindStore);
}

void CPanasonicWVDevice::GotoPreset(int n)
{
    if (n < 0)
        return;
    Queue(FormatAlloc("http://%s/cgi-bin/camctrl?preset=%d", GetAddress().c_str(), n), kKindPanasonicWVGotoPreset);
}

void CPanasonicWVDevice::StartAutoPan(int)
{
    Queue(Url("camctrl?atmode=atpan&atpan=on"), kKindPanasonicWVAutoMode);
}

void CPanasonicWVDevice::StartScan(int)
{
    Queue(Url("camctrl?atmode=seq&atpan=on"), kKindPanasonicWVAutoMode);
}

void CPanasonicWVDevice::StopAutoPan()
{
    Queue(Url("camctrl?atpan=off"), kKindPanasonicWVAutoMode);
}

void CPanasonicWVDevice::StopScan()
{
    // The same request and mask as StopAutoPan; a start still waiting in the queue under this mask
    // gives way to it.
    Queue(Url("camctrl?atpan=off"), kKindPanasonicWVAutoMode);
}

// --- Positions --------------------------------------------------------------------------

void CPanasonicWVDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // Must come before the conversion to tenths, which cannot take NaN. An infinite value is
    // refused here as well and not sent as the clamped bound.
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    std::string url = FormatAlloc("http://%s/cgi-bin/absctrl?pan=%d&tilt=%d", GetAddress().c_str(),
                                  PanasonicWVTenths(pan), PanasonicWVTenths(tilt));
    // A zoom of 0 (or none at all) leaves the camera's zoom as it is.
    if (zoom != 0.0f && std::isfinite(zoom))
        url += FormatAlloc("&zoom=%d", PanasonicWVTenths(zoom));
    // Zoom travels in the same URL, so a newer position replaces all three values together. Pan
    // 123.5, tilt 45.5 and zoom 2.5 give pan=1235&tilt=455&zoom=25.
    Queue(url, kKindPanasonicWVPosition);
}

void CPanasonicWVDevice::CenterOnPoint(int x, int y)
{
    // The resolution in the URL has to match the width constant the pixels are scaled to; the
    // point (50, 50) becomes 320, 240.
    Queue(FormatAlloc("http://%s/cgi-bin/camctrl?center_x=%d&center_y=%d&resolution=640", GetAddress().c_str(),
                      PanasonicWVPixels(x, kPanasonicWVPictureWidth), PanasonicWVPixels(y, kPanasonicWVPictureHeight)),
          kKindPanasonicWVCentre);
}

void CPanasonicWVDevice::RequestPosition(CPositionRequest request)
{
    // One request is kept; while a query is outstanding its answer goes to the latest.
    m_positionRequest = std::move(request);
    if (m_queryPending || m_connection == nullptr)
        return;
    const int page = static_cast<int>(m_pageNumbers() % 32768u);
    m_connection->Get(FormatAlloc("http://%s/cgi-bin/absget?page=%d", GetAddress().c_str(), page),
                      kKindPanasonicWVPositionQuery, kPanasonicWVPositionReply, kHttpTextReply, GetName());
    // Set after the request is queued, which is in order because the caller holds the device lock:
    // the reply thread needs that lock too, so it cannot handle an answer before the flag is up.
    m_queryTimeMs = Services().NowMs();
    m_queryPending = true;
}

void CPanasonicWVDevice::OnTick()
{
    CCamDevice::OnTick();
    if (!m_queryPending)
        return;
    const std::int64_t now = Services().NowMs();
    // A query sent at 10000 is given up at 15000. Without the first test, a clock that had jumped
    // back would keep the flag set until it had caught up again.
    if (now < m_queryTimeMs || now - m_queryTimeMs >= kPanasonicWVQueryTimeoutMs)
        m_queryPending = false;
}

void CPanasonicWVDevice::OnReply(int kind, const BYTE* data, int length)
{
    // The length is checked before it becomes a size_t, where a negative value would turn into a
    // huge one.
    if (kind != kPanasonicWVPositionReply || data == nullptr || length <= 0)
        return;
    const std::optional<PanasonicWVPosition> position = ParsePanasonicWVPosition(
        std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
    // An answer that cannot be read leaves the query pending, so a new one goes out only after a
    // readable answer or the timeout in OnTick.
    if (!position)
        return;
    // The flag is cleared without being tested, so an answer arriving after the timeout is still
    // reported, to the latest client stored.
    m_queryPending = false;
    ReportPosition(m_positionRequest, static_cast<float>(position->pan), static_cast<float>(position->tilt),
                   static_cast<float>(position->zoom), 1);
}
