/*
 * Turns the client's moves, lens commands, presets and automatics into GET requests for the
 * camera's CGI programs. A move method scales its speed, formats a query and gives it to Camctrl,
 * which puts the address in front and passes it to m_link with a kind mask. StartMove stores the
 * speeds and the time that OnTick later reads to send a held move again. Presets go to m_link
 * directly, as they use other CGI programs.
 */
#include "server/drivers/httpcgi/dlinkdevice.h"

#include <algorithm>

#include "server/devices/deviceservices.h"

namespace dlink_device {

int ClientSpeed(int v)
{
    return std::clamp(v, 0, 100);
}

int Percent(int v)
{
    return std::clamp(v, 0, 100);
}

}   // namespace dlink_device

namespace dld = dlink_device;

CDLinkDevice::CDLinkDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_link(record, connection)
{
}

CDLinkDevice::~CDLinkDevice() = default;

int CDLinkDevice::PanTiltSpeed(int v)
{
    // Integer division makes steps of nine: 0 gives -5, 50 gives 0 and 98 gives 5.
    return std::min(dld::ClientSpeed(v) / 9 - 5, 5);
}

int CDLinkDevice::ZoomSpeed(int v)
{
    return dld::ClientSpeed(v) / 10 - 5;
}

int CDLinkDevice::AutoSpeed(int v)
{
    // The result is 1..5: 0 gives 1, 50 gives 3, and 100 would give 6 without the min.
    return std::min(dld::ClientSpeed(v) / 20 + 1, 5);
}

std::string CDLinkDevice::GetStatusText() const
{
    return m_link.Status();
}

std::string CDLinkDevice::Url(const char* path) const
{
    return "http://" + m_link.Address() + "/" + path;
}

void CDLinkDevice::Camctrl(const std::string& parameters, int kindMask)
{
    m_link.Get(Url("cgi-bin/camctrl.cgi?") + parameters, kindMask);
}

// --- Repetition -------------------------------------------------------------------------

void CDLinkDevice::StartMove(int bits, int panSpeed, int tiltSpeed)
{
    m_panSpeed = panSpeed;
    m_tiltSpeed = tiltSpeed;
    CCamDevice::StartMove(bits, panSpeed, tiltSpeed);
    // Taken after the base class's work, so the repeat interval starts at its end. A repeat from
    // OnTick passes here too and starts the next interval.
    m_moveTime = Services().NowMs();
}

void CDLinkDevice::OnTick()
{
    // Held bits outside the mask are dropped here. For a move started at 1000 ms, a tick at 1450
    // does nothing and one at 1500 starts it again.
    const int bits = GetActiveBits() & kHttpCgiRepeatBits;
    if (bits != 0 && Services().NowMs() - m_moveTime >= kDLinkRepeatMs)
        StartMove(bits, m_panSpeed, m_tiltSpeed);
}

// --- Moves ------------------------------------------------------------------------------

void CDLinkDevice::PanLeft(int speed)
{
    Camctrl(FormatAlloc("move=left&speedpan=%d", PanTiltSpeed(speed)), kKindPan);
}

void CDLinkDevice::PanRight(int speed)
{
    Camctrl(FormatAlloc("move=right&speedpan=%d", PanTiltSpeed(speed)), kKindPan);
}

void CDLinkDevice::TiltUp(int speed)
{
    Camctrl(FormatAlloc("move=up&speedtilt=%d", PanTiltSpeed(speed)), kKindTilt);
}

void CDLinkDevice::TiltDown(int speed)
{
    Camctrl(FormatAlloc("move=down&speedtilt=%d", PanTiltSpeed(speed)), kKindTilt);
}

void CDLinkDevice::ZoomIn(int speed)
{
    Camctrl(FormatAlloc("zoom=tele&speedzoom=%d", ZoomSpeed(speed)), kKindZoom);
}

void CDLinkDevice::ZoomOut(int speed)
{
    Camctrl(FormatAlloc("zoom=wide&speedzoom=%d", ZoomSpeed(speed)), kKindZoom);
}

void CDLinkDevice::FocusFar(int)
{
    Camctrl("focus=far", kKindDLinkFocus);
}

void CDLinkDevice::FocusNear(int)
{
    Camctrl("focus=near", kKindDLinkFocus);
}

void CDLinkDevice::IrisOpen(int)
{
    Camctrl("iris=open", kKindDLinkIris);
}

void CDLinkDevice::IrisClose(int)
{
    Camctrl("iris=close", kKindDLinkIris);
}

void CDLinkDevice::CenterOnPoint(int x, int y)
{
    // The camera's picture is 320 x 240 around (160, 120); the client's percentages reach
    // 200 to either side horizontally and 60 vertically.
    const int cx = (dld::Percent(x) - 50) * 200 / 50 + 160;
    // Multiplying before dividing keeps the fraction: y = 75 gives 25 * 60 / 50 + 120 = 150, while
    // 60 / 50 taken first would give 145.
    const int cy = (dld::Percent(y) - 50) * 60 / 50 + 120;
    Camctrl(FormatAlloc("x=%d&y=%d", cx, cy), kKindDLinkCentre);
}

// --- Presets and automatics ---------------------------------------------------------------

void CDLinkDevice::SetPreset(int n)
{
    if (n < 0)
        return;
    // The camera refuses to overwrite a preset name: the old one goes first. The two make one
    // store: a delete without its add would leave the camera without the preset.
    m_link.GetUnit({FormatAlloc("%s?delpos=preset%d", Url("cgi-bin/admin/preset.cgi").c_str(), n),
                    FormatAlloc("%s?addpos=preset%d", Url("cgi-bin/admin/preset.cgi").c_str(), n)},
                   kKindStore);
}

void CDLinkDevice::GotoPreset(int n)
{
    if (n < 0)
        return;
    m_link.Get(FormatAlloc("%s?recall=preset%d", Url("cgi-bin/recall.cgi").c_str(), n), kKindDLinkGoto);
}

void CDLinkDevice::StartAutomatic(int speed, const char* mode)
{
    // The speed goes first so that the automatic starts with it. The two masks differ, or the
    // start could replace the speed request while that still waits.
    Camctrl(FormatAlloc("speedapp=%d", AutoSpeed(speed)), kKindDLinkAutoSpeed);
    Camctrl(FormatAlloc("auto=%s", mode), kKindDLinkAuto);
}

void CDLinkDevice::StartAutoPan(int speed)
{
    StartAutomatic(speed, "pan");
}

void CDLinkDevice::StartScan(int speed)
{
    StartAutomatic(speed, "patrol");
}

void CDLinkDevice::StopAutoPan()
{
    // Sharing the start's mask lets this stop replace a start that still waits.
    Camctrl("auto=stop", kKindDLinkAuto | kKindStop);
}

void CDLinkDevice::StopScan()
{
    Camctrl("auto=stop", kKindDLinkAuto | kKindStop);
}
