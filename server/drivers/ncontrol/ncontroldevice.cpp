/*
 * Encodes camera operations as ten-byte frames and queues them on the connection. The movement
 * methods turn speeds into axis bytes, the other methods choose a command, and SendFrame adds the
 * address and the checksum. Stops send a rest frame; those for pan, tilt and zoom go through
 * StopAxes, which also ends manual focusing. That mode, m_autoFocus, is the one thing remembered
 * between calls: ManualFocus clears it and StopAxes sets it again.
 */
#include "server/drivers/ncontrol/ncontroldevice.h"

#include <array>
#include <cstdlib>

#include "server/connections/connection.h"
#include "server/devices/ptzbits.h"

namespace {

constexpr BYTE kNControlRest = 0x80;
constexpr int kNControlFrameLength = 10;

// s x 64 / 100, truncated.
int NControlScaled(int speed)
{
    return BoundSpeed(speed) * 64 / 100;
}

}   // namespace

// Counts down from 0x40 as the speed rises: 0 gives 0x40, 50 gives 0x20 and 100 gives 0x00.
BYTE NControlLowAxis(int speed)
{
    return static_cast<BYTE>(0x40 - NControlScaled(speed));
}

BYTE NControlHighAxis(int speed)
{
    // Scales what is missing to full speed, so that 100 lands exactly on 0xFF: 50 gives 0xFF - 32
    // = 0xDF, and 1 gives 0xFF - 63 = 0xC0. The inner bound keeps the subtraction from overflowing
    // on a very negative speed.
    return static_cast<BYTE>(0xFF - NControlScaled(kPtzMaxSpeed - BoundSpeed(speed)));
}

CNControlDevice::CNControlDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
}

CNControlDevice::~CNControlDevice() = default;

std::string CNControlDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

void CNControlDevice::SendFrame(BYTE d1, BYTE d2, BYTE d3, BYTE d4, BYTE d5, int kindMask)
{
    if (m_connection == nullptr)
        return;
    std::array<BYTE, kNControlFrameLength> f{0x4E, 0x00, static_cast<BYTE>(m_config.addr485 & 0xFF), 0x00, d1, d2,
                                             d3, d4, d5, 0x00};
    unsigned sum = 0;
    // Leaves out the last byte, which receives the sum. A rest frame for address 1 adds up to
    // 0x1D0, so its checksum is 0xD0.
    for (int i = 0; i < kNControlFrameLength - 1; ++i)
        sum += f[static_cast<std::size_t>(i)];
    f[kNControlFrameLength - 1] = static_cast<BYTE>(sum & 0xFF);
    // The frame carries just the low byte of the address, while the connection is given the full
    // value.
    m_connection->Send(f.data(), kNControlFrameLength, kindMask, m_config.addr485, 0, 0, m_config.name);
}

void CNControlDevice::SendRest(int kindMask)
{
    SendFrame(0x01, 0x00, kNControlRest, kNControlRest, kNControlRest, kindMask);
}

void CNControlDevice::PanLeft(int speed)
{
    SendFrame(0x01, 0x00, NControlLowAxis(speed), kNControlRest, kNControlRest, kKindPan);
}

void CNControlDevice::PanRight(int speed)
{
    SendFrame(0x01, 0x00, NControlHighAxis(speed), kNControlRest, kNControlRest, kKindPan);
}

void CNControlDevice::TiltUp(int speed)
{
    SendFrame(0x01, 0x00, kNControlRest, NControlHighAxis(speed), kNControlRest, kKindTilt);
}

void CNControlDevice::TiltDown(int speed)
{
    SendFrame(0x01, 0x00, kNControlRest, NControlLowAxis(speed), kNControlRest, kKindTilt);
}

void CNControlDevice::MoveDiagonal(int pan, int tilt)
{
    // Bounded before abs(): INT_MIN has no magnitude.
    pan = BoundVector(pan);
    tilt = BoundVector(tilt);
    // The sign picks the half and the magnitude the speed: (-50, 30) gives pan 0x20 and tilt 0x40
    // - 19 = 0x2D.
    const BYTE p = pan >= 0 ? NControlHighAxis(pan) : NControlLowAxis(std::abs(pan));
    const BYTE t = tilt >= 0 ? NControlLowAxis(tilt) : NControlHighAxis(std::abs(tilt));   // positive tilt is down
    SendFrame(0x01, 0x00, p, t, kNControlRest, kKindPanTilt);
}

void CNControlDevice::ZoomIn(int)
{
    // The speed is ignored. 0x20 and the 0xDF of ZoomOut are the axis bytes of speed 50 in the two
    // halves.
    SendFrame(0x01, 0x00, kNControlRest, kNControlRest, 0x20, kKindZoom);
}

void CNControlDevice::ZoomOut(int)
{
    SendFrame(0x01, 0x00, kNControlRest, kNControlRest, 0xDF, kKindZoom);
}

// The rest frame stops every axis; after manual focusing it also switches the focus back
// to automatic.
void CNControlDevice::StopAxes(int kindMask)
{
    // The frame is the same for each axis, so StopPan also halts tilt and zoom; the mask just
    // decides which waiting request it may replace.
    SendRest(kindMask | kKindStop);
    if (m_autoFocus == 0) {
        SendFrame(0x90, 0x07, kNControlRest, kNControlRest, kNControlRest, kKindNControlAutoFocus);
        m_autoFocus = 1;
    }
}

void CNControlDevice::StopPan()
{
    StopAxes(kKindPan);
}

void CNControlDevice::StopTilt()
{
    StopAxes(kKindTilt);
}

void CNControlDevice::StopPanTilt()
{
    StopAxes(kKindPanTilt);
}

void CNControlDevice::StopZoom()
{
    StopAxes(kKindZoom);
}

// Sends the switch once, however many focus moves follow. It has to be queued ahead of the move,
// so callers run it first.
void CNControlDevice::ManualFocus()
{
    if (m_autoFocus == 1) {
        SendFrame(0x91, 0x07, kNControlRest, kNControlRest, kNControlRest, kKindNone);
        m_autoFocus = 0;
    }
}

void CNControlDevice::FocusFar(int)
{
    ManualFocus();
    SendFrame(0x12, 0x00, kNControlRest, kNControlRest, kNControlRest, kKindNone);
}

void CNControlDevice::FocusNear(int)
{
    ManualFocus();
    SendFrame(0x13, 0x00, kNControlRest, kNControlRest, kNControlRest, kKindNone);
}

void CNControlDevice::StopFocus()
{
    // Uses SendRest rather than StopAxes, so the focus set by hand is kept.
    SendRest(kKindNControlFocusStop | kKindStop);
}

// The 91 08 frame goes out ahead of each iris move, because no field remembers it as m_autoFocus
// does for focusing.
void CNControlDevice::IrisOpen(int)
{
    SendFrame(0x91, 0x08, kNControlRest, kNControlRest, kNControlRest, kKindNone);
    SendFrame(0x10, 0x00, kNControlRest, kNControlRest, kNControlRest, kKindNone);
}

void CNControlDevice::IrisClose(int)
{
    SendFrame(0x91, 0x08, kNControlRest, kNControlRest, kNControlRest, kKindNone);
    SendFrame(0x11, 0x00, kNControlRest, kNControlRest, kNControlRest, kKindNone);
}

void CNControlDevice::StopIris()
{
    SendRest(kKindNControlIrisStop | kKindStop);
}

void CNControlDevice::SendNumbered(BYTE command, int n, int kindMask)
{
    // n + 1 must fit its byte; another number would reach the camera as a different one.
    if (n < 0 || n > 0xFE)
        return;
    SendFrame(command, static_cast<BYTE>(n + 1), kNControlRest, kNControlRest, kNControlRest, kindMask);
}

void CNControlDevice::GotoPreset(int n)
{
    SendNumbered(0x30, n, kKindNone);
}

void CNControlDevice::SetPreset(int n)
{
    SendNumbered(0x31, n, kKindStore);
}

void CNControlDevice::RunPattern(int n)
{
    SendNumbered(0x36, n, kKindNone);
}

// Shares its frame and mask with StopScan and StopAutoPan, so of these stops one waiting copy is
// enough. The pattern number is not used.
void CNControlDevice::StopPattern(int)
{
    SendRest(kKindNControlProgramStop);
}

void CNControlDevice::StartScan(int)
{
    SendFrame(0x3B, 0x01, kNControlRest, kNControlRest, kNControlRest, kKindNone);
}

void CNControlDevice::StopScan()
{
    SendRest(kKindNControlProgramStop);
}

void CNControlDevice::StopAutoPan()
{
    SendRest(kKindNControlProgramStop);
}

void CNControlDevice::MenuOn()
{
    SendFrame(0x50, 0x00, kNControlRest, kNControlRest, kNControlRest, kKindNone);
}

void CNControlDevice::MenuOff()
{
    SendFrame(0x51, 0x00, kNControlRest, kNControlRest, kNControlRest, kKindNone);
}

// The same frame as the move in FocusNear, but without ManualFocus before it, so the focus mode is
// left alone.
void CNControlDevice::MenuEnter()
{
    SendFrame(0x13, 0x00, kNControlRest, kNControlRest, kNControlRest, kKindNone);
}
