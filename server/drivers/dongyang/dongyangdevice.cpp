/*
 * Turns each camera operation into fixed command bytes and hands them to SendFrame, which adds the
 * address, framing and checksum and passes the result to the shared connection. Speeds are bounded
 * and scaled on the way. No movement state is kept here, so a move stays in force as far as this
 * class knows until the caller issues the matching stop.
 */
#include "server/drivers/dongyang/dongyangdevice.h"

#include <array>

#include "server/connections/connection.h"
#include "server/devices/ptzbits.h"

namespace {

// 0..100 to 0..64, truncating; signed speeds keep their sign.
int DongyangSpeed(int speed)
{
    // Multiplying before dividing keeps the fraction until the end: 50 gives 32, while 1 gives 0.
    return BoundVector(speed) * 64 / 100;
}

BYTE DongyangUnsigned(int speed)
{
    return static_cast<BYTE>(DongyangSpeed(BoundSpeed(speed)));
}

}   // namespace

// The connection is only borrowed, so it must outlive this device.
CDongyangDevice::CDongyangDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
}

CDongyangDevice::~CDongyangDevice() = default;

std::string CDongyangDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

void CDongyangDevice::SendFrame(BYTE c3, BYTE c4, BYTE c5, BYTE c6, BYTE c7, BYTE c8, int kindMask)
{
    // Without a connection every command is dropped silently; callers get no error.
    if (m_connection == nullptr)
        return;
    std::array<BYTE, 11> f{0x55, 0x00, static_cast<BYTE>(m_config.addr485 & 0xFF), c3, c4, c5, c6, c7, c8, 0xAA, 0};
    unsigned sum = 0;
    for (std::size_t i = 2; i <= 8; ++i)
        sum += f[i];
    // Unsigned wraparound is harmless because only the low byte is kept. PanRight(50) at address 1
    // sums 01+02+20 to 0x23, so the checksum is 0xFE.
    f[10] = static_cast<BYTE>((0x21u - sum) & 0xFF);
    m_connection->Send(f.data(), static_cast<int>(f.size()), kindMask, m_config.addr485, 0, 0, {});
}

void CDongyangDevice::PanRight(int speed)
{
    SendFrame(0x00, 0x02, DongyangUnsigned(speed), 0x00, 0x00, 0x00, kKindPan);
}

void CDongyangDevice::PanLeft(int speed)
{
    SendFrame(0x00, 0x04, DongyangUnsigned(speed), 0x00, 0x00, 0x00, kKindPan);
}

void CDongyangDevice::TiltUp(int speed)
{
    SendFrame(0x00, 0x08, 0x00, DongyangUnsigned(speed), 0x00, 0x00, kKindTilt);
}

void CDongyangDevice::TiltDown(int speed)
{
    SendFrame(0x00, 0x10, 0x00, DongyangUnsigned(speed), 0x00, 0x00, kKindTilt);
}

// Positive pan is right and positive tilt is down, matching the single-axis bits; zero counts as
// positive. For pan -50, tilt 30 the direction is 0x14 and the speed bytes are 0x61 and 0x94.
void CDongyangDevice::MoveDiagonal(int pan, int tilt)
{
    // Signed speeds -64..64 around 0x81: 0x41..0xC1.
    const int d = (pan < 0 ? 0x04 : 0x02) + (tilt >= 0 ? 0x10 : 0x08);
    SendFrame(0x00, static_cast<BYTE>(d), static_cast<BYTE>(0x81 + DongyangSpeed(pan)),
              static_cast<BYTE>(0x81 + DongyangSpeed(tilt)), 0x00, 0x00, kKindPanTilt);
}

void CDongyangDevice::StopPan()
{
    // The pan, tilt, pan-tilt, zoom and focus stops send identical bytes; only the kind mask tells
    // the connection which one it is.
    SendFrame(0, 0, 0, 0, 0, 0, kKindPan | kKindStop);
}

void CDongyangDevice::StopTilt()
{
    SendFrame(0, 0, 0, 0, 0, 0, kKindTilt | kKindStop);
}

void CDongyangDevice::StopPanTilt()
{
    SendFrame(0, 0, 0, 0, 0, 0, kKindPanTilt | kKindStop);
}

// The speed argument is ignored for zoom, focus and iris; the frames carry constants.
void CDongyangDevice::ZoomIn(int)
{
    SendFrame(0x00, 0x20, 0x00, 0x00, 0x0A, 0x00, kKindZoom);
}

void CDongyangDevice::ZoomOut(int)
{
    SendFrame(0x00, 0x40, 0x00, 0x00, 0x0A, 0x00, kKindZoom);
}

void CDongyangDevice::StopZoom()
{
    SendFrame(0, 0, 0, 0, 0, 0, kKindZoom | kKindStop);
}

void CDongyangDevice::FocusFar(int)
{
    SendFrame(0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, kKindNone);
}

void CDongyangDevice::FocusNear(int)
{
    SendFrame(0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, kKindNone);
}

void CDongyangDevice::StopFocus()
{
    SendFrame(0, 0, 0, 0, 0, 0, kKindDongyangFocusStop | kKindStop);
}

void CDongyangDevice::IrisOpen(int)
{
    SendFrame(0x00, 0x55, 0x00, 0x00, 0x81, 0x82, kKindNone);
}

void CDongyangDevice::IrisClose(int)
{
    SendFrame(0x00, 0x55, 0x00, 0x00, 0x81, 0x83, kKindNone);
}

void CDongyangDevice::StopIris()
{
    // Unlike the other stops, this repeats the iris command byte 0x55 with a zero last argument.
    SendFrame(0x00, 0x55, 0x00, 0x00, 0x81, 0x00, kKindDongyangIrisStop | kKindStop);
}

void CDongyangDevice::StartAutoPan(int)
{
    SendFrame(0x00, 0x1B, 0x00, 0x00, 0x80, 0x00, kKindNone);
}

void CDongyangDevice::StopAutoPan()
{
    SendFrame(0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, kKindNone);
}

void CDongyangDevice::SetPreset(int n)
{
    // Needed because % keeps the sign: -1 would become 0x7F, outside the 0x80..0x9F preset range.
    if (n < 0)
        return;
    SendFrame(0x00, 0x03, 0x00, 0x00, static_cast<BYTE>(0x80 + n % 32), 0x00, kKindStore);
}

void CDongyangDevice::GotoPreset(int n)
{
    if (n < 0)
        return;
    // Must use the same mapping as SetPreset; 33 and 1 both give 0x81.
    SendFrame(0x00, 0x07, 0x00, 0x00, static_cast<BYTE>(0x80 + n % 32), 0x00, kKindNone);
}
