/*
 * Gives the shared Pelco logic its Pelco-D form: a table placing each movement in a state byte and
 * bit, and QueueFrame, through which the base class's movement states and extended commands become
 * frames and reach the connection.
 */
#include "server/drivers/pelco/pelcoddevice.h"

#include "server/connections/connection.h"

namespace {

const PelcoDeviceBase::BitTable kPelcoDBits = {
    .right = {2, 0x02},
    .left = {2, 0x04},
    .up = {2, 0x08},
    .down = {2, 0x10},
    .zoomTele = {2, 0x20},
    .zoomWide = {2, 0x40},
    .focusFar = {2, 0x80},
    .focusNear = {1, 0x01},
    .irisOpen = {1, 0x02},
    .irisClose = {1, 0x04},
};

constexpr BYTE kSetAux = 0x09;
constexpr BYTE kClearAux = 0x0B;
constexpr std::uint16_t kAux1 = 3;
constexpr std::uint16_t kAux2 = 4;

}   // namespace

CPelcoDDevice::CPelcoDDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : PelcoDeviceBase(record, connection, services, kPelcoDBits)
{
}

CPelcoDDevice::~CPelcoDDevice() = default;

void CPelcoDDevice::QueueFrame(const PelcoCommand& command, int kindMask)
{
    const PelcoDFrame frame = BuildPelcoDFrame(m_config.addr485, command);
    SendBytes(frame.data(), static_cast<int>(frame.size()), kindMask);
}

// The four auxiliary calls touch no movement state and so take no lock. Mask 0 keeps an "off" from
// replacing an "on" still waiting.
void CPelcoDDevice::AuxOn()
{
    QueueWord(kSetAux, kAux1, kKindNone);
}

void CPelcoDDevice::AuxOff()
{
    QueueWord(kClearAux, kAux1, kKindNone);
}

void CPelcoDDevice::Aux2On()
{
    QueueWord(kSetAux, kAux2, kKindNone);
}

void CPelcoDDevice::Aux2Off()
{
    QueueWord(kClearAux, kAux2, kKindNone);
}
