/*
 * Turns zoom, focus and iris operations into HTTP GET requests sent through m_link. A zoom takes
 * two passes: ZoomIn or ZoomOut stores the direction and asks for the position, and OnReply later
 * computes the target from the answer. Focus needs no answer; its step comes from m_pressStart,
 * which StartMove sets and FocusStep reads. OnTick calls StartMove again with the stored speeds
 * while a repeatable bit is active.
 */
#include "server/drivers/httpcgi/brickcomdevice.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "server/devices/deviceservices.h"
#include "server/drivers/httpcgi/brickcomreply.h"

CBrickcomDevice::CBrickcomDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_link(record, connection)
{
}

CBrickcomDevice::~CBrickcomDevice() = default;

std::string CBrickcomDevice::GetStatusText() const
{
    return m_link.Status();
}

std::string CBrickcomDevice::PtzUrl(const std::string& parameters) const
{
    return "http://" + m_link.Address() + "/cgi-bin/ptz.cgi?" + parameters;
}

// --- Repetition -------------------------------------------------------------------------

void CBrickcomDevice::StartMove(int bits, int panSpeed, int tiltSpeed)
{
    const std::int64_t now = Services().NowMs();
    // OnTick comes through here too, so the press time is taken only when no hold is running;
    // resetting it on each repeat would keep the focus step at 1.
    if (!m_holding) {
        m_holding = true;
        m_pressStart = now;
    }
    m_panSpeed = panSpeed;
    m_tiltSpeed = tiltSpeed;
    CCamDevice::StartMove(bits, panSpeed, tiltSpeed);
    m_moveTime = now;
}

void CBrickcomDevice::OnTick()
{
    const int bits = GetActiveBits() & kHttpCgiRepeatBits;
    if (bits != 0 && Services().NowMs() - m_moveTime >= kBrickcomRepeatMs)
        StartMove(bits, m_panSpeed, m_tiltSpeed);
}

// --- Zoom -------------------------------------------------------------------------------

void CBrickcomDevice::QueryPosition()
{
    m_link.Query(PtzUrl("query=position"), kKindBrickcomQuery, kBrickcomPositionReply, GetName());
}

// The direction is set before the query goes out, so an answer can never meet the
// direction of the zoom before.
void CBrickcomDevice::ZoomIn(int)
{
    m_zoomingIn = true;
    QueryPosition();
}

void CBrickcomDevice::ZoomOut(int)
{
    m_zoomingIn = false;
    QueryPosition();
}

void CBrickcomDevice::OnReply(int kind, const BYTE* data, int length)
{
    // A bare "zoom=4500" is 9 bytes and falls under the 20-byte minimum, so it is dropped.
    if (kind != kBrickcomPositionReply || data == nullptr || length < kBrickcomMinReply)
        return;
    const std::optional<int> zoom =
        ParseBrickcomZoom(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
    if (!zoom)
        return;
    // Wide arithmetic: the camera's number may be anything an int holds.
    const std::int64_t v = *zoom;
    // From 9500 zooming in gives 9999, from 400 zooming out gives 0. The clamp below still matters
    // for readings outside the range: 20000 zooming out gives 19000 here and 9999 there.
    const std::int64_t next = m_zoomingIn ? std::min<std::int64_t>(v + kBrickcomZoomStep, kBrickcomMaxZoom)
                                          : std::max<std::int64_t>(v - kBrickcomZoomStep, 0);
    m_link.Get(PtzUrl(FormatAlloc("zoom=%d", static_cast<int>(std::clamp<std::int64_t>(next, 0, kBrickcomMaxZoom)))),
               kKindZoom);
}

// --- Focus and iris ---------------------------------------------------------------------

int CBrickcomDevice::FocusStep() const
{
    if (!m_holding)
        return 1;
    const std::int64_t quarters = (Services().NowMs() - m_pressStart) / kBrickcomFocusQuarterMs;
    // Held for 1300 ms gives 5. The lower bound turns the first quarter second, a quotient of 0,
    // into one step; 50 is reached at 12.5 s.
    return static_cast<int>(std::clamp<std::int64_t>(quarters, 1, kBrickcomMaxFocusStep));
}

void CBrickcomDevice::FocusFar(int)
{
    m_link.Get(PtzUrl(FormatAlloc("rfocus=-%d", FocusStep())), kKindZoom);
}

void CBrickcomDevice::FocusNear(int)
{
    m_link.Get(PtzUrl(FormatAlloc("rfocus=%d", FocusStep())), kKindZoom);
}

void CBrickcomDevice::StopFocus()
{
    m_holding = false;
}

void CBrickcomDevice::IrisOpen(int)
{
    m_link.Get("http://" + m_link.Address() + "/cgi-bin/camctrl.cgi?iris=open", kKindBrickcomIris);
}

void CBrickcomDevice::IrisClose(int)
{
    m_link.Get("http://" + m_link.Address() + "/cgi-bin/camctrl.cgi?iris=close", kKindBrickcomIris);
}
