/*
 * Turns camera operations into single HTTP GET requests for an Acti camera and reads back its
 * position answers. Movement, lens and preset methods build a command text and hand it to
 * SendCommand, which adds address and credentials and queues it under a kind mask. Reading a
 * position is a chain: RequestPosition or CenterOnPoint leaves a pending flag and asks for pan and
 * tilt, OnReply keeps those and asks for the zoom, and the zoom answer then completes whatever is
 * pending. The pending flags, the stored request and the last pan and tilt carry the state between
 * these steps.
 */
#include "server/drivers/acti/actidevice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "server/connections/httpconnection.h"
#include "server/devices/meantvalue.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace acti_device {

int ActiStep(int speed)
{
    // The sign is dropped because direction travels in the command word. Integer division
    // truncates: -70 gives 350 / 100 = 3, and speeds below 20 give step 0.
    return std::abs(std::clamp(speed, -kPtzMaxSpeed, kPtzMaxSpeed)) * 5 / kPtzMaxSpeed;
}

std::string ActiCredential(CConnection* connection, bool password)
{
    // The cast yields null both for a null connection and for one that is not HTTP; either way the
    // credential stays empty.
    const auto* http = dynamic_cast<CHTTPConnection*>(connection);
    if (http == nullptr)
        return {};
    return ActiQueryEscape(password ? http->GetPassword() : http->GetUser());
}

// An integer at `pos` after optional blanks, as "%d" reads it; advances `pos`.
std::optional<int> ActiReadInt(std::string_view text, std::size_t& pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    // std::from_chars accepts a minus sign but not a plus, so a plus has to be skipped by hand.
    if (pos < text.size() && text[pos] == '+')
        ++pos;
    int value = 0;
    const char* first = text.data() + pos;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    // A number too large for int is refused here as well as a missing one. The position may
    // already have moved past blanks by then, so callers give up instead of retrying from it.
    if (ec != std::errc() || end == first)
        return std::nullopt;
    pos = static_cast<std::size_t>(end - text.data());
    return value;
}

// Hundredths of a degree, truncated toward zero, within int.
int ActiHundredths(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    // Snapping comes before truncation so that rounding noise just under a whole number does not
    // cost a unit. The clamp comes before the cast because converting a double outside int's range
    // is undefined.
    return static_cast<int>(std::clamp(std::trunc(SnapWhole(degrees * 100.0)), -2147483647.0, 2147483647.0));
}

}   // namespace acti_device

std::string ActiQueryEscape(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The unsigned copy keeps bytes from 0x80 up from being negative, which would make the
        // shift below index outside kHex. As an example, '&' is 0x26 and becomes "%26".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::optional<int> ActiReadZoom(std::string_view answer)
{
    const std::size_t at = answer.find("='");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t pos = at + 2;
    return acti_device::ActiReadInt(answer, pos);
}

// "='1234,-500'" gives (1234, -500). The comma must follow the first number directly, while blanks
// after it are accepted; text behind the second number is not looked at.
std::optional<std::pair<int, int>> ActiReadPanTilt(std::string_view answer)
{
    const std::size_t at = answer.find("='");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t pos = at + 2;
    const std::optional<int> pan = acti_device::ActiReadInt(answer, pos);
    if (!pan || pos >= answer.size() || answer[pos] != ',')
        return std::nullopt;
    ++pos;
    const std::optional<int> tilt = acti_device::ActiReadInt(answer, pos);
    if (!tilt)
        return std::nullopt;
    return std::make_pair(*pan, *tilt);
}

CActiDevice::CActiDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services),
      m_link(record, connection),
      m_user(acti_device::ActiCredential(connection, false)),
      m_password(acti_device::ActiCredential(connection, true))
{
}

CActiDevice::~CActiDevice() = default;

std::string CActiDevice::GetStatusText() const
{
    return m_link.Status();
}

// Takes the device lock itself, unlike the operations and OnReply, which rely on their caller
// holding it.
bool CActiDevice::IsReportPending() const
{
    ScopedLock hold(DeviceLock());
    return m_reportPending;
}

bool CActiDevice::IsCenterPending() const
{
    ScopedLock hold(DeviceLock());
    return m_centerPending;
}

void CActiDevice::SendCommand(const std::string& command, int kindMask, int replyKind, int replyLength)
{
    // The link is tested before its address and connection are used; with an unusable link the
    // command is dropped without any notice to the caller.
    if (!m_link.Usable())
        return;
    m_link.Connection()->Get(FormatAlloc("http://%s/cgi-bin/encoder?User=%s&PWD=%s&%s", m_link.Address().c_str(),
                                         m_user.c_str(), m_password.c_str(), command.c_str()),
                             kindMask, replyKind, replyLength, GetName());
}

// --- Pan and tilt -----------------------------------------------------------------------

void CActiDevice::PanLeft(int speed)
{
    SendCommand(FormatAlloc("MOVE=LEFT,%d", acti_device::ActiStep(speed)), kKindPan);
}

void CActiDevice::PanRight(int speed)
{
    SendCommand(FormatAlloc("MOVE=RIGHT,%d", acti_device::ActiStep(speed)), kKindPan);
}

void CActiDevice::TiltUp(int speed)
{
    SendCommand(FormatAlloc("MOVE=UP,%d", acti_device::ActiStep(speed)), kKindTilt);
}

void CActiDevice::TiltDown(int speed)
{
    SendCommand(FormatAlloc("MOVE=DOWN,%d", acti_device::ActiStep(speed)), kKindTilt);
}

void CActiDevice::MoveDiagonal(int pan, int tilt)
{
    // A zero on either axis stops the movement, even when the other is not zero. Otherwise the
    // signs pick the word: pan -60 with tilt 40 sends "MOVE=DOWNLEFT,3,2".
    if (pan == 0 || tilt == 0) {
        SendCommand("MOVE=STOP", kKindActiMoveStop);
        return;
    }
    const char* word = pan < 0 ? (tilt < 0 ? "UPLEFT" : "DOWNLEFT") : (tilt < 0 ? "UPRIGHT" : "DOWNRIGHT");
    SendCommand(FormatAlloc("MOVE=%s,%d,%d", word, acti_device::ActiStep(pan), acti_device::ActiStep(tilt)),
                kKindPanTilt);
}

// Shared by all three pan and tilt stops, so stopping one axis halts the other too. The focus
// command returns the camera to automatic focus, which a focus step switches off.
void CActiDevice::StopMove()
{
    SendCommand("MOVE=STOP", kKindActiMoveStop);
    SendCommand("FOCUS=AUTO", kKindActiFocusAuto);
}

void CActiDevice::StopPan()
{
    StopMove();
}

void CActiDevice::StopTilt()
{
    StopMove();
}

void CActiDevice::StopPanTilt()
{
    StopMove();
}

// --- Lens and presets -------------------------------------------------------------------

void CActiDevice::ZoomIn(int)
{
    SendCommand("ZOOM=TELE,2", kKindZoom);
}

void CActiDevice::ZoomOut(int)
{
    SendCommand("ZOOM=WIDE,2", kKindZoom);
}

void CActiDevice::StopZoom()
{
    SendCommand("ZOOM=STOP", kKindActiZoomStop);
    SendCommand("FOCUS=AUTO", kKindActiFocusAuto);
}

void CActiDevice::FocusFar(int)
{
    // Manual focus must be requested before the step. The two commands have different kind masks,
    // so the step does not replace the mode switch while both wait.
    SendCommand("FOCUS=MANUAL", kKindActiFocusManual);
    SendCommand("STEPPED_FOCUS=FAR,1", kKindActiFocusStep);
}

void CActiDevice::FocusNear(int)
{
    SendCommand("FOCUS=MANUAL", kKindActiFocusManual);
    SendCommand("STEPPED_FOCUS=NEAR,1", kKindActiFocusStep);
}

void CActiDevice::GotoPreset(int n)
{
    // Presets are counted from 0 here and from 1 in the command, so n = 0 goes to preset 1.
    // SetPreset shifts by the same one, which keeps the two in agreement.
    SendCommand(FormatAlloc("PTZ_PRESET_GO=%d", n + 1), kKindPreset);
}

void CActiDevice::SetPreset(int n)
{
    SendCommand(FormatAlloc("PTZ_PRESET_SET=%d,1,0,0,65535,5,5,7,10,Preset%d", n + 1, n + 1), kKindStore);
}

// --- Positions --------------------------------------------------------------------------

void CActiDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // MeantValue recovers the decimal the client sent: 359.99f becomes 35999 hundredths, where
    // widening the float directly would truncate to 35998.
    SendCommand(FormatAlloc("position=absolute,%d,%d,5,5", acti_device::ActiHundredths(MeantValue(pan)),
                            acti_device::ActiHundredths(MeantValue(tilt))),
                kKindActiPosition);
    double factor = MeantValue(zoom);
    // A non-finite zoom is replaced first, since std::clamp would let NaN through to the integer
    // cast below.
    factor = std::isfinite(factor) ? std::clamp(factor, kActiMinZoom, kActiMaxZoom) : kActiMinZoom;
    const int units = static_cast<int>(std::trunc(SnapWhole(FactorToUnitsClamped(ZoomCurve::Acti, factor))));
    SendCommand(FormatAlloc("zoom=direct,%d", units), kKindActiZoomDirect);
}

// Only remembers the point and starts a position query; the move is computed in Center once pan,
// tilt and zoom are known. Percentages become offsets from the middle, -100 to 100, so x = 75 is
// stored as 50. A second call before the answer overwrites the first point.
void CActiDevice::CenterOnPoint(int x, int y)
{
    x = std::clamp(x, 0, 100);
    y = std::clamp(y, 0, 100);
    m_centerPending = true;
    m_centerX = 2 * x - 100;
    m_centerY = 2 * y - 100;
    SendCommand("POSITION_GET", kKindActiPositionQuery, kActiReplyPanTilt, -1);
}

void CActiDevice::RequestPosition(CPositionRequest request)
{
    // One slot holds the request, so a newer one replaces an older one still waiting. A pending
    // centring uses the same query, and one round of answers can complete both.
    m_reportPending = true;
    m_positionRequest = std::move(request);
    SendCommand("POSITION_GET", kKindActiPositionQuery, kActiReplyPanTilt, -1);
}

void CActiDevice::OnReply(int kind, const BYTE* data, int length)
{
    if (data == nullptr || length <= 0 || length > kActiMaxReply)
        return;
    const auto* text = reinterpret_cast<const char*>(data);
    // The answer need not end in NUL, so the search for one is bounded by the received length.
    const std::string_view answer(text, ::strnlen(text, static_cast<std::size_t>(length)));
    if (kind == kActiReplyPanTilt) {
        const auto position = ActiReadPanTilt(answer);
        if (!position)
            return;
        // Kept in fields because the zoom arrives in a separate, later answer. An unreadable
        // answer leaves the pending flags set, so a later good one can still complete the work.
        m_pan = static_cast<float>(position->first / 100.0);
        m_tilt = static_cast<float>(position->second / 100.0);
        SendCommand("zoom_position", kKindActiZoomQuery, kActiReplyZoom, -1);
        return;
    }
    if (kind != kActiReplyZoom)
        return;
    const std::optional<int> units = ActiReadZoom(answer);
    if (!units)
        return;
    const double factor = std::max(1.0, UnitsToFactorClamped(ZoomCurve::Acti, *units));
    if (m_reportPending) {
        m_reportPending = false;
        ReportPosition(m_positionRequest, m_pan, m_tilt, static_cast<float>(factor), *units);
    }
    if (m_centerPending) {
        m_centerPending = false;
        Center(factor);
    }
}

void CActiDevice::Center(double factor)
{
    // The middle of the picture is where the camera already looks.
    if (m_centerX == 0 && m_centerY == 0)
        return;
    factor = std::max(1.0, factor);
    // Offsets become fractions of the picture, 0.5 at the side edges and 0.375 at top and bottom,
    // a 4:3 shape. Dividing by the zoom factor accounts for the narrower view: a stored 50 gives
    // 0.25 at factor 1 and 0.125 at factor 2.
    const double dx = m_centerX * 0.5 / 100.0 / factor;
    const double dy = m_centerY * 0.375 / 100.0 / factor;
    constexpr double kPi = std::numbers::pi;
    // The geometry takes the tilt itself (0 at the horizon, 90 straight down), as for every
    // other camera; the angle from straight down would swap up and down and turn the pan by
    // the wrong cosine.
    const double pan0 = m_pan / 180.0 * kPi;
    // The sign of the reported tilt is dropped, so -30 and 30 degrees give the same starting
    // angle.
    const double tilt0 = std::fabs(static_cast<double>(m_tilt)) / 180.0 * kPi;
    double pan = 0;
    double newTilt = 0;
    CalcCenterPosition(dx, dy, pan0, tilt0, &pan, &newTilt);
    double panDegrees = pan * 180.0 / kPi;
    // Brings the pan into 0 to 360 degrees: -30 becomes 330 and 370 becomes 10. Exactly 360 is
    // left alone, and higher whole turns such as 720 also end at 360, not 0.
    if (panDegrees < 0.0) {
        panDegrees = std::fmod(panDegrees, 360.0) + 0.0;   // + 0.0 turns -0 into 0
        if (panDegrees < 0.0)
            panDegrees += 360.0;
    } else if (panDegrees > 360.0) {
        panDegrees = std::fmod(panDegrees, 360.0);
        if (panDegrees == 0.0)
            panDegrees = 360.0;
    }
    // Limits the target to between the horizon and straight down, whatever the geometry returns.
    // No zoom command follows, so centring leaves the zoom as it is.
    const double tiltDegrees = std::clamp(newTilt * 180.0 / kPi, 0.0, 90.0);
    SendCommand(FormatAlloc("position=absolute,%d,%d,5,5", acti_device::ActiHundredths(panDegrees),
                            acti_device::ActiHundredths(tiltDegrees)),
                kKindActiPosition);
}
