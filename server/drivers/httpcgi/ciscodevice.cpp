/*
 * Sends pan, tilt, preset and centring commands to the camera as HTTP requests built by Ptctrl.
 * StartMove and StartAutoPan stamp the shared m_moveTime, and OnTick measures both the step repeat
 * and the auto-pan renewal against it. The speeds of the last StartMove are kept so that a repeat
 * passes the same ones again.
 */
#include "server/drivers/httpcgi/ciscodevice.h"

#include <algorithm>
#include <climits>

#include "server/devices/deviceservices.h"

namespace cisco_device {

int Step(int v)
{
    return std::clamp(v, 0, 100) / 10;
}

// The step of a signed diagonal speed, -100..100 kept, as its magnitude.
int SignedStep(int v)
{
    // The factor undoes the sign after the division: -35 becomes -3, then 3. Clamping first means
    // the smallest int is never negated.
    return std::clamp(v, -100, 100) / 10 * (v < 0 ? -1 : 1);
}

int Percent(int v)
{
    return std::clamp(v, 0, 100);
}

}   // namespace cisco_device

namespace csd = cisco_device;

CCiscoWVC210Device::CCiscoWVC210Device(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_link(record, connection)
{
}

CCiscoWVC210Device::~CCiscoWVC210Device() = default;

std::string CCiscoWVC210Device::GetStatusText() const
{
    return m_link.Status();
}

void CCiscoWVC210Device::Ptctrl(const std::string& parameters, int kindMask)
{
    m_link.Get("http://" + m_link.Address() + "/pt/ptctrl.cgi?" + parameters, kindMask);
}

// --- Repetition and renewal ---------------------------------------------------------------

void CCiscoWVC210Device::StartMove(int bits, int panSpeed, int tiltSpeed)
{
    m_autoPanActive = false;
    m_panSpeed = panSpeed;
    m_tiltSpeed = tiltSpeed;
    CCamDevice::StartMove(bits, panSpeed, tiltSpeed);
    m_moveTime = Services().NowMs();
}

void CCiscoWVC210Device::OnTick()
{
    const int bits = GetActiveBits() & kHttpCgiRepeatBits;
    if (bits != 0 && Services().NowMs() - m_moveTime >= kCiscoRepeatMs)
        StartMove(bits, m_panSpeed, m_tiltSpeed);
    // StartMove above clears m_autoPanActive, so a tick that repeats a move does not renew the
    // auto-pan as well. StartAutoPan ignores the 100.
    if (m_autoPanActive && Services().NowMs() - m_moveTime >= kCiscoAutoPanRenewMs)
        StartAutoPan(100);
}

// --- Moves ------------------------------------------------------------------------------

void CCiscoWVC210Device::PanLeft(int speed)
{
    Ptctrl(FormatAlloc("mv=L,%d", csd::Step(speed)), kKindPan);
}

void CCiscoWVC210Device::PanRight(int speed)
{
    Ptctrl(FormatAlloc("mv=R,%d", csd::Step(speed)), kKindPan);
}

void CCiscoWVC210Device::TiltUp(int speed)
{
    Ptctrl(FormatAlloc("mv=U,%d", csd::Step(speed)), kKindPan);
}

void CCiscoWVC210Device::TiltDown(int speed)
{
    Ptctrl(FormatAlloc("mv=D,%d", csd::Step(speed)), kKindPan);
}

void CCiscoWVC210Device::MoveDiagonal(int pan, int tilt)
{
    const char* direction = pan < 0 ? (tilt < 0 ? "UL" : "DL") : (tilt < 0 ? "UR" : "DR");
    // The letters carry the direction, so both steps go out unsigned: pan -35 with tilt 60 gives
    // "mv=DL,3,6".
    Ptctrl(FormatAlloc("mv=%s,%d,%d", direction, csd::SignedStep(pan), csd::SignedStep(tilt)), kKindPanTilt);
}

// y grows downward, hence its subtraction from 50. The point (75, 25) gives "position=160,120";
// the offsets reach 320 across and 240 up or down at the edges.
void CCiscoWVC210Device::CenterOnPoint(int x, int y)
{
    // The camera takes the offset from the picture's centre in pixels of a 640 x 480
    // picture, up positive.
    Ptctrl(FormatAlloc("position=%d,%d", (csd::Percent(x) - 50) * 640 / 100, (50 - csd::Percent(y)) * 480 / 100),
           kKindCiscoCentre);
}

// --- Presets and automatics ---------------------------------------------------------------

void CCiscoWVC210Device::SetPreset(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    Ptctrl(FormatAlloc("preset=set,%d", n + 1), kKindStore);
}

void CCiscoWVC210Device::GotoPreset(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    Ptctrl(FormatAlloc("preset=move,%d", n + 1), kKindPreset);
}

void CCiscoWVC210Device::StartAutoPan(int)
{
    Ptctrl("preset=move,102", kKindCiscoAuto);
    m_autoPanActive = true;
    // Puts the next renewal 12 s after this request; without it OnTick would renew on every tick
    // once the first 12 s had passed.
    m_moveTime = Services().NowMs();
}

void CCiscoWVC210Device::StartScan(int)
{
    Ptctrl("preset=move,101", kKindCiscoAuto);
}

void CCiscoWVC210Device::StopAutoPan()
{
    // Nothing is sent: with the renewals ended, the camera's own time limit finishes the run.
    m_autoPanActive = false;
}
