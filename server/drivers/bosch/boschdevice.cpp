#include "server/drivers/bosch/boschdevice.h"

#include <algorithm>

#include "server/devices/deviceservices.h"

namespace {

// Client speeds are 0..100 (vector components -100..100); a caller outside the frame
// entry points is held to the same range, so negating never overflows.
int BoschSpeed(int speed)
{
    return std::clamp(speed, -100, 100);
}

}   // namespace

CBoschDevice::CBoschDevice(const CCamConfig& record, CConnection*, DeviceServices& services)
    : CCamDevice(record, services), m_worker(std::make_unique<CBoschThread>(record, services.Clock()))
{
    m_worker->Start();
}

CBoschDevice::~CBoschDevice()
{
    m_worker->Stop(kThreadWaitForever);
}

std::string CBoschDevice::GetStatusText() const
{
    return m_worker->GetStatus();
}

void CBoschDevice::QueueMove(int pan, int tilt, int zoom, int kindMask)
{
    m_worker->QueueCommand(kBoschMove, pan, tilt, zoom, kindMask);
}

void CBoschDevice::PanLeft(int speed)
{
    QueueMove(-BoschSpeed(speed), 0, 0, kKindPan);
}

void CBoschDevice::PanRight(int speed)
{
    QueueMove(BoschSpeed(speed), 0, 0, kKindPan);
}

void CBoschDevice::TiltUp(int speed)
{
    QueueMove(0, BoschSpeed(speed), 0, kKindTilt);
}

void CBoschDevice::TiltDown(int speed)
{
    QueueMove(0, -BoschSpeed(speed), 0, kKindTilt);
}

void CBoschDevice::MoveDiagonal(int pan, int tilt)
{
    // The base's tilt is positive downwards, the SDK's upwards.
    QueueMove(BoschSpeed(pan), -BoschSpeed(tilt), 0, kKindPanTilt);
}

void CBoschDevice::StopPan()
{
    QueueMove(0, 0, 0, kKindBoschMoveStop);
}

void CBoschDevice::StopTilt()
{
    QueueMove(0, 0, 0, kKindBoschMoveStop);
}

void CBoschDevice::StopPanTilt()
{
    QueueMove(0, 0, 0, kKindBoschMoveStop);
}

void CBoschDevice::StopZoom()
{
    QueueMove(0, 0, 0, kKindBoschMoveStop);
}

void CBoschDevice::ZoomIn(int)
{
    QueueMove(0, 0, kBoschLensSpeed, kKindZoom);
}

void CBoschDevice::ZoomOut(int)
{
    QueueMove(0, 0, -kBoschLensSpeed, kKindZoom);
}

void CBoschDevice::FocusFar(int)
{
    m_worker->QueueCommand(kBoschFocus, kBoschLensSpeed, 0, 0, kKindNone);
}

void CBoschDevice::FocusNear(int)
{
    m_worker->QueueCommand(kBoschFocus, -kBoschLensSpeed, 0, 0, kKindNone);
}

void CBoschDevice::StopFocus()
{
    m_worker->QueueCommand(kBoschFocus, 0, 0, 0, kKindBoschFocusStop);
}

void CBoschDevice::IrisOpen(int)
{
    m_worker->QueueCommand(kBoschIris, -kBoschLensSpeed, 0, 0, kKindNone);
}

void CBoschDevice::IrisClose(int)
{
    m_worker->QueueCommand(kBoschIris, kBoschLensSpeed, 0, 0, kKindNone);
}

void CBoschDevice::StopIris()
{
    m_worker->QueueCommand(kBoschIris, 0, 0, 0, kKindBoschIrisStop);
}

void CBoschDevice::GotoPreset(int n)
{
    m_worker->QueueCommand(kBoschGotoPreset, n, 0, 0, kKindNone);
}

void CBoschDevice::SetPreset(int n)
{
    m_worker->QueueCommand(kBoschSetPreset, n, 0, 0, kKindStore);
}
