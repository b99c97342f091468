/*
 * Turns each camera operation into a query string and queues it as a GET, through one helper for
 * each CGI script and a separate one for queries that expect an answer. RequestPosition and
 * CenterOnPoint first store what they need under the device lock and then queue the same position
 * query. The answer comes back on another thread through OnReply, which either turns it into an
 * absolute move for a waiting centring or reports it. Without an HTTP connection the helpers drop
 * everything quietly, so the operations themselves need no check.
 */
#include "server/drivers/samsungip/samsungip2device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "server/connections/connection.h"
#include "server/connections/httpconnection.h"
#include "server/drivers/samsungip/samsungipcommon.h"
#include "server/drivers/samsungip/samsungipreply.h"

namespace {

// Has no trailing ampersand, so every suffix joined to it must begin with one.
constexpr const char* kSamsungIP2Continuous = "msubmenu=continuous&action=control";
// Reporting and centring send this same text under different kind masks, so a waiting query of one
// is not replaced by the other's.
constexpr const char* kSamsungIP2PositionQuery = "msubmenu=query&action=view&Query=Pan,Tilt,Zoom";

// Cuts off values below -100 before std::abs, which is undefined for INT_MIN: -250 gives 100 and
// -40 gives 40. A large positive value passes through, and SamsungIPSpeedStep clamps it.
int SamsungIP2Magnitude(int speed)
{
    return speed < -100 ? 100 : std::abs(speed);
}

}   // namespace

// The cast yields null for a null connection as well as for one of another type. The driver does
// not own the connection, which must outlive it.
CSamsungIP2Device::CSamsungIP2Device(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(dynamic_cast<CHTTPConnection*>(connection))
{
}

CSamsungIP2Device::~CSamsungIP2Device() = default;

std::string CSamsungIP2Device::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

// Locks because OnReply clears the flag on the reply thread.
bool CSamsungIP2Device::IsCentrePending() const
{
    ScopedLock hold(DeviceLock());
    return m_centerPending;
}

void CSamsungIP2Device::SendPtzCgi(const std::string& query)
{
    // The query goes in as an argument and not as the format, so a percent sign in it would be
    // copied unchanged.
    if (m_connection != nullptr)
        m_connection->Get(FormatAlloc("http://%s/cgi-bin/ptz.cgi?%s", GetAddress().c_str(), query.c_str()),
                          kKindNone, 0, 0, std::string_view());
}

void CSamsungIP2Device::SendPtzControl(const std::string& query, int kindMask)
{
    if (m_connection != nullptr)
        m_connection->Get(
            FormatAlloc("http://%s/stw-cgi/ptzcontrol.cgi?%s", GetAddress().c_str(), query.c_str()), kindMask, 0,
            0, std::string_view());
}

void CSamsungIP2Device::SendPtzConfig(const std::string& query)
{
    if (m_connection != nullptr)
        m_connection->Get(FormatAlloc("http://%s/stw-cgi/ptzconfig.cgi?%s", GetAddress().c_str(), query.c_str()),
                          kKindStore, 0, 0, std::string_view());
}

// Differs from SendPtzControl in asking for a text answer under the reply kind that OnReply tests
// for; sent the other way, a position query would never be answered there.
void CSamsungIP2Device::QueryPtzControl(const std::string& query, int kindMask)
{
    if (m_connection != nullptr)
        m_connection->Get(
            FormatAlloc("http://%s/stw-cgi/ptzcontrol.cgi?%s", GetAddress().c_str(), query.c_str()), kindMask,
            kSamsungIPPositionReply, kHttpTextReply, GetName());
}

void CSamsungIP2Device::QueuePosition(float pan, float tilt, float zoom)
{
    // Written as "at least 1" so that a NaN fails the comparison and becomes 1, like a zoom of 0.
    const double z = zoom >= 1.0f ? static_cast<double>(zoom) : 1.0;
    SendPtzControl(FormatAlloc("msubmenu=absolute&action=control&Pan=%.2f&Tilt=%.2f&Zoom=%.2f",
                               static_cast<double>(pan), static_cast<double>(tilt), z),
                   kKindSamsungIP2Position);
}

// --- Movement ----------------------------------------------------------------------------

void CSamsungIP2Device::PanLeft(int speed)
{
    // The minus sign can stand in the format because the step is never 0 or negative. Speed 50
    // gives 300 / 100 = 3, hence "&Pan=-3"; even speed 0 moves, at step 1.
    SendPtzControl(FormatAlloc("%s&Pan=-%d", kSamsungIP2Continuous, SamsungIPSpeedStep(speed)), kKindPan);
}

void CSamsungIP2Device::PanRight(int speed)
{
    SendPtzControl(FormatAlloc("%s&Pan=%d", kSamsungIP2Continuous, SamsungIPSpeedStep(speed)), kKindPan);
}

void CSamsungIP2Device::TiltUp(int speed)
{
    SendPtzControl(FormatAlloc("%s&Tilt=%d", kSamsungIP2Continuous, SamsungIPSpeedStep(speed)), kKindTilt);
}

void CSamsungIP2Device::TiltDown(int speed)
{
    SendPtzControl(FormatAlloc("%s&Tilt=-%d", kSamsungIP2Continuous, SamsungIPSpeedStep(speed)), kKindTilt);
}

void CSamsungIP2Device::MoveDiagonal(int pan, int tilt)
{
    // Each axis at its own step; the base's negative tilt (up) is the camera's positive.
    const int panStep = SamsungIPSpeedStep(SamsungIP2Magnitude(pan));
    const int tiltStep = SamsungIPSpeedStep(SamsungIP2Magnitude(tilt));
    std::string suffix;
    // With both axes at 0 neither branch below adds anything, so the halt has to be spelled out
    // here.
    if (pan == 0 && tilt == 0)
        suffix = "&Pan=0&Tilt=0";
    // An axis at 0 is left out, because its computed step would be 1 and set it moving. For pan
    // -50 and tilt 30 the suffix is "&Pan=-3&Tilt=-1": 6 x 30 is 180, below 200, so the tilt gets
    // step 1.
    if (pan < 0)
        suffix += FormatAlloc("&Pan=-%d", panStep);
    else if (pan > 0)
        suffix += FormatAlloc("&Pan=%d", panStep);
    if (tilt < 0)
        suffix += FormatAlloc("&Tilt=%d", tiltStep);
    else if (tilt > 0)
        suffix += FormatAlloc("&Tilt=-%d", tiltStep);
    SendPtzControl(kSamsungIP2Continuous + suffix, kKindPanTilt);
}

void CSamsungIP2Device::StopPan()
{
    SendPtzControl(FormatAlloc("%s&Pan=0", kSamsungIP2Continuous), kKindSamsungIP2PanStop | kKindStop);
}

void CSamsungIP2Device::StopTilt()
{
    SendPtzControl(FormatAlloc("%s&Tilt=0", kSamsungIP2Continuous), kKindSamsungIP2TiltStop | kKindStop);
}

void CSamsungIP2Device::StopPanTilt()
{
    SendPtzControl(FormatAlloc("%s&Pan=0&Tilt=0", kSamsungIP2Continuous), kKindSamsungIP2Stop | kKindStop);
}

// --- Lens ----------------------------------------------------------------------------------

void CSamsungIP2Device::ZoomIn(int)
{
    // The rate is fixed and only its sign changes with the direction; the client's speed is
    // ignored.
    SendPtzControl(FormatAlloc("%s&Zoom=2", kSamsungIP2Continuous), kKindZoom);
}

void CSamsungIP2Device::ZoomOut(int)
{
    SendPtzControl(FormatAlloc("%s&Zoom=-2", kSamsungIP2Continuous), kKindZoom);
}

void CSamsungIP2Device::StopZoom()
{
    SendPtzControl(FormatAlloc("%s&Zoom=0", kSamsungIP2Continuous), kKindSamsungIP2ZoomStop | kKindStop);
}

void CSamsungIP2Device::FocusFar(int)
{
    // Far and near share a mask, so of two that are still waiting only the newer goes out.
    SendPtzControl(FormatAlloc("%s&Focus=Far", kSamsungIP2Continuous), kKindSamsungIP2Focus);
}

void CSamsungIP2Device::FocusNear(int)
{
    SendPtzControl(FormatAlloc("%s&Focus=Near", kSamsungIP2Continuous), kKindSamsungIP2Focus);
}

void CSamsungIP2Device::StopFocus()
{
    SendPtzControl(FormatAlloc("%s&Focus=Stop", kSamsungIP2Continuous), kKindSamsungIP2FocusStop | kKindStop);
}

// --- Presets, swing, groups, menu -----------------------------------------------------------

void CSamsungIP2Device::SetPreset(int n)
{
    // The number doubles as the preset's name and is not shifted: 7 is stored as
    // "Preset=7&Name=7".
    if (n >= 0)
        SendPtzConfig(FormatAlloc("msubmenu=preset&action=add&Preset=%d&Name=%d", n, n));
}

void CSamsungIP2Device::GotoPreset(int n)
{
    if (n >= 0)
        SendPtzControl(FormatAlloc("msubmenu=preset&action=control&Preset=%d", n), kKindPreset);
}

void CSamsungIP2Device::StartAutoPan(int)
{
    SendPtzControl("msubmenu=swing&action=control&Mode=Pan", kKindSamsungIP2Swing);
}

void CSamsungIP2Device::StopAutoPan()
{
    // Uses the mask of the start and no stop flag, so whichever of the two was asked for last
    // replaces the other while it waits.
    SendPtzControl("msubmenu=swing&action=control&Mode=Stop", kKindSamsungIP2Swing);
}

void CSamsungIP2Device::RunPattern(int n)
{
    if (n >= 0)
        SendPtzControl(FormatAlloc("msubmenu=group&action=control&Group=%d&Mode=Start", n), kKindSamsungIP2Group);
}

void CSamsungIP2Device::StopPattern(int)
{
    SendPtzControl("msubmenu=group&action=control&Mode=Stop", kKindSamsungIP2Group);
}

void CSamsungIP2Device::MenuOn()
{
    SendPtzCgi("menu=on");
}

void CSamsungIP2Device::MenuOff()
{
    SendPtzCgi("menu=off");
}

void CSamsungIP2Device::MenuUp()
{
    SendPtzCgi("mode=osd&move=up&speed=1");
}

void CSamsungIP2Device::MenuDown()
{
    SendPtzCgi("mode=osd&move=down&speed=1");
}

void CSamsungIP2Device::MenuLeft()
{
    SendPtzCgi("mode=osd&move=left&speed=1");
}

void CSamsungIP2Device::MenuRight()
{
    SendPtzCgi("mode=osd&move=right&speed=1");
}

void CSamsungIP2Device::MenuEnter()
{
    SendPtzCgi("menu=enter");
}

// --- Positions --------------------------------------------------------------------------

void CSamsungIP2Device::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // Formatting would write "nan" or "inf" into the URL.
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    QueuePosition(pan, tilt, zoom);
}

void CSamsungIP2Device::CenterOnPoint(int x, int y)
{
    // Held until the query is queued, so OnReply cannot find the flag set beside an older point.
    ScopedLock hold(DeviceLock());
    m_centerPending = true;
    // Clamping comes before doubling, so no input can overflow: 0 gives -100, 50 gives 0, 75 gives
    // 50 and 500 gives 100.
    m_centerX = 2 * std::clamp(x, 0, 100) - 100;
    m_centerY = 2 * std::clamp(y, 0, 100) - 100;
    QueryPtzControl(kSamsungIP2PositionQuery, kKindSamsungIP2CentreQuery);
}

void CSamsungIP2Device::RequestPosition(CPositionRequest request)
{
    ScopedLock hold(DeviceLock());
    // Only the latest request is kept; one still unanswered is overwritten.
    m_positionRequest = std::move(request);
    QueryPtzControl(kSamsungIP2PositionQuery, kKindSamsungIP2Query);
}

void CSamsungIP2Device::OnReply(int kind, const BYTE* data, int length)
{
    if (kind != kSamsungIPPositionReply || data == nullptr || length <= 0)
        return;
    const std::optional<SamsungIPPosition> position = ReadSamsungIP2Position(
        std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
    // An unreadable answer leaves a waiting centring in place for the next one.
    if (!position)
        return;
    ScopedLock hold(DeviceLock());
    // Both queries come back under the same reply kind, so a waiting centring takes the first
    // usable answer, even one that RequestPosition asked for.
    if (m_centerPending) {
        // Cleared before the move is queued, so one answer serves the centring and the next is
        // reported.
        m_centerPending = false;
        const SamsungIPTarget target = SamsungIPCentre(m_centerX, m_centerY, *position);
        QueuePosition(target.pan, target.tilt, target.zoom);
        return;
    }
    // The request is kept after the report, so a later answer with no centring waiting is reported
    // to it again.
    ReportPosition(m_positionRequest, static_cast<float>(position->pan), static_cast<float>(position->tilt),
                   static_cast<float>(position->zoom), SamsungIPZoomStatus(position->zoom));
}
