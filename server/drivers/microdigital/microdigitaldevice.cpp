/*
 * Turns camera operations into HTTP requests that carry a numeric code and a parameter. The
 * movement, lens, preset and scan methods pick a code, a parameter and a kind mask and pass them
 * to SendPtzCode, which builds the URL and hands it to m_link. Speeds and preset numbers are first
 * brought into the camera's range by two small conversions. The driver remembers nothing about the
 * last movement, so a stop sends the same requests whatever came before it.
 */
#include "server/drivers/microdigital/microdigitaldevice.h"

#include <algorithm>
#include <cstdlib>

#include "server/devices/ptzbits.h"

namespace microdigital_device {

// Clamping comes before the scaling, so a negative speed becomes 0 instead of a huge unsigned
// number. The division truncates: 50 gives 750 / 100 = 7, and speeds 1 to 6 give 0.
unsigned MicroDigitalSpeed(int speed)
{
    return static_cast<unsigned>(std::clamp(speed, 0, kPtzMaxSpeed) * 15 / kPtzMaxSpeed);
}

}   // namespace microdigital_device

int MicroDigitalPresetParameter(int n)
{
    // 300 gives 44 - 1 = 43. A multiple of 256 or a negative n comes out below 0 and is raised to
    // 0, because callers cast the result to unsigned.
    const int camera = n % 256 - 1;
    return camera < 0 ? 0 : camera;
}

CMicroDigitalDevice::CMicroDigitalDevice(const CCamConfig& record, CConnection* connection,
                                         DeviceServices& services)
    : CCamDevice(record, services), m_link(record, connection)
{
}

CMicroDigitalDevice::~CMicroDigitalDevice() = default;

std::string CMicroDigitalDevice::GetStatusText() const
{
    return m_link.Status();
}

void CMicroDigitalDevice::SendPtzCode(unsigned code, unsigned parameter, int kindMask)
{
    if (!m_link.Usable())
        return;
    m_link.Get(FormatAlloc("http://%s/cgi-bin/fwptzctr.cgi?FwModId=0&PortId=0&PtzCode=0x%08X&PtzParm=0x%08X"
                           "&RcvData=NO&FwCgiVer=0x0001",
                           m_link.Address().c_str(), code, parameter),
               kindMask);
}

void CMicroDigitalDevice::MoveDiagonal(int pan, int tilt)
{
    unsigned code = 0;
    // Zero tilt counts as down and zero pan as right, since the codes here are the four diagonals:
    // (0, -100) goes out as 0x108.
    if (tilt >= 0)
        code = pan < 0 ? 0x100 : 0x102;
    else
        code = pan < 0 ? 0x106 : 0x108;
    // Clamped before abs, because the lowest int has no positive counterpart.
    const int absPan = std::abs(std::clamp(pan, -kPtzMaxSpeed, kPtzMaxSpeed));
    const int absTilt = std::abs(std::clamp(tilt, -kPtzMaxSpeed, kPtzMaxSpeed));
    // A move along one axis carries that axis's speed; a true diagonal the smaller one.
    int speed = std::min(absPan, absTilt);
    if (tilt == 0)
        speed = absPan;
    else if (pan == 0)
        speed = absTilt;
    SendPtzCode(code, microdigital_device::MicroDigitalSpeed(speed), kKindPanTilt);
}

void CMicroDigitalDevice::TiltDown(int speed)
{
    SendPtzCode(0x101, microdigital_device::MicroDigitalSpeed(speed), kKindTilt);
}

void CMicroDigitalDevice::PanLeft(int speed)
{
    SendPtzCode(0x103, microdigital_device::MicroDigitalSpeed(speed), kKindPan);
}

void CMicroDigitalDevice::PanRight(int speed)
{
    SendPtzCode(0x105, microdigital_device::MicroDigitalSpeed(speed), kKindPan);
}

void CMicroDigitalDevice::TiltUp(int speed)
{
    SendPtzCode(0x107, microdigital_device::MicroDigitalSpeed(speed), kKindTilt);
}

// The speed is ignored: zooming in sends a fixed parameter of 5, zooming out 3.
void CMicroDigitalDevice::ZoomIn(int)
{
    SendPtzCode(0x10B, 5, kKindZoom);
}

void CMicroDigitalDevice::ZoomOut(int)
{
    SendPtzCode(0x10C, 3, kKindZoom);
}

void CMicroDigitalDevice::FocusNear(int)
{
    SendPtzCode(0x10D, 3, kKindMicroDigitalFocus);
}

void CMicroDigitalDevice::FocusFar(int)
{
    SendPtzCode(0x10E, 3, kKindMicroDigitalFocus);
}

void CMicroDigitalDevice::SetPreset(int n)
{
    // Client presets 0 and 1 share camera preset 0: storing 0 would overwrite preset 1.
    if (n == 0)
        return;
    SendPtzCode(0x111, static_cast<unsigned>(MicroDigitalPresetParameter(n)), kKindStore);
}

void CMicroDigitalDevice::GotoPreset(int n)
{
    SendPtzCode(0x112, static_cast<unsigned>(MicroDigitalPresetParameter(n)), kKindPreset);
}

void CMicroDigitalDevice::StartAutoPan(int)
{
    SendPtzCode(0x119, 0, kKindMicroDigitalAutoPan);
}

void CMicroDigitalDevice::StartScan(int)
{
    SendPtzCode(0x11F, 0, kKindMicroDigitalScan);
}

// Sends the off codes of both auto pan and scan, as StopAutoPan does, so it need not know which
// one was started.
void CMicroDigitalDevice::StopScan()
{
    SendPtzCode(0x11A, 0, kKindMicroDigitalAutoPanOff);
    SendPtzCode(0x120, 0, kKindMicroDigitalScanOff);
}

void CMicroDigitalDevice::StopAutoPan()
{
    SendPtzCode(0x11A, 0, kKindMicroDigitalAutoPanOff);
    SendPtzCode(0x120, 0, kKindMicroDigitalScanOff);
}

void CMicroDigitalDevice::StopPan()
{
    SendPtzCode(0x200, 0, kKindMicroDigitalPanStop);
}

void CMicroDigitalDevice::StopTilt()
{
    SendPtzCode(0x207, 0, kKindMicroDigitalTiltStop);
}

void CMicroDigitalDevice::StopPanTilt()
{
    SendPtzCode(0x200, 0, kKindMicroDigitalPanStop);
    SendPtzCode(0x207, 0, kKindMicroDigitalTiltStop);
}

void CMicroDigitalDevice::StopZoom()
{
    // The zoom-in code with parameter 0, sent after zooming out as well; its own mask keeps it
    // from replacing a waiting ZoomIn.
    SendPtzCode(0x10B, 0, kKindMicroDigitalZoomStop);
    SendPtzCode(0x20B, 0, kKindMicroDigitalZoomStopEnd);
}

void CMicroDigitalDevice::StopFocus()
{
    SendPtzCode(0x10D, 0, kKindMicroDigitalFocusStop);
    SendPtzCode(0x20D, 0, kKindMicroDigitalFocusStopEnd);
}
