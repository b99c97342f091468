/*
 * Drives a video server by building one SetPTZ.cgi URL per operation. Moves, lens operations,
 * presets and automatics go through Send, which queues the request and stores its URL, mask and
 * repeat flag in a single slot. OnTick resends from that slot, so a new request takes over from
 * whatever was repeating, on whichever axis, and a stop just clears the flag.
 */
#include "server/drivers/httpcgi/cbcipdevice.h"

#include <algorithm>
#include <climits>

#include "server/devices/deviceservices.h"

namespace cbcip_device {

int Speed(int v)
{
    // Clamping first keeps the product small, whatever int comes in. 50 gives 4, 100 gives 9, and
    // anything up to 11 gives 0.
    return std::clamp(v, 0, 100) * 9 / 100;
}

// |v| without overflow for the smallest int.
int Magnitude(int v)
{
    return v < 0 ? (v == INT_MIN ? INT_MAX : -v) : v;
}

}   // namespace cbcip_device

namespace cbd = cbcip_device;

CCBCDevice::CCBCDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_link(record, connection), m_cameraNumber(record.comm)
{
}

CCBCDevice::~CCBCDevice() = default;

std::string CCBCDevice::GetStatusText() const
{
    return m_link.Status();
}

void CCBCDevice::Send(const std::string& direction, int kindMask, bool repeat)
{
    m_lastUrl = FormatAlloc("http://%s/SetPTZ.cgi?CH=%d&Dir=%s", m_link.Address().c_str(), m_cameraNumber,
                            direction.c_str());
    m_lastKindMask = kindMask;
    m_link.Get(m_lastUrl, m_lastKindMask);
    // False for one-shot requests, which thereby end a running repetition; with the flag left on,
    // OnTick would send the preset or automatic request again every second.
    m_repeating = repeat;
    m_repeatTime = Services().NowMs();
}

void CCBCDevice::OnTick()
{
    if (!m_repeating)
        return;
    const std::int64_t now = Services().NowMs();
    if (now - m_repeatTime < kCBCRepeatMs)
        return;
    m_link.Get(m_lastUrl, m_lastKindMask);
    // Counts from this tick, not from when the resend was due, so a late tick leads to one resend
    // and no burst to catch up.
    m_repeatTime = now;
}

// --- Moves ------------------------------------------------------------------------------

void CCBCDevice::PanLeft(int speed)
{
    Send(FormatAlloc("Left&PTZSpeed=%d", cbd::Speed(speed)), kKindPan, true);
}

void CCBCDevice::PanRight(int speed)
{
    Send(FormatAlloc("Right&PTZSpeed=%d", cbd::Speed(speed)), kKindPan, true);
}

void CCBCDevice::TiltUp(int speed)
{
    Send(FormatAlloc("Up&PTZSpeed=%d", cbd::Speed(speed)), kKindTilt, true);
}

void CCBCDevice::TiltDown(int speed)
{
    Send(FormatAlloc("Down&PTZSpeed=%d", cbd::Speed(speed)), kKindTilt, true);
}

void CCBCDevice::MoveDiagonal(int pan, int tilt)
{
    // Negative pan is left and negative tilt is up; zero falls to the right or down side. Pan -60
    // with tilt 30 gives DownLeft at speed 2, from min(60, 30) * 9 / 100.
    const char* direction = pan < 0 ? (tilt < 0 ? "UpLeft" : "DownLeft") : (tilt < 0 ? "UpRight" : "DownRight");
    const int speed = cbd::Speed(std::min(cbd::Magnitude(pan), cbd::Magnitude(tilt)));
    Send(FormatAlloc("%s&PTZSpeed=%d", direction, speed), kKindPanTilt, true);
}

void CCBCDevice::ZoomIn(int)
{
    Send("ZoomIn&PTZSpeed=1", kKindZoom, true);
}

void CCBCDevice::ZoomOut(int)
{
    Send("ZoomOut&PTZSpeed=1", kKindZoom, true);
}

void CCBCDevice::FocusFar(int)
{
    Send("FocusFar&PTZSpeed=1", kKindCBCFocus, true);
}

void CCBCDevice::FocusNear(int)
{
    Send("FocusNear&PTZSpeed=1", kKindCBCFocus, true);
}

void CCBCDevice::IrisOpen(int)
{
    Send("IRISLarge&PTZSpeed=1", kKindCBCIris, true);
}

void CCBCDevice::IrisClose(int)
{
    Send("IRISSmall&PTZSpeed=1", kKindCBCIris, true);
}

// The server stops on its own once the requests stop coming.
void CCBCDevice::StopPan() { EndRepeat(); }
void CCBCDevice::StopTilt() { EndRepeat(); }
void CCBCDevice::StopPanTilt() { EndRepeat(); }
void CCBCDevice::StopZoom() { EndRepeat(); }
void CCBCDevice::StopFocus() { EndRepeat(); }
void CCBCDevice::StopIris() { EndRepeat(); }

// --- Presets, automatics, menu --------------------------------------------------------------

void CCBCDevice::GotoPreset(int n)
{
    if (n < 0)
        return;
    Send(FormatAlloc("Point%d", n), kKindPreset, false);
}

void CCBCDevice::SetPreset(int n)
{
    if (n < 0)
        return;
    Send(FormatAlloc("Preset%d&PointName=%d:VeyraPreset", n, n), kKindStore, false);
}

void CCBCDevice::StartAutoPan(int)
{
    Send("PanStart", kKindCBCAutoPan, false);
}

void CCBCDevice::StopAutoPan()
{
    // Unlike the move stops this has to send a request: PanStart went out once and is not
    // repeated, so clearing the flag would tell the server nothing.
    Send("PanStop", kKindCBCAutoPan | kKindStop, false);
}

void CCBCDevice::MenuUp() {}
void CCBCDevice::MenuDown() {}
void CCBCDevice::MenuLeft() {}
void CCBCDevice::MenuRight() {}
void CCBCDevice::MenuEnter() {}
