/*
 * Drives the camera by turning each move, preset or swing call into one small form body, which
 * Post sends to the camera's control page under a kind mask. Speeds shrink to whole degrees first,
 * so a move is a step and not a continuous motion. StartMove and the swing starts stamp
 * m_moveTime, and OnTick measures that one time against three periods to repeat a held step or
 * renew a swing. At most one swing flag is set at a time, and StopScan clears both.
 */
#include "server/drivers/httpcgi/trendnetdevice.h"

#include <algorithm>

#include "server/devices/deviceservices.h"
#include "server/devices/ptzbits.h"

namespace trendnet_device {

// Integer division drops the remainder: 55 gives 5, 250 is clamped and gives 10, and a speed of 1
// to 9 gives a step of 0 degrees.
int Degrees(int v)
{
    return std::clamp(v, 0, 100) / 10;
}

// The division truncates toward zero, so both signs behave alike: -15 gives -1, and -9 to 9 all
// give 0, which MoveDiagonal takes as no movement on that axis.
int SignedDegrees(int v)
{
    return std::clamp(v, -100, 100) / 10;
}

int Percent(int v)
{
    return std::clamp(v, 0, 100);
}

}   // namespace trendnet_device

namespace tnd = trendnet_device;

CTRENDnetDevice::CTRENDnetDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_link(record, connection)
{
}

CTRENDnetDevice::~CTRENDnetDevice() = default;

std::string CTRENDnetDevice::GetStatusText() const
{
    return m_link.Status();
}

void CTRENDnetDevice::Post(const std::string& body, int kindMask)
{
    m_link.Post("http://" + m_link.Address() + "/PANTILTCONTROL.CGI", body, kindMask);
}

// --- Repetition and renewal ---------------------------------------------------------------

void CTRENDnetDevice::StartMove(int bits, int panSpeed, int tiltSpeed)
{
    // The swing stop must be posted before the step. It also clears the flags, so OnTick does not
    // renew a swing that the move has ended.
    if (m_autoPanActive || m_scanActive)
        StopScan();
    // OnTick has only the active bits to go on, so the speeds are kept here for the repeated step.
    m_panSpeed = panSpeed;
    m_tiltSpeed = tiltSpeed;
    CCamDevice::StartMove(bits, panSpeed, tiltSpeed);
    m_moveTime = Services().NowMs();
}

void CTRENDnetDevice::OnTick()
{
    // The mask leaves only the bits that may be repeated. StartMove stamps m_moveTime again, which
    // starts the next period.
    const int bits = GetActiveBits() & kHttpCgiRepeatBits;
    if (bits != 0 && Services().NowMs() - m_moveTime >= kTRENDnetRepeatMs)
        StartMove(bits, m_panSpeed, m_tiltSpeed);
    if (m_autoPanActive && Services().NowMs() - m_moveTime >= kTRENDnetAutoPanRenewMs)
        StartAutoPan(100);
    if (m_scanActive && Services().NowMs() - m_moveTime >= kTRENDnetScanRenewMs)
        StartScan(100);
}

// --- Moves ------------------------------------------------------------------------------

void CTRENDnetDevice::PanLeft(int speed)
{
    Post(FormatAlloc("PanSingleMoveDegree=%d&PanTiltSingleMove=3", tnd::Degrees(speed)), kKindPan);
}

void CTRENDnetDevice::PanRight(int speed)
{
    Post(FormatAlloc("PanSingleMoveDegree=%d&PanTiltSingleMove=5", tnd::Degrees(speed)), kKindPan);
}

void CTRENDnetDevice::TiltUp(int speed)
{
    Post(FormatAlloc("TiltSingleMoveDegree=%d&PanTiltSingleMove=1", tnd::Degrees(speed)), kKindPan);
}

void CTRENDnetDevice::TiltDown(int speed)
{
    Post(FormatAlloc("TiltSingleMoveDegree=%d&PanTiltSingleMove=7", tnd::Degrees(speed)), kKindPan);
}

void CTRENDnetDevice::MoveDiagonal(int pan, int tilt)
{
    // The signs pick the direction code and the body carries magnitudes. With pan -40 and tilt 25,
    // p is -4 and t is 2, so the body asks for 4 and 2 degrees with code 6.
    const int p = tnd::SignedDegrees(pan);
    const int t = tnd::SignedDegrees(tilt);
    std::string body;
    if (p < 0 && t < 0)
        body = FormatAlloc("PanSingleMoveDegree=%d&TiltSingleMoveDegree=%d&PanTiltSingleMove=0", -p, -t);
    else if (p < 0 && t == 0)
        body = FormatAlloc("PanSingleMoveDegree=%d&PanTiltSingleMove=3", -p);
    else if (p < 0)
        body = FormatAlloc("PanSingleMoveDegree=%d&TiltSingleMoveDegree=%d&PanTiltSingleMove=6", -p, t);
    else if (p == 0 && t < 0)
        body = FormatAlloc("TiltSingleMoveDegree=%d&PanTiltSingleMove=1", -t);
    else if (p == 0 && t > 0)
        body = FormatAlloc("TiltSingleMoveDegree=%d&PanTiltSingleMove=7", t);
    else if (p > 0 && t < 0)
        body = FormatAlloc("PanSingleMoveDegree=%d&TiltSingleMoveDegree=%d&PanTiltSingleMove=2", p, -t);
    else if (p > 0)
        // The camera's right step without a tilt goes out as a down-right step of tilt 0.
        body = FormatAlloc("PanSingleMoveDegree=%d&TiltSingleMoveDegree=%d&PanTiltSingleMove=8", p, t);
    // The body stays empty when both axes round to 0, as with (5, -9), and then nothing is posted.
    if (!body.empty())
        Post(body, kKindPanTilt);
}

void CTRENDnetDevice::CenterOnPoint(int x, int y)
{
    // Maps 0..100 percent to -40..40, which MoveDiagonal divides by 10: x = 75 gives 20 and so 2
    // degrees right. From 38 to 62 percent an axis comes out as 0.
    MoveDiagonal((80 * tnd::Percent(x) - 4000) / 100, (tnd::Percent(y) - 50) * 80 / 100);
    // One step only: OnTick must not repeat a held direction for it.
    ForgetBits(kPtzDirections);
}

// --- Presets and swing modes --------------------------------------------------------------

void CTRENDnetDevice::SetPreset(int n)
{
    if (n < 0)
        return;
    Post(FormatAlloc("SetName=#%d&SetPosition=%d", n, n), kKindStore);
}

void CTRENDnetDevice::GotoPreset(int n)
{
    if (n < 0)
        return;
    if (m_autoPanActive || m_scanActive)
        StopScan();
    Post(FormatAlloc("PanTiltPresetPositionMove=%d", n), kKindPreset);
}

void CTRENDnetDevice::StartAutoPan(int)
{
    Post("PanTiltSwingMode=1\r\n\r\n", kKindTRENDnetSwing);
    // Setting one flag and clearing the other keeps OnTick from renewing both modes in turn.
    m_autoPanActive = true;
    m_scanActive = false;
    m_moveTime = Services().NowMs();
}

void CTRENDnetDevice::StartScan(int)
{
    Post("PanTiltSwingMode=2\r\n\r\n", kKindTRENDnetSwing);
    m_autoPanActive = false;
    m_scanActive = true;
    m_moveTime = Services().NowMs();
}

void CTRENDnetDevice::StopScan()
{
    Post("PanTiltSwingMode=0\r\n\r\n", kKindTRENDnetSwing | kKindStop);
    m_autoPanActive = false;
    m_scanActive = false;
}

void CTRENDnetDevice::StopAutoPan()
{
    // Swing mode 0 ends either mode, so both stops share one request.
    StopScan();
}
