/*
 * Fills in what the shared Pelco base leaves to the protocol: the state bit of each camera
 * function, and the eight-byte frame built around every command.
 */
#include "server/drivers/pelco/pelcopdevice.h"

#include "server/connections/connection.h"

namespace {

const PelcoDeviceBase::BitTable kPelcoPBits = {
    .right = {2, 0x02},
    .left = {2, 0x04},
    .up = {2, 0x08},
    .down = {2, 0x10},
    .zoomTele = {2, 0x20},
    .zoomWide = {2, 0x40},
    .focusFar = {1, 0x01},
    .focusNear = {1, 0x02},
    .irisOpen = {1, 0x04},
    .irisClose = {1, 0x08},
};

}   // namespace

CPelcoPDevice::CPelcoPDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : PelcoDeviceBase(record, connection, services, kPelcoPBits)
{
}

CPelcoPDevice::~CPelcoPDevice() = default;

void CPelcoPDevice::QueueFrame(const PelcoCommand& command, int kindMask)
{
    // Pan right at speed 50 for address 1: the command 00 02 1F 00 becomes A0 00 00 02 1F 00 AF
    // 12.
    const PelcoPFrame frame = BuildPelcoPFrame(m_config.addr485, command);
    SendBytes(frame.data(), static_cast<int>(frame.size()), kindMask);
}
