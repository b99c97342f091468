/*
 * Turns camera operations into SOAP requests sent over HTTP. Each operation picks a service, an
 * action, an XML fragment and a kind mask; Send() adds the address and login, has
 * MakePelcoIPRequest() build URL, headers and envelope, and hands the result to the connection.
 * Pan and tilt speeds take one more step through Velocity(), which wraps the axis values.
 * SetPreset() bypasses Send() because its two requests must travel as one unit. When the link is
 * not usable, operations are dropped without an error.
 */
#include "server/drivers/pelcoip/pelcoipdevice.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/base/base64.h"
#include "server/connections/httpconnection.h"
#include "server/devices/meantvalue.h"
#include "server/devices/ptzbits.h"

namespace pelcoip_device {

// Each name is used twice in a request, in the URL path and in the service URN, so it must match
// the camera's spelling exactly.
constexpr std::string_view kPositioning = "PositioningControl";
constexpr std::string_view kLens = "LensControl";
constexpr std::string_view kScript = "ScriptControl";

// Pan velocity: (s + 100) x 64, the sign giving the direction.
int PelcoIPPanVelocity(int speed)
{
    // Speed 50 gives 150 * 64 = 9600 and speed 0 still gives 6400. The result is never zero, so a
    // stop cannot be made from it. Negative speeds count as 0.
    return (std::clamp(speed, 0, kPtzMaxSpeed) + 100) * 64;
}

// Tilt has no offset as pan does: speed 50 gives 2000 and speed 0 gives 0.
int PelcoIPTiltVelocity(int speed)
{
    return std::clamp(speed, 0, kPtzMaxSpeed) * 40;
}

// value x scale, truncated, within int. Finite input only.
int PelcoIPScaled(double value, double scale)
{
    // The clamp comes before the cast because converting a double outside the range of int is
    // undefined. NaN would pass through the clamp, hence the demand for finite input.
    return static_cast<int>(std::clamp(std::trunc(SnapWhole(value * scale)), -2147483647.0, 2147483647.0));
}

// The unit of x and y is up to the caller: SetPosition passes hundredths of a degree, ViewObject
// passes -100 to 100. The z value is fixed.
std::string PelcoIPPositionContent(int x, int y)
{
    return CCamDevice::FormatAlloc(
        "<position><translation><z>100</z></translation><rotation><x>%d</x><y>%d</y></rotation></position>", x, y);
}

}   // namespace pelcoip_device

// Pure text building, with nothing sent. For service LensControl and action Zoom the path is
// /control/LensControl-1 and the soapaction header ends in #Zoom. The content is inserted
// unchanged, so the caller must supply well-formed XML.
PelcoIPRequest MakePelcoIPRequest(std::string_view address, std::string_view user, std::string_view password,
                                  std::string_view service, std::string_view action, std::string_view content)
{
    const std::string urn = "urn:schemas-pelco-com:service:" + std::string(service) + ":1";
    std::string credentials(user);
    credentials += ':';
    credentials += password;

    PelcoIPRequest request;
    request.url = "http://" + std::string(address) + "/control/" + std::string(service) + "-1";
    // The quotes belong to the header value, and each header line, the last included, ends in CR
    // LF.
    request.headers = "soapaction: \"" + urn + "#" + std::string(action) + "\"\r\n" +
                      "Content-Type: text/xml; charset=utf-8\r\n" + "Authorization: Basic " +
                      EncodeBase64(credentials, Base64Padding::Pad) + "\r\n";
    // The ns1 prefix is bound to the same URN as in the soapaction header, so both name the same
    // service.
    request.body = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"" + urn +
                   "\"><s:Body><ns1:" + std::string(action) + ">" + std::string(content) + "</ns1:" +
                   std::string(action) + "></s:Body></s:Envelope>";
    return request;
}

CPelcoIPDevice::CPelcoIPDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_link(record, connection)
{
}

CPelcoIPDevice::~CPelcoIPDevice() = default;

std::string CPelcoIPDevice::GetStatusText() const
{
    return m_link.Status();
}

void CPelcoIPDevice::Send(std::string_view service, std::string_view action, std::string_view content, int kindMask)
{
    // Must come before Connection() is used, as the pointer is dereferenced right after.
    if (!m_link.Usable())
        return;
    CHTTPConnection* http = m_link.Connection();
    const PelcoIPRequest request =
        MakePelcoIPRequest(m_link.Address(), http->GetUser(), http->GetPassword(), service, action, content);
    http->Request(request.url, request.headers, request.body, kindMask, 0, 0, "");
}

// The rotation may name one axis or both; PanRight, for example, sends x alone and leaves y out of
// the request.
void CPelcoIPDevice::Velocity(const std::string& rotation, int kindMask)
{
    Send(pelcoip_device::kPositioning, "SetVelocity", "<velocity><rotation>" + rotation + "</rotation></velocity>", kindMask);
}

void CPelcoIPDevice::PanRight(int speed)
{
    Velocity(FormatAlloc("<x>%d</x>", pelcoip_device::PelcoIPPanVelocity(speed)), kKindPan);
}

void CPelcoIPDevice::PanLeft(int speed)
{
    Velocity(FormatAlloc("<x>%d</x>", -pelcoip_device::PelcoIPPanVelocity(speed)), kKindPan);
}

void CPelcoIPDevice::TiltUp(int speed)
{
    Velocity(FormatAlloc("<y>%d</y>", pelcoip_device::PelcoIPTiltVelocity(speed)), kKindTilt);
}

void CPelcoIPDevice::TiltDown(int speed)
{
    Velocity(FormatAlloc("<y>%d</y>", -pelcoip_device::PelcoIPTiltVelocity(speed)), kKindTilt);
}

void CPelcoIPDevice::MoveDiagonal(int pan, int tilt)
{
    // Clamping first keeps the arithmetic below from overflowing on extreme input.
    const int p = std::clamp(pan, -kPtzMaxSpeed, kPtzMaxSpeed);
    const int t = std::clamp(tilt, -kPtzMaxSpeed, kPtzMaxSpeed);
    // The offset of 100 takes the sign of the direction: pan -50 gives -150 * 64 = -9600, the same
    // as PanLeft(50).
    const int x = p < 0 ? (p - 100) * 64 : (p + 100) * 64;
    // A positive tilt means down here while the camera counts up as positive, hence the minus:
    // tilt 50 gives -2000, as TiltDown(50) does.
    Velocity(FormatAlloc("<x>%d</x><y>%d</y>", x, -t * 40), kKindPanTilt);
}

void CPelcoIPDevice::StopPan()
{
    // Zero is written out because PelcoIPPanVelocity() has no input that yields it.
    Velocity("<x>0</x>", kKindPelcoIPPanStop);
}

void CPelcoIPDevice::StopTilt()
{
    Velocity("<y>0</y>", kKindPelcoIPTiltStop);
}

void CPelcoIPDevice::StopPanTilt()
{
    Velocity("<x>0</x><y>0</y>", kKindPelcoIPPanTiltStop);
}

// The lens command has a direction but no speed, so the argument is ignored: 2 is in, 1 is out and
// 0 stops.
void CPelcoIPDevice::ZoomIn(int)
{
    Send(pelcoip_device::kLens, "Zoom", "<inOut>2</inOut>", kKindZoom);
}

void CPelcoIPDevice::ZoomOut(int)
{
    Send(pelcoip_device::kLens, "Zoom", "<inOut>1</inOut>", kKindZoom);
}

void CPelcoIPDevice::StopZoom()
{
    Send(pelcoip_device::kLens, "Zoom", "<inOut>0</inOut>", kKindZoom | kKindStop);
}

void CPelcoIPDevice::FocusFar(int)
{
    Send(pelcoip_device::kLens, "Focus", "<nearFar>2</nearFar>", kKindNone);
}

void CPelcoIPDevice::FocusNear(int)
{
    Send(pelcoip_device::kLens, "Focus", "<nearFar>1</nearFar>", kKindNone);
}

void CPelcoIPDevice::StopFocus()
{
    Send(pelcoip_device::kLens, "Focus", "<nearFar>0</nearFar>", kKindPelcoIPFocusStop);
}

void CPelcoIPDevice::IrisOpen(int)
{
    // Iris uses the same nearFar element as focus, with 2 to open, 1 to close and 0 to stop; the
    // action name tells them apart.
    Send(pelcoip_device::kLens, "Iris", "<nearFar>2</nearFar>", kKindNone);
}

void CPelcoIPDevice::IrisClose(int)
{
    Send(pelcoip_device::kLens, "Iris", "<nearFar>1</nearFar>", kKindNone);
}

void CPelcoIPDevice::StopIris()
{
    Send(pelcoip_device::kLens, "Iris", "<nearFar>0</nearFar>", kKindPelcoIPIrisStop);
}

void CPelcoIPDevice::SetPreset(int n)
{
    // INT_MAX is refused because n + 1 below would overflow.
    if (n < 0 || n == INT_MAX)
        return;
    // Begin and end make one store: a begun script without its end would leave the camera
    // recording.
    if (!m_link.Usable())
        return;
    CHTTPConnection* http = m_link.Connection();
    // Script names count from one, so preset 0 is PRESET1. GotoPreset() must build the same name
    // to find it again.
    const std::string content = FormatAlloc("<scriptName>PRESET%d</scriptName>", n + 1);
    std::vector<CHTTPConnection::UnitPart> parts;
    // The order of the two actions matters, and both must name the same script.
    for (const char* action : {"BeginScript", "EndScript"}) {
        const PelcoIPRequest r = MakePelcoIPRequest(m_link.Address(), http->GetUser(), http->GetPassword(),
                                                    pelcoip_device::kScript, action, content);
        parts.push_back({r.url, r.headers, r.body});
    }
    // Both parts are passed in one call under a single mask, so they are not queued as two
    // separate requests.
    http->RequestUnit(parts, kKindStore, "");
}

void CPelcoIPDevice::GotoPreset(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    Send(pelcoip_device::kScript, "ExecuteScript", FormatAlloc("<scriptName>PRESET%d</scriptName>", n + 1), kKindPreset);
}

void CPelcoIPDevice::RunPattern(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    // Patterns run through the same action and kind as presets; the script name alone makes the
    // difference.
    Send(pelcoip_device::kScript, "ExecuteScript", FormatAlloc("<scriptName>PATTERN%d</scriptName>", n + 1), kKindPreset);
}

void CPelcoIPDevice::StopScan()
{
    Send(pelcoip_device::kScript, "HaltScript", "<scriptName>PATTERN1</scriptName>", kKindPelcoIPScriptHalt);
}

void CPelcoIPDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // All three values are checked before the first request, so a bad zoom cannot leave the camera
    // with just the new pan and tilt. With pan 90.5 and tilt 10 the content holds 9050 and -1000.
    if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(zoom))
        return;
    // The camera takes pan and tilt as they are, in hundredths, the tilt negated.
    Send(pelcoip_device::kPositioning, "SetPosition",
         pelcoip_device::PelcoIPPositionContent(pelcoip_device::PelcoIPScaled(MeantValue(pan), 100.0),
                                                pelcoip_device::PelcoIPScaled(MeantValue(tilt), -100.0)),
         kKindPelcoIPPosition);
    // Zoom belongs to the lens service and needs its own request, with its own kind.
    Send(pelcoip_device::kLens, "SetMag", FormatAlloc("<magnification>%d</magnification>", pelcoip_device::PelcoIPScaled(MeantValue(zoom), 100.0)),
         kKindPelcoIPMagnification);
}

void CPelcoIPDevice::CenterOnPoint(int x, int y)
{
    // Maps a percentage of the picture to -100 to 100 with the centre at 0: x = 75 gives 50. The y
    // axis is flipped, so y = 75, in the lower half, gives -50.
    const int cx = 2 * std::clamp(x, 0, 100) - 100;
    const int cy = 100 - 2 * std::clamp(y, 0, 100);
    Send(pelcoip_device::kPositioning, "ViewObject", pelcoip_device::PelcoIPPositionContent(cx, cy), kKindPelcoIPCentre);
}
