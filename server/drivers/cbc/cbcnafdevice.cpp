#include "server/drivers/cbc/cbcnafdevice.h"

#include <array>

#include "server/connections/connection.h"

namespace {

constexpr BYTE kNafStart = 0xC5;
constexpr BYTE kNafLens = 0x5F;
constexpr BYTE kNafSetup = 0xAA;

}   // namespace

CCBCNafDevice::CCBCNafDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
}

CCBCNafDevice::~CCBCNafDevice() = default;

std::string CCBCNafDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

void CCBCNafDevice::SendLens(BYTE group, BYTE code, BYTE parameter, int kindMask)
{
    if (m_connection == nullptr)
        return;
    std::array<BYTE, 6> f{kNafStart, group, code, parameter, static_cast<BYTE>(m_config.addr485 & 0xFF), 0x00};
    f[5] = static_cast<BYTE>((f[0] + f[1] + f[2] + f[3] + f[4]) & 0xFF);
    m_connection->Send(f.data(), static_cast<int>(f.size()), kindMask, m_config.addr485, 0, 0, {});
}

void CCBCNafDevice::ZoomIn(int)
{
    SendLens(kNafLens, 0x01, 0x00, kKindZoom);
}

void CCBCNafDevice::ZoomOut(int)
{
    SendLens(kNafLens, 0x03, 0x00, kKindZoom);
}

void CCBCNafDevice::StopZoom()
{
    SendLens(kNafLens, 0x0C, 0x00, kKindZoom | kKindStop);
}

void CCBCNafDevice::StopFocus()
{
    SendLens(kNafLens, 0x0C, 0x00, kKindCbcNafFocusStop | kKindStop);
}

void CCBCNafDevice::FocusFar(int)
{
    SendLens(kNafLens, 0x38, 0x00, kKindNone);
}

void CCBCNafDevice::FocusNear(int)
{
    SendLens(kNafLens, 0x39, 0x00, kKindNone);
}

void CCBCNafDevice::MenuOn()
{
    SendLens(kNafSetup, 0x63, 0x01, kKindNone);
}

void CCBCNafDevice::MenuOff()
{
    SendLens(kNafSetup, 0x63, 0x00, kKindNone);
}

void CCBCNafDevice::MenuUp()
{
    SendLens(kNafLens, 0x4F, 0x00, kKindNone);
}

void CCBCNafDevice::MenuDown()
{
    SendLens(kNafLens, 0x50, 0x00, kKindNone);
}

void CCBCNafDevice::MenuLeft()
{
    SendLens(kNafLens, 0x28, 0x00, kKindNone);
}

void CCBCNafDevice::MenuRight()
{
    SendLens(kNafLens, 0x27, 0x00, kKindNone);
}
