/*
 * Translates the server's pan, tilt, lens, preset and menu calls into query strings for the
 * camera's HTTP interface. The methods build a parameter or query, SendControlPTZ or SendHttpApi
 * wraps it in a full URL, and Queue hands it to the connection with the authorization header made
 * at construction. StartMove records speeds and time so that OnTick can send a held movement
 * again. The kind mask passed along with each request decides which waiting request a newer one
 * may replace.
 */
#include "server/drivers/lgip/lgipdevice.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/base64.h"
#include "server/config/camconfig.h"
#include "server/connections/httpconnection.h"
#include "server/devices/deviceservices.h"
#include "server/devices/ptzbits.h"

namespace lgip_device {

int LGIPSpeed(int speed)
{
    return std::clamp(speed, 0, kPtzMaxSpeed);
}

// The cast yields null for a null connection as well as for one of another type; both give an
// empty header instead of a failure.
std::string LGIPHeaderFor(CConnection* connection)
{
    const auto* http = dynamic_cast<CHTTPConnection*>(connection);
    return http != nullptr ? LGIPAuthorization(http->GetUser(), http->GetPassword()) : std::string();
}

}   // namespace lgip_device

// Basic authentication splits at the first colon, so a password may contain colons but a user name
// may not. The closing CRLF makes the result a complete header line.
std::string LGIPAuthorization(const std::string& user, const std::string& password)
{
    return "Authorization: Basic " + EncodeBase64(user + ":" + password, Base64Padding::Pad) + "\r\n";
}

// The channel and the header are const members, so a changed channel or password takes effect only
// in a newly built device.
CLGIPDevice::CLGIPDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services),
      m_link(record, connection),
      m_channel(record.comm),
      m_authorization(lgip_device::LGIPHeaderFor(connection))
{
}

CLGIPDevice::~CLGIPDevice() = default;

std::string CLGIPDevice::GetStatusText() const
{
    return m_link.Status();
}

// All requests of this driver pass through here, so this one check keeps an unusable link from
// being dereferenced or sent to; the request is then dropped silently.
void CLGIPDevice::Queue(const std::string& url, int kindMask)
{
    // The body " " makes a GET that carries the authorization header.
    if (m_link.Usable())
        m_link.Connection()->Request(url, m_authorization, " ", kindMask, 0, 0, std::string_view());
}

// For channel 3 and "zoom:stop" the query becomes "ControlPTZ&channel=3&Parameter_T=zoom:stop".
void CLGIPDevice::SendControlPTZ(const std::string& parameter, int kindMask)
{
    Queue(FormatAlloc("http://%s/httpapi?ControlPTZ&channel=%d&Parameter_T=%s", m_link.Address().c_str(),
                      m_channel, parameter.c_str()),
          kindMask);
}

// The query goes into the URL as it stands, without escaping, and a caller that needs a channel
// must put it in.
void CLGIPDevice::SendHttpApi(const std::string& query, int kindMask)
{
    Queue(FormatAlloc("http://%s/httpapi?%s", m_link.Address().c_str(), query.c_str()), kindMask);
}

// --- Movement and its repetition ---------------------------------------------------------

void CLGIPDevice::StartMove(int bits, int panSpeed, int tiltSpeed)
{
    m_panSpeed = panSpeed;
    m_tiltSpeed = tiltSpeed;
    CCamDevice::StartMove(bits, panSpeed, tiltSpeed);
    m_moveTimeMs = Services().NowMs();
}

void CLGIPDevice::OnTick()
{
    // The base class runs first, so a hold that it ends is already gone from the active bits read
    // below.
    CCamDevice::OnTick();
    // Only movements are repeated: light and power are switches, and sending them again
    // would switch them back.
    const int bits = GetActiveBits() & kHttpCgiRepeatBits;
    if (bits == 0)
        return;
    const std::int64_t now = Services().NowMs();
    // The first test covers a clock behind the last start. The second lets a repeat through at
    // exactly 3000 ms, not at 2999.
    if (now < m_moveTimeMs || now - m_moveTimeMs < kLGIPRepeatMs)
        return;
    // Going through StartMove renews the time stamp, so the next repeat is a full period away.
    StartMove(bits, m_panSpeed, m_tiltSpeed);
}

void CLGIPDevice::PanLeft(int speed)
{
    SendControlPTZ(FormatAlloc("panspeed:%d/pan:left", lgip_device::LGIPSpeed(speed)), kKindPan);
}

void CLGIPDevice::PanRight(int speed)
{
    SendControlPTZ(FormatAlloc("panspeed:%d/pan:right", lgip_device::LGIPSpeed(speed)), kKindPan);
}

void CLGIPDevice::TiltUp(int speed)
{
    SendControlPTZ(FormatAlloc("movespeed:%d/move:up", lgip_device::LGIPSpeed(speed)), kKindTilt);
}

void CLGIPDevice::TiltDown(int speed)
{
    SendControlPTZ(FormatAlloc("movespeed:%d/move:down", lgip_device::LGIPSpeed(speed)), kKindTilt);
}

void CLGIPDevice::MoveDiagonal(int pan, int tilt)
{
    // The first index is the pan direction and the second the tilt direction: pan -40 with tilt 60
    // selects [0][2], "leftdown", at speed 40.
    static constexpr const char* kWords[3][3] = {
        {"leftup", "left", "leftdown"},
        {"up", "stop", "down"},
        {"rightup", "right", "rightdown"},
    };
    const int column = pan < 0 ? 0 : (pan == 0 ? 1 : 2);
    const int row = tilt < 0 ? 0 : (tilt == 0 ? 1 : 2);
    // Clamping comes before std::abs because the absolute value of the smallest int would
    // overflow.
    const int absPan = std::abs(std::clamp(pan, -kPtzMaxSpeed, kPtzMaxSpeed));
    const int absTilt = std::abs(std::clamp(tilt, -kPtzMaxSpeed, kPtzMaxSpeed));
    // A move along one axis carries that axis's speed; a true diagonal the smaller one.
    int speed = std::min(absPan, absTilt);
    // Without this the smaller speed of a straight move would be 0: pan 50 with tilt 0 must go out
    // as 50.
    if (tilt == 0)
        speed = absPan;
    else if (pan == 0)
        speed = absTilt;
    SendControlPTZ(FormatAlloc("movespeed:%d/move:%s", speed, kWords[column][row]), kKindPanTilt);
}

// The three movement stops send the same command under the same mask, so stopping pan and then
// tilt leaves one waiting stop, not two.
void CLGIPDevice::StopPan()
{
    SendControlPTZ("move:stop", kKindLGIPMoveStop);
}

void CLGIPDevice::StopTilt()
{
    SendControlPTZ("move:stop", kKindLGIPMoveStop);
}

void CLGIPDevice::StopPanTilt()
{
    SendControlPTZ("move:stop", kKindLGIPMoveStop);
}

// --- Lens -------------------------------------------------------------------------------

void CLGIPDevice::ZoomIn(int)
{
    // The caller's speed is ignored; zoom, focus and iris moves go out with fixed speeds.
    SendControlPTZ("zoomspeed:2/zoom:in", kKindZoom);
}

void CLGIPDevice::ZoomOut(int)
{
    SendControlPTZ("zoomspeed:2/zoom:out", kKindZoom);
}

void CLGIPDevice::StopZoom()
{
    SendControlPTZ("zoom:stop", kKindLGIPZoomStop);
}

void CLGIPDevice::FocusFar(int)
{
    // Far and near share a mask, so a reversal replaces a waiting focus move in the opposite
    // direction. The iris pair works the same way.
    SendControlPTZ("focusspeed:1/focus:far", kKindLGIPFocus);
}

void CLGIPDevice::FocusNear(int)
{
    SendControlPTZ("focusspeed:1/focus:near", kKindLGIPFocus);
}

void CLGIPDevice::StopFocus()
{
    SendControlPTZ("focus:stop", kKindLGIPFocusStop);
}

void CLGIPDevice::IrisOpen(int)
{
    SendControlPTZ("irisspeed:1/iris:open", kKindLGIPIris);
}

void CLGIPDevice::IrisClose(int)
{
    SendControlPTZ("irisspeed:1/iris:close", kKindLGIPIris);
}

void CLGIPDevice::StopIris()
{
    SendControlPTZ("iris:stop", kKindLGIPIrisStop);
}

// --- Presets and menu -------------------------------------------------------------------

void CLGIPDevice::GotoPreset(int n)
{
    SendHttpApi(FormatAlloc("GotoPreset&channel=%d&alias=%d", m_channel, n), kKindPreset);
}

void CLGIPDevice::SetPreset(int n)
{
    // The preset number fills both alias and sequence, so GotoPreset finds the position again by
    // the same alias.
    SendHttpApi(FormatAlloc("AddPreset&channel=%d&alias=%d&sequence=%d&presetSpeed=7&parkTime=0", m_channel, n, n),
                kKindStore);
}

// Menu requests name no channel. They use kKindNone because each step counts: two quick MenuDown
// calls must not merge into one.
void CLGIPDevice::MenuOn()
{
    SendHttpApi("OSDMenu&osdMenu=OSD_MENU_OPEN", kKindNone);
}

void CLGIPDevice::MenuOff()
{
    SendHttpApi("OSDMenu&osdMenu=OSD_MENU_CLOSE", kKindNone);
}

void CLGIPDevice::MenuUp()
{
    SendHttpApi("OSDMenu&osdMenu=OSD_MENU_UP", kKindNone);
}

void CLGIPDevice::MenuDown()
{
    SendHttpApi("OSDMenu&osdMenu=OSD_MENU_DOWN", kKindNone);
}

void CLGIPDevice::MenuLeft()
{
    SendHttpApi("OSDMenu&osdMenu=OSD_MENU_LEFT", kKindNone);
}

void CLGIPDevice::MenuRight()
{
    SendHttpApi("OSDMenu&osdMenu=OSD_MENU_RIGHT", kKindNone);
}

void CLGIPDevice::MenuEnter()
{
    SendHttpApi("OSDMenu&osdMenu=OSD_MENU_SELECT", kKindNone);
}
