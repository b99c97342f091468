/*
 * Turns camera commands into short serial frames. A command supplies fixed code bytes and a kind
 * mask, a helper puts the address and frame type in front, and SendBytes hands the frame to the
 * connection. StartMove and OnTick share the stored speeds and time, and OnTick repeats a held
 * movement by calling StartMove again with them.
 */
#include "server/drivers/vc/vcdevice.h"

#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"

CVCDevice::CVCDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
}

CVCDevice::~CVCDevice() = default;

std::string CVCDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

void CVCDevice::SendBytes(const BYTE* bytes, int length, int kindMask)
{
    // Without a connection the frame is dropped silently, while the movement state above it still
    // runs.
    if (m_connection == nullptr)
        return;
    m_connection->Send(bytes, length, kindMask, m_config.addr485, 0, 0, m_config.name);
}

void CVCDevice::SendMove(BYTE code, int kindMask)
{
    // Only the low byte travels in the frame: address 0x0102 goes out as 0x02, though SendBytes
    // passes the full number to the connection.
    const BYTE frame[] = {static_cast<BYTE>(m_config.addr485 & 0xFF), 0x02, code};
    SendBytes(frame, sizeof frame, kindMask);
}

void CVCDevice::SendLens(BYTE b2, BYTE b3, BYTE b4, BYTE b5, int kindMask)
{
    const BYTE frame[] = {static_cast<BYTE>(m_config.addr485 & 0xFF), 0x01, b2, b3, b4, b5};
    SendBytes(frame, sizeof frame, kindMask);
}

void CVCDevice::StartMove(int bits, int panSpeed, int tiltSpeed)
{
    m_movePanSpeed = panSpeed;
    m_moveTiltSpeed = tiltSpeed;
    CCamDevice::StartMove(bits, panSpeed, tiltSpeed);
    m_moveTime = Services().NowMs();
}

void CVCDevice::OnTick()
{
    const int bits = GetActiveBits();
    // StartMove also resets m_moveTime, so the next repeat is due 500 ms after this one, not on
    // the next tick.
    if (bits != 0 && Services().NowMs() - m_moveTime >= kVcKeepAliveMs)
        StartMove(bits, m_movePanSpeed, m_moveTiltSpeed);
}

void CVCDevice::PanLeft(int)
{
    // Each SendMove code has one of its five low bits clear: 0x0F is 01111, 0x17 is 10111, 0x1B is
    // 11011, 0x1D is 11101 and the menu's 0x1E is 11110.
    SendMove(0x0F, kKindPan);
}

void CVCDevice::PanRight(int)
{
    SendMove(0x17, kKindPan);
}

void CVCDevice::TiltUp(int)
{
    SendMove(0x1B, kKindTilt);
}

void CVCDevice::TiltDown(int)
{
    SendMove(0x1D, kKindTilt);
}

// The protocol has no diagonal movement.
void CVCDevice::MoveDiagonal(int, int) {}

void CVCDevice::MenuOn()
{
    SendMove(0x1E, kKindNone);
}

void CVCDevice::ZoomIn(int)
{
    SendLens(0x00, 0x86, 0x00, 0x00, kKindZoom);
}

void CVCDevice::ZoomOut(int)
{
    SendLens(0x00, 0x06, 0x00, 0x00, kKindZoom);
}

void CVCDevice::StopZoom()
{
    SendLens(0x00, 0x00, 0x00, 0x00, kKindZoom | kKindStop);
}

void CVCDevice::AuxOff()
{
    // Same bytes as StopZoom; only the mask differs.
    SendLens(0x00, 0x00, 0x00, 0x00, kKindNone);
}

void CVCDevice::FocusFar(int)
{
    SendLens(0x00, 0x00, 0x06, 0x00, kKindVcFocus);
}

void CVCDevice::FocusNear(int)
{
    SendLens(0x00, 0x00, 0x86, 0x00, kKindVcFocus);
}

void CVCDevice::IrisOpen(int)
{
    SendLens(0x81, 0x00, 0x00, 0x00, kKindVcIris);
}

void CVCDevice::IrisClose(int)
{
    SendLens(0x01, 0x00, 0x00, 0x00, kKindVcIris);
}

void CVCDevice::AuxOn()
{
    SendLens(0x00, 0x00, 0x00, 0x02, kKindNone);
}

void CVCDevice::ResetCamera()
{
    SendLens(0x00, 0x00, 0x00, 0x70, kKindNone);
}

void CVCDevice::ExtraCommand()
{
    const BYTE frame[] = {static_cast<BYTE>(m_config.addr485 & 0xFF), 0x07};
    SendBytes(frame, sizeof frame, kKindNone);
}
