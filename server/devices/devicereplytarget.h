#pragma once
// The reply thread's way to a driver: it finds the camera by name in the device list and
// hands the answer to the driver's OnReply under the device's lock. The list must outlive
// this object; an answer for a camera the list no longer has is dropped.

#include <string_view>

#include "server/connections/replythread.h"
#include "server/devices/devicelist.h"

class DeviceReplyTarget final : public IReplyTarget {
public:
    explicit DeviceReplyTarget(CDeviceList& devices) : m_devices(devices) {}

    bool DeliverReply(std::string_view deviceName, int replyKind, const BYTE* data, int length) override
    {
        LockedDevice device = m_devices.FindDevice(deviceName);
        if (!device)
            return false;
        device->OnReply(replyKind, data, length);
        return true;
    }

private:
    CDeviceList& m_devices;
};
