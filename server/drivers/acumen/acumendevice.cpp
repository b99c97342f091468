/*
 * Turns each camera operation into one HTTP GET and the position answer into a report. Moves,
 * zoom, stops and absolute positions go through Control, while focus, iris and presets build their
 * URL for another form and hand it to m_link themselves. RequestPosition stores the request and
 * raises m_reportPending before it sends the query. OnReply later parses the body with
 * AcumenReadPosition, clears the flag and reports to the stored request.
 */
#include "server/drivers/acumen/acumendevice.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>

#include "server/devices/ptzbits.h"

namespace acumen_device {

// The camera's speed of a client speed: s x 7 / 100, truncated towards zero, so the
// opposite direction is the negated result.
int AcumenSpeed(int speed)
{
    // The clamp comes before the multiplication, so no input can overflow it or leave -7..7. Speed
    // 14 gives 98 / 100 = 0, 15 gives 1, and -29 gives -203 / 100 = -2.
    return std::clamp(speed, -kPtzMaxSpeed, kPtzMaxSpeed) * 7 / kPtzMaxSpeed;
}

// A number at `pos` as "%f" reads it (blanks, a sign, digits with a '.' fraction and an
// exponent), whatever the process locale; nothing unless it is finite and fits a float.
std::optional<float> AcumenReadNumber(std::string_view text, std::size_t pos)
{
    // from_chars skips no blanks, so they are passed over here. '\t' to '\r' covers tab, line
    // feed, vertical tab, form feed and carriage return, without asking the locale.
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    // from_chars takes no leading plus, so it is stepped over. The check for a minus behind it is
    // needed because "+-1" would then be read as -1.
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
        if (pos < text.size() && text[pos] == '-')
            return std::nullopt;
    }
    double value = 0;
    const char* first = text.data() + pos;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    // from_chars accepts "nan" and "inf", so they are turned away here. The FLT_MAX check guards
    // the cast below: 1e39 fits a double, but converting it to float would be undefined.
    if (ec != std::errc() || end == first || !std::isfinite(value) || std::fabs(value) > FLT_MAX)
        return std::nullopt;
    return static_cast<float>(value);
}

}   // namespace acumen_device

std::optional<AcumenPosition> AcumenReadPosition(std::string_view answer)
{
    if (answer.empty() || answer.size() > static_cast<std::size_t>(kAcumenMaxReply))
        return std::nullopt;
    float values[3] = {};
    std::size_t from = 0;
    for (float& value : values) {
        const std::size_t sign = answer.find('=', from);
        if (sign == std::string_view::npos)
            return std::nullopt;
        const std::optional<float> number = acumen_device::AcumenReadNumber(answer, sign + 1);
        if (!number)
            return std::nullopt;
        value = *number;
        // The search goes on right behind the sign, not behind the number, so whatever follows a
        // number is skipped: "x=1=2=3" gives 1, 2 and 3, and "pan=10,5&tilt=20" gives 10 and then
        // 20.
        from = sign + 1;
    }
    return AcumenPosition{values[0], values[1], values[2]};
}

CAcumenDevice::CAcumenDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_link(record, connection)
{
}

CAcumenDevice::~CAcumenDevice() = default;

std::string CAcumenDevice::GetStatusText() const
{
    return m_link.Status();
}

bool CAcumenDevice::IsReportPending() const
{
    // Takes the lock itself, so it can be called from outside. RequestPosition and OnReply lock
    // again for callers that already hold it, so the lock must let one thread take it twice.
    ScopedLock hold(DeviceLock());
    return m_reportPending;
}

std::string CAcumenDevice::Url(const char* form, const std::string& parameters) const
{
    // The parameters are inserted without escaping, so callers may pass only fixed names and
    // formatted numbers.
    return FormatAlloc("http://%s/%s?camid=%d&%s", m_link.Address().c_str(), form, GetConfig().comm,
                       parameters.c_str());
}

void CAcumenDevice::Control(const std::string& parameters, int kindMask)
{
    m_link.Get(Url("control", parameters), kindMask);
}

void CAcumenDevice::PanRight(int speed)
{
    Control(FormatAlloc("rpan=%d", acumen_device::AcumenSpeed(speed)), kKindPan);
}

void CAcumenDevice::PanLeft(int speed)
{
    Control(FormatAlloc("rpan=%d", -acumen_device::AcumenSpeed(speed)), kKindPan);
}

void CAcumenDevice::TiltUp(int speed)
{
    Control(FormatAlloc("rtilt=%d", acumen_device::AcumenSpeed(speed)), kKindTilt);
}

void CAcumenDevice::TiltDown(int speed)
{
    Control(FormatAlloc("rtilt=%d", -acumen_device::AcumenSpeed(speed)), kKindTilt);
}

void CAcumenDevice::MoveDiagonal(int pan, int tilt)
{
    // Only two exact zeros make a stop. Small speeds such as 10 and 10 also scale to 0, but are
    // sent as a move with both values 0.
    if (pan == 0 && tilt == 0) {
        Control("stop=1", kKindAcumenStop);
        return;
    }
    // Negative tilt is up, which the camera takes as a positive rtilt.
    Control(FormatAlloc("rpan=%d&rtilt=%d", acumen_device::AcumenSpeed(pan),
                        -acumen_device::AcumenSpeed(tilt)),
            kKindPanTilt);
}

void CAcumenDevice::StopPan()
{
    Control("stop=1", kKindAcumenStop);
}

void CAcumenDevice::StopTilt()
{
    Control("stop=1", kKindAcumenStop);
}

void CAcumenDevice::StopPanTilt()
{
    Control("stop=1", kKindAcumenStop);
}

void CAcumenDevice::StopZoom()
{
    Control("stop=1", kKindAcumenStop);
}

void CAcumenDevice::StopFocus()
{
    Control("stop=1", kKindAcumenStop);
}

void CAcumenDevice::StopIris()
{
    Control("stop=1", kKindAcumenStop);
}

void CAcumenDevice::ZoomIn(int)
{
    // The camera's zoom sign is the reverse of what one expects: -1 zooms in. The speed is not
    // used, in either direction.
    Control("rzoom=-1", kKindZoom);
}

void CAcumenDevice::ZoomOut(int)
{
    Control("rzoom=1", kKindZoom);
}

void CAcumenDevice::FocusFar(int)
{
    m_link.Get(Url("camera", "focus=1"), kKindNone);
}

void CAcumenDevice::FocusNear(int)
{
    m_link.Get(Url("camera", "focus=-1"), kKindNone);
}

void CAcumenDevice::IrisOpen(int)
{
    m_link.Get(Url("camera", "iris=1"), kKindNone);
}

void CAcumenDevice::IrisClose(int)
{
    m_link.Get(Url("camera", "iris=-1"), kKindNone);
}

void CAcumenDevice::SetPreset(int n)
{
    // Presets count from 0 here and from 1 in the camera, so 4 is sent as 5. INT_MAX is refused
    // because adding 1 would overflow.
    if (n < 0 || n == INT_MAX)
        return;
    m_link.Get(Url("ptzpreset", FormatAlloc("set_preset=%d", n + 1)), kKindStore);
}

void CAcumenDevice::GotoPreset(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    m_link.Get(Url("ptzpreset", FormatAlloc("goto_preset=%d", n + 1)), kKindPreset);
}

void CAcumenDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // "nan" or "inf" is no position the camera can take.
    if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(zoom))
        return;
    Control(FormatAlloc("panposdegree=%.2f&tiltposdegree=%.2f&zoomposdegree=%.2f", static_cast<double>(pan),
                        static_cast<double>(tilt), static_cast<double>(zoom)),
            kKindAcumenPosition);
}

void CAcumenDevice::CenterOnPoint(int, int)
{
}

void CAcumenDevice::RequestPosition(CPositionRequest request)
{
    {
        ScopedLock hold(DeviceLock());
        m_positionRequest = std::move(request);
        // Set before the query goes out, so that an early answer finds the request. A second
        // request before the answer replaces the first, and only the newer one is reported.
        m_reportPending = true;
    }
    m_link.Query(Url("control", "cmd=getallposdegree"), kKindAcumenPositionQuery, kAcumenPositionReply, GetName());
}

void CAcumenDevice::OnReply(int kind, const BYTE* data, int length)
{
    if (kind != kAcumenPositionReply || data == nullptr || length <= 0)
        return;
    const std::optional<AcumenPosition> position =
        AcumenReadPosition(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
    // A malformed answer leaves the request pending, so a later good one can still serve it.
    if (!position)
        return;
    ScopedLock hold(DeviceLock());
    if (!m_reportPending)
        return;
    // Cleared before reporting, so a repeated answer yields no second report.
    m_reportPending = false;
    (void)ReportPosition(m_positionRequest, position->pan, position->tilt, position->zoom, 0);
}
