/*
 * Queues one GET for each camera operation and acts on two kinds of answer. Commands pass through
 * SendCounted, which puts a capability query ahead of the first and then of every fifth until
 * OnReply has read a usable capability answer; the command itself goes out either way. Position
 * queries go straight to the connection and are not counted. Their answer reaches OnReply, which
 * queues a move for a waiting centring or else reports to the request kept last. The device lock
 * guards the count, the flags, the point and the request between the callers and the reply thread.
 */
#include "server/drivers/samsungip/samsungipdevice.h"

#include <algorithm>
#include <climits>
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

// The capability query precedes every fifth command until the camera answers it.
constexpr int kSamsungIPQueryEvery = 5;

// INT_MAX is refused because the preset commands send n + 1, which would overflow.
bool SamsungIPPresetFits(int n)
{
    return n >= 0 && n < INT_MAX;
}

}   // namespace

// Null when the connection is missing or not an HTTP one; commands and queries are then dropped
// where they would be queued.
CSamsungIPDevice::CSamsungIPDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(dynamic_cast<CHTTPConnection*>(connection))
{
}

CSamsungIPDevice::~CSamsungIPDevice() = default;

std::string CSamsungIPDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

bool CSamsungIPDevice::IsCapabilityKnown() const
{
    ScopedLock hold(DeviceLock());
    return m_capabilityKnown;
}

bool CSamsungIPDevice::IsCentrePending() const
{
    ScopedLock hold(DeviceLock());
    return m_centerPending;
}

void CSamsungIPDevice::Queue(const std::string& url, int kindMask)
{
    if (m_connection != nullptr)
        m_connection->Get(url, kindMask, 0, 0, std::string_view());
}

void CSamsungIPDevice::QueryCapabilities()
{
    if (m_connection != nullptr)
        m_connection->Get(FormatAlloc("http://%s/cgi-bin/about.cgi?msubmenu=capability&action=view",
                                      GetAddress().c_str()),
                          kKindSamsungIPCapability, kSamsungIPCapabilityReply, kHttpTextReply, GetName());
}

// Takes the device lock itself because operations such as PanLeft reach the count without locking
// here; from OnReply, which already holds it, this works because the lock is recursive.
void CSamsungIPDevice::SendCounted(const std::string& query, int kindMask)
{
    ScopedLock hold(DeviceLock());
    if (!m_capabilityKnown) {
        // The count runs 0, 1, 2, 3, 4, 0, so the query goes ahead of commands 1, 6, 11 and so on.
        // It is queued before the command that set it off.
        if (m_requestCount == 0)
            QueryCapabilities();
        // Kept modulo the period: the count of a camera that never answers cannot overflow.
        m_requestCount = (m_requestCount + 1) % kSamsungIPQueryEvery;
    }
    Queue(FormatAlloc("http://%s/cgi-bin/ptz.cgi?%s", GetAddress().c_str(), query.c_str()), kindMask);
}

void CSamsungIPDevice::QueuePosition(float pan, float tilt, float zoom)
{
    // A NaN zoom fails this comparison too and is sent as 1.
    const double z = zoom >= 1.0f ? static_cast<double>(zoom) : 1.0;
    SendCounted(FormatAlloc("move=absmove&pan=%.2f&tilt=%.2f&zoom=%.2f", static_cast<double>(pan),
                            static_cast<double>(tilt), z),
                kKindSamsungIPPosition);
}

// --- Movement ----------------------------------------------------------------------------

void CSamsungIPDevice::PanLeft(int speed)
{
    SendCounted(FormatAlloc("mode=ptz&move=left&speed=%d", SamsungIPSpeedStep(speed)), kKindPan);
}

void CSamsungIPDevice::PanRight(int speed)
{
    SendCounted(FormatAlloc("mode=ptz&move=right&speed=%d", SamsungIPSpeedStep(speed)), kKindPan);
}

void CSamsungIPDevice::TiltUp(int speed)
{
    SendCounted(FormatAlloc("mode=ptz&move=up&speed=%d", SamsungIPSpeedStep(speed)), kKindTilt);
}

void CSamsungIPDevice::TiltDown(int speed)
{
    SendCounted(FormatAlloc("mode=ptz&move=down&speed=%d", SamsungIPSpeedStep(speed)), kKindTilt);
}

void CSamsungIPDevice::MoveDiagonal(int pan, int tilt)
{
    // Rows follow the pan (left, none, right) and columns the tilt (up, none, down), so the order
    // of the words must match the row and column chosen below.
    static constexpr const char* kWords[3][3] = {
        {"leftup", "left", "leftdown"},
        {"up", "stop", "down"},
        {"rightup", "right", "rightdown"},
    };
    const int column = tilt < 0 ? 0 : (tilt == 0 ? 1 : 2);
    const int row = pan < 0 ? 0 : (pan == 0 ? 1 : 2);
    // Values below -100 are cut off before std::abs, which is undefined for INT_MIN; large
    // positive ones are clamped by SamsungIPSpeedStep. Pan -80 gives step 4 and tilt 50 gives step
    // 3, so that diagonal goes out as "leftdown" at speed 3.
    const int panStep = SamsungIPSpeedStep(pan < -100 ? 100 : std::abs(pan));
    const int tiltStep = SamsungIPSpeedStep(tilt < -100 ? 100 : std::abs(tilt));
    // A purely horizontal move runs at its pan step; any other at the smaller step.
    const int step = (tilt == 0 && pan != 0) ? panStep : std::min(panStep, tiltStep);
    SendCounted(FormatAlloc("mode=ptz&move=%s&speed=%d", kWords[row][column], step), kKindPanTilt);
}

void CSamsungIPDevice::StopPanTilt()
{
    SendCounted("mode=ptz&move=stop", kKindSamsungIPStop | kKindStop);
}

void CSamsungIPDevice::StopPan()
{
    // The stop command names no axis, so stopping the pan also ends a tilt in progress; StopTilt
    // does the same the other way.
    StopPanTilt();
}

void CSamsungIPDevice::StopTilt()
{
    StopPanTilt();
}

// --- Lens ----------------------------------------------------------------------------------

void CSamsungIPDevice::ZoomIn(int)
{
    // The speed sent is fixed at 1, whatever the client asked for.
    SendCounted("zoom=in&speed=1", kKindZoom);
}

void CSamsungIPDevice::ZoomOut(int)
{
    SendCounted("zoom=out&speed=1", kKindZoom);
}

void CSamsungIPDevice::StopZoom()
{
    SendCounted("zoom=stop", kKindSamsungIPZoomStop | kKindStop);
}

void CSamsungIPDevice::FocusFar(int)
{
    SendCounted("focus=far", kKindSamsungIPFocus);
}

void CSamsungIPDevice::FocusNear(int)
{
    SendCounted("focus=near", kKindSamsungIPFocus);
}

void CSamsungIPDevice::StopFocus()
{
    SendCounted("focus=stop", kKindSamsungIPFocusStop | kKindStop);
}

// --- Presets and the on-screen menu --------------------------------------------------------

void CSamsungIPDevice::SetPreset(int n)
{
    // Client presets count from 0 and the numbers sent from 1: preset 0 is stored as
    // "savepresetno=1", and GotoPreset adds the same 1, so the two must change together.
    if (SamsungIPPresetFits(n))
        SendCounted(FormatAlloc("savepresetno=%d", n + 1), kKindStore);
}

void CSamsungIPDevice::GotoPreset(int n)
{
    if (SamsungIPPresetFits(n))
        SendCounted(FormatAlloc("movepresetno=%d", n + 1), kKindPreset);
}

void CSamsungIPDevice::MenuOn()
{
    // Menu keys carry no replacement mask: two equal presses in a row are two steps, and neither
    // may stand in for the other.
    SendCounted("menu=on", kKindNone);
}

void CSamsungIPDevice::MenuOff()
{
    SendCounted("menu=off", kKindNone);
}

void CSamsungIPDevice::MenuUp()
{
    SendCounted("mode=osd&move=up&speed=1", kKindNone);
}

void CSamsungIPDevice::MenuDown()
{
    SendCounted("mode=osd&move=down&speed=1", kKindNone);
}

void CSamsungIPDevice::MenuLeft()
{
    SendCounted("mode=osd&move=left&speed=1", kKindNone);
}

void CSamsungIPDevice::MenuRight()
{
    SendCounted("mode=osd&move=right&speed=1", kKindNone);
}

void CSamsungIPDevice::MenuEnter()
{
    SendCounted("menu=enter", kKindNone);
}

// --- Positions --------------------------------------------------------------------------

void CSamsungIPDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // Formatting would put "nan" or "inf" into the URL.
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    QueuePosition(pan, tilt, zoom);
}

void CSamsungIPDevice::CenterOnPoint(int x, int y)
{
    // The flag, the point and the query belong together; the reply thread waits on this lock until
    // all three are in place.
    ScopedLock hold(DeviceLock());
    m_centerPending = true;
    // Maps 0..100 to -100..100 with the centre at 0, so 25 becomes -50. Clamping first keeps the
    // doubling from overflowing.
    m_centerX = 2 * std::clamp(x, 0, 100) - 100;
    m_centerY = 2 * std::clamp(y, 0, 100) - 100;
    if (m_connection != nullptr)
        m_connection->Get(FormatAlloc("http://%s/cgi-bin/ptz.cgi?query=ptz", GetAddress().c_str()),
                          kKindSamsungIPCentreQuery, kSamsungIPPositionReply, kHttpTextReply, GetName());
}

void CSamsungIPDevice::RequestPosition(CPositionRequest request)
{
    ScopedLock hold(DeviceLock());
    // Replaces a request that has not been answered yet; there is room for one.
    m_positionRequest = std::move(request);
    if (m_connection != nullptr)
        m_connection->Get(FormatAlloc("http://%s/cgi-bin/ptz.cgi?query=ptz", GetAddress().c_str()),
                          kKindSamsungIPQuery, kSamsungIPPositionReply, kHttpTextReply, GetName());
}

void CSamsungIPDevice::OnReply(int kind, const BYTE* data, int length)
{
    // Rejects an empty answer before the length is converted to an unsigned size, where a negative
    // one would become huge.
    if (data == nullptr || length <= 0)
        return;
    const std::string_view text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    ScopedLock hold(DeviceLock());
    if (kind == kSamsungIPCapabilityReply) {
        // An unusable answer leaves the flag as it is, so SendCounted goes on asking. Once set,
        // the flag is not cleared again here.
        if (ReadSamsungIPCapability(text))
            m_capabilityKnown = true;
        return;
    }
    if (kind != kSamsungIPPositionReply)
        return;
    const std::optional<SamsungIPPosition> position = ReadSamsungIPPosition(text);
    // Returns before the centring flag is touched, so a garbled answer does not cost the user the
    // centring.
    if (!position)
        return;
    // Answers do not say which query they belong to, so a waiting centring takes the first
    // readable position and a report waits for the next.
    if (m_centerPending) {
        m_centerPending = false;
        const SamsungIPTarget target = SamsungIPCentre(m_centerX, m_centerY, *position);
        // Goes through SendCounted like any other command, so a centring can itself set off a
        // capability query. The zoom is sent along because absmove carries all three values.
        QueuePosition(target.pan, target.tilt, target.zoom);
        return;
    }
    // The request stays stored, so a further position answer is reported to the same requester.
    ReportPosition(m_positionRequest, static_cast<float>(position->pan), static_cast<float>(position->tilt),
                   static_cast<float>(position->zoom), SamsungIPZoomStatus(position->zoom));
}
