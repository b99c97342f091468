/*
 * Remembers when the automatic pan was last started and sends the start again from the tick once
 * the period is over. Starting sets the time, the stops clear it before they pass the command to
 * the base class, and a tick that finds no time returns at once.
 */
#include "server/drivers/qv485/qv485pelcodevice.h"

#include "server/devices/deviceservices.h"

CQV485PelcoDevice::CQV485PelcoDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CQV485Device(record, connection, services)
{
}

CQV485PelcoDevice::~CQV485PelcoDevice() = default;

void CQV485PelcoDevice::EndAutoPan()
{
    // The stops call this while they hold the device lock, so the lock must let the same thread
    // take it again.
    ScopedLock hold(DeviceLock());
    m_autoPanStart.reset();
}

void CQV485PelcoDevice::StartAutoPan(int speed)
{
    ScopedLock hold(DeviceLock());
    CQV485Device::StartAutoPan(speed);
    m_autoPanStart = Services().NowMs();
}

void CQV485PelcoDevice::StopAutoPan()
{
    ScopedLock hold(DeviceLock());
    EndAutoPan();
    CQV485Device::StopAutoPan();
}

void CQV485PelcoDevice::StopScan()
{
    ScopedLock hold(DeviceLock());
    EndAutoPan();
    CQV485Device::StopScan();
}

void CQV485PelcoDevice::StopPan()
{
    ScopedLock hold(DeviceLock());
    EndAutoPan();
    CQV485Device::StopPan();
}

void CQV485PelcoDevice::StopTilt()
{
    ScopedLock hold(DeviceLock());
    EndAutoPan();
    CQV485Device::StopTilt();
}

void CQV485PelcoDevice::OnTick()
{
    ScopedLock hold(DeviceLock());
    if (!m_autoPanStart)
        return;
    const std::int64_t now = Services().NowMs();
    if (now - *m_autoPanStart < kHubAutoPanRenewMs)
        return;
    // Restart the period: renewing on every tick from here on would queue twenty
    // unreplaceable commands a second on a line that other cameras share.
    CQV485Device::StartAutoPan(0);
    // Counted from this tick, not from the moment the renewal was due, so a late tick is not
    // followed by a short period.
    m_autoPanStart = now;
}
