/*
 * Turns device commands into GET requests to the camera's ptz.cgi and its status answer into a
 * position report. Moves, lens, presets, menu, scans and patterns go through SendAction, absolute
 * positions through SendPositionAbs, and the status query straight to m_link; none of the three
 * paths sends while the link is unusable. A report takes two steps: RequestPosition stores the
 * request and sets m_reportPending, and a later OnReply uses that request and clears the flag. The
 * pan offset is added on the way out and subtracted on the way in, so both directions must change
 * together.
 */
#include "server/drivers/rvi/rvidevice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "server/devices/meantvalue.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace rvi_device {

// The clamp comes first, so neither abs nor the product can overflow, even for the lowest int. The
// division drops the fraction: 14 gives 98 / 100 + 1 = 1 and 15 gives 105 / 100 + 1 = 2. Speed 0
// still gives step 1.
int RVIStep(int speed)
{
    return std::abs(std::clamp(speed, -kPtzMaxSpeed, kPtzMaxSpeed)) * 7 / kPtzMaxSpeed + 1;
}

// Brings a pan angle into 0..360: 360 is added while it is below 0 and taken away while
// it is above 360 (so 360 and 720 give 360, -360 gives 0).
double RVIWrapPan(double pan)
{
    // fmod of an infinity is NaN, and a NaN would pass both comparisons below untouched.
    if (!std::isfinite(pan))
        return 0.0;
    if (pan < 0.0) {
        // fmod keeps the sign of the angle, so -390 leaves -30 and then becomes 330.
        pan = std::fmod(pan, 360.0) + 0.0;   // + 0.0 turns -0 into 0
        if (pan < 0.0)
            pan += 360.0;
    } else if (pan > 360.0) {
        pan = std::fmod(pan, 360.0);
        if (pan == 0.0)
            pan = 360.0;
    }
    return pan;
}

// A decimal number at the start of `text` after optional blanks, as "%f" reads it.
std::optional<double> RVIReadNumber(std::string_view text)
{
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    // It ignores the locale, so "." is the decimal point everywhere.
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    if (pos < text.size() && text[pos] == '+')
        ++pos;
    double value = 0;
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars also reads "inf" and "nan", hence the check for a finite value. Text after the
    // number is ignored, so a line end behind 12.5 does no harm.
    if (ec != std::errc() || end == first || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}   // namespace rvi_device

std::optional<double> RVIStatusValue(std::string_view answer, int i)
{
    // The closing "]=" belongs to the key, so index 1 cannot match "[10]=". The first spelling
    // found decides: if no number follows it, the other one is not tried.
    for (const char* spelling : {"status.Position[", "status.Postion["}) {
        const std::string key = std::string(spelling) + std::to_string(i) + "]=";
        const std::size_t at = answer.find(key);
        if (at != std::string_view::npos)
            return rvi_device::RVIReadNumber(answer.substr(at + key.size()));
    }
    return std::nullopt;
}

CRVIDevice::CRVIDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_link(record, connection)
{
}

CRVIDevice::~CRVIDevice() = default;

std::string CRVIDevice::GetStatusText() const
{
    return m_link.Status();
}

// Takes the device lock itself, unlike the command methods, whose callers hold it.
bool CRVIDevice::IsReportPending() const
{
    ScopedLock hold(DeviceLock());
    return m_reportPending;
}

void CRVIDevice::SendAction(bool start, const char* code, int arg1, int arg2, int kindMask)
{
    if (!m_link.Usable())
        return;
    m_link.Get(FormatAlloc("http://%s/cgi-bin/ptz.cgi?action=%s&channel=0&code=%s&arg1=%d&arg2=%d&arg3=%d",
                           m_link.Address().c_str(), start ? "start" : "stop", code, arg1, arg2, 0),
               kindMask);
}

void CRVIDevice::SendPositionAbs(double pan, double tilt, double zoomUnits)
{
    if (!m_link.Usable())
        return;
    // Locale-free: the camera expects "." whatever the server's locale.
    char numbers[3][32];
    const double values[3] = {pan, tilt, zoomUnits};
    // Two decimals each, as in -5.50. One byte is held back for the terminator; a number that does
    // not fit in the other 31 becomes an empty text, not an unterminated one.
    for (int i = 0; i < 3; ++i) {
        const auto [end, ec] =
            std::to_chars(numbers[i], numbers[i] + sizeof numbers[i] - 1, values[i], std::chars_format::fixed, 2);
        *(ec == std::errc() ? end : numbers[i]) = '\0';
    }
    m_link.Get(FormatAlloc("http://%s/cgi-bin/ptz.cgi?action=%s&channel=0&code=%s&arg1=%s&arg2=%s&arg3=%s",
                           m_link.Address().c_str(), "start", "PositionABS", numbers[0], numbers[1], numbers[2]),
               kKindRVIPosition);
}

// --- Pan and tilt -----------------------------------------------------------------------

void CRVIDevice::PanLeft(int speed)
{
    SendAction(true, "Left", 0, rvi_device::RVIStep(speed), kKindPan);
}

void CRVIDevice::PanRight(int speed)
{
    SendAction(true, "Right", 0, rvi_device::RVIStep(speed), kKindPan);
}

void CRVIDevice::TiltUp(int speed)
{
    SendAction(true, "Up", 0, rvi_device::RVIStep(speed), kKindTilt);
}

void CRVIDevice::TiltDown(int speed)
{
    SendAction(true, "Down", 0, rvi_device::RVIStep(speed), kKindTilt);
}

// arg1 carries the tilt step and arg2 the pan step. Zero counts as right or down, so (-30, 0)
// sends LeftDown with arg1=1 and arg2=3.
void CRVIDevice::MoveDiagonal(int pan, int tilt)
{
    const char* code = nullptr;
    if (pan < 0)
        code = tilt < 0 ? "LeftUp" : "LeftDown";
    else
        code = tilt < 0 ? "RightUp" : "RightDown";
    SendAction(true, code, rvi_device::RVIStep(tilt), rvi_device::RVIStep(pan), kKindPanTilt);
}

// The direction of the last move is not remembered: "Left" is sent after PanRight too.
void CRVIDevice::StopPan()
{
    SendAction(false, "Left", 0, 0, kKindRVIPanStop);
}

void CRVIDevice::StopTilt()
{
    SendAction(false, "Up", 0, 0, kKindRVITiltStop);
}

void CRVIDevice::StopPanTilt()
{
    SendAction(false, "Up", 0, 0, kKindRVITiltStop);
}

// --- Lens -------------------------------------------------------------------------------

void CRVIDevice::ZoomIn(int)
{
    // The speed is ignored: zoom, focus and iris starts all send a fixed arg2 of 1.
    SendAction(true, "ZoomTele", 0, 1, kKindZoom);
}

void CRVIDevice::ZoomOut(int)
{
    SendAction(true, "ZoomWide", 0, 1, kKindZoom);
}

void CRVIDevice::StopZoom()
{
    SendAction(false, "ZoomWide", 0, 0, kKindRVIZoomStop);
}

void CRVIDevice::FocusFar(int)
{
    SendAction(true, "FocusFar", 0, 1, kKindRVIFocus);
}

void CRVIDevice::FocusNear(int)
{
    SendAction(true, "FocusNear", 0, 1, kKindRVIFocus);
}

void CRVIDevice::StopFocus()
{
    SendAction(false, "FocusFar", 0, 0, kKindRVIFocusStop);
}

void CRVIDevice::IrisOpen(int)
{
    SendAction(true, "IrisLarge", 0, 1, kKindRVIIris);
}

void CRVIDevice::IrisClose(int)
{
    SendAction(true, "IrisSmall", 0, 1, kKindRVIIris);
}

void CRVIDevice::StopIris()
{
    SendAction(false, "IrisLarge", 0, 0, kKindRVIIrisStop);
}

// --- Presets, menu, scans, patterns -------------------------------------------------------

void CRVIDevice::GotoPreset(int n)
{
    // Presets count from 0 here and from 1 in the request, so 4 goes out as 5.
    SendAction(true, "GotoPreset", 0, n + 1, kKindRVIGoto);
}

void CRVIDevice::SetPreset(int n)
{
    SendAction(true, "SetPreset", 0, n + 1, kKindStore);
}

void CRVIDevice::MenuOn()
{
    SendAction(true, "Menu", 0, 0, kKindRVIMenu);
}

void CRVIDevice::MenuOff()
{
    SendAction(false, "Menu", 0, 0, kKindRVIMenu);
}

void CRVIDevice::MenuUp()
{
    SendAction(true, "MenuUp", 0, 0, kKindNone);
}

void CRVIDevice::MenuDown()
{
    SendAction(true, "MenuDown", 0, 0, kKindNone);
}

void CRVIDevice::MenuLeft()
{
    SendAction(true, "MenuLeft", 0, 0, kKindNone);
}

void CRVIDevice::MenuRight()
{
    SendAction(true, "MenuRight", 0, 0, kKindNone);
}

void CRVIDevice::MenuEnter()
{
    SendAction(true, "Enter", 0, 0, kKindNone);
}

void CRVIDevice::StartAutoPan(int)
{
    SendAction(true, "AutoPanOn", 0, 0, kKindRVIAutoPan);
}

void CRVIDevice::StartScan(int)
{
    SendAction(true, "AutoScanOn", 0, 0, kKindRVIScan);
}

// Sends all three requests whatever is running, since the driver keeps no record of it. Each has
// its own mask; under a shared one, a later request could replace an earlier one still waiting.
void CRVIDevice::StopScansAndPatterns()
{
    SendAction(true, "AutoPanOff", 0, 0, kKindRVIAutoPanOff);
    SendAction(true, "AutoScanOff", 0, 0, kKindRVIScanOff);
    SendAction(true, "StopPattern", 0, 0, kKindRVIPatternOff);
}

void CRVIDevice::StopScan()
{
    StopScansAndPatterns();
}

void CRVIDevice::StopAutoPan()
{
    StopScansAndPatterns();
}

void CRVIDevice::StopPattern(int)
{
    StopScansAndPatterns();
}

// The pattern number goes in arg1, where presets use arg2.
void CRVIDevice::RunPattern(int n)
{
    SendAction(true, "StartPattern", n + 1, 0, kKindRVIPattern);
}

// Keeps the number because EndPatternRecord is given none. A second begin before the end
// overwrites it, and the end then names the later pattern.
void CRVIDevice::BeginPatternRecord(int n)
{
    m_patternRecording = n;
    SendAction(true, "SetPatternBegin", n + 1, 0, kKindRecordedStore);
}

void CRVIDevice::EndPatternRecord()
{
    // -1 means that no recording is open, so an end without a begin, or a second end, sends
    // nothing.
    if (m_patternRecording < 0)
        return;
    SendAction(true, "SetPatternEnd", m_patternRecording + 1, 0, kKindRecordedStore);
    m_patternRecording = -1;
}

// --- Positions --------------------------------------------------------------------------

void CRVIDevice::CenterOnPoint(int x, int y)
{
    // Percent of the picture; beyond 0..100 the product could overflow.
    x = std::clamp(x, 0, 100);
    y = std::clamp(y, 0, 100);
    // Moves the middle of the picture to 0 and scales to -10000..10000: x = 75 gives 25 * 200 =
    // 5000.
    SendAction(true, "Position", (x - 50) * 200, (y - 50) * 200, kKindRVICenter);
}

void CRVIDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // The offset goes in before the wrap: 350 with an offset of 20 is 370, sent as 10.
    const double wrapped = rvi_device::RVIWrapPan(static_cast<double>(pan) + GetPanOffset());
    // The zoom units are truncated from the factor the client meant (2.3, not 2.29999995).
    double factor = MeantValue(zoom);
    // std::clamp lets NaN through, so finiteness is tested first. An infinite factor therefore
    // becomes 1, not 16.
    factor = std::isfinite(factor) ? std::clamp(factor, kRVIMinZoom, kRVIMaxZoom) : kRVIMinZoom;
    const double units = std::trunc(SnapWhole(FactorToUnitsClamped(ZoomCurve::Rvi, factor)));
    SendPositionAbs(wrapped, std::isfinite(tilt) ? static_cast<double>(tilt) : 0.0, units);
}

// Holds a single request: a newer call overwrites the waiting one, and the next complete answer
// goes to the newer. The flag is set even when the link is unusable and no query goes out.
void CRVIDevice::RequestPosition(CPositionRequest request)
{
    m_positionRequest = std::move(request);
    m_reportPending = true;
    if (m_link.Usable())
        m_link.Query("http://" + m_link.Address() + "/cgi-bin/ptz.cgi?action=getStatus", kKindRVIStatus,
                     kRVIReplyStatus, GetName());
}

void CRVIDevice::OnReply(int kind, const BYTE* data, int length)
{
    if (kind != kRVIReplyStatus || data == nullptr || length <= 0)
        return;
    const auto* text = reinterpret_cast<const char*>(data);
    const std::string_view answer(text, ::strnlen(text, static_cast<std::size_t>(length)));
    double values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> value = RVIStatusValue(answer, i);
        if (!value)
            return;
        values[i] = *value;
    }
    // An answer that no request waits for, such as a second one, is dropped here, so a request
    // gets at most one report.
    if (!m_reportPending)
        return;
    m_reportPending = false;
    const double factor = std::max(1.0, UnitsToFactorClamped(ZoomCurve::Rvi, values[2]));
    // Undoes the offset of SetAbsolutePosition: 10.5 with an offset of 30 is -19.5, reported as
    // 340.5.
    const double pan = rvi_device::RVIWrapPan(values[0] - GetPanOffset());
    // Converting a double outside the range of int is undefined behaviour, so the value is clamped
    // before the cast.
    const double unitsTrunc = std::clamp(std::trunc(values[2]), -2147483648.0, 2147483647.0);
    ReportPosition(m_positionRequest, static_cast<float>(pan), static_cast<float>(values[1]),
                   static_cast<float>(factor), static_cast<int>(unitsTrunc));
}
