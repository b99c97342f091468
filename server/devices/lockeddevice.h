#pragma once
// LockedDevice: a device handed out by the device list together with its device lock,
// held until the handle goes out of scope. Every call into a driver from a socket worker,
// the sweep, the reply thread or the Status window goes through one, so the calls into
// one device never overlap. Keep it for one frame or one answer, no longer: the sweep and
// the other clients of the camera wait for it. Move-only.

#include <mutex>
#include <utility>

#include "server/devices/camdevice.h"

class LockedDevice {
public:
    LockedDevice() = default;
    explicit LockedDevice(CCamDevice* device) : m_device(device)
    {
        if (m_device != nullptr)
            m_lock = std::unique_lock<RecursiveLock>(m_device->DeviceLock());
    }
    LockedDevice(LockedDevice&& other) noexcept
        : m_device(std::exchange(other.m_device, nullptr)), m_lock(std::move(other.m_lock))
    {
    }
    LockedDevice& operator=(LockedDevice&& other) noexcept
    {
        if (this != &other) {
            m_lock = std::move(other.m_lock);   // releases this handle's own lock first
            m_device = std::exchange(other.m_device, nullptr);
        }
        return *this;
    }
    LockedDevice(const LockedDevice&) = delete;
    LockedDevice& operator=(const LockedDevice&) = delete;

    explicit operator bool() const { return m_device != nullptr; }
    CCamDevice* operator->() const { return m_device; }
    CCamDevice& operator*() const { return *m_device; }
    CCamDevice* Get() const { return m_device; }

private:
    CCamDevice* m_device = nullptr;
    std::unique_lock<RecursiveLock> m_lock;
};
