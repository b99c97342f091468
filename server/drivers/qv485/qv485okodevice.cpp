#include "server/drivers/qv485/qv485okodevice.h"

#include "server/devices/deviceservices.h"

CQV485OkoDevice::CQV485OkoDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CQV485Device(record, connection, services)
{
}

CQV485OkoDevice::~CQV485OkoDevice() = default;

void CQV485OkoDevice::Move(int bits, int panSpeed, int tiltSpeed)
{
    ScopedLock hold(DeviceLock());
    m_moveTime = Services().NowMs();
    CQV485Device::Move(bits, panSpeed, tiltSpeed);
    // The speeds the state machine runs with, not the frame's: a lens frame or a menu
    // step carries speeds that no running movement has, and handing those back from the
    // tick would restart the pan or tilt at them.
    m_movePanSpeed = m_lastPanSpeed;
    m_moveTiltSpeed = m_lastTiltSpeed;
}

void CQV485OkoDevice::OnTick()
{
    ScopedLock hold(DeviceLock());
    if (m_activeBits == 0 || m_menuMode)
        return;
    if (Services().NowMs() - m_moveTime < kHubOkoRepeatMs)
        return;
    CQV485Device::Move(m_activeBits, m_movePanSpeed, m_moveTiltSpeed);
}
