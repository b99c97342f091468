/*
 * Turns camera operations into short byte commands and queues them on the hub connection.
 * Movements, their stops and the position command go straight to SendHub, which adds the record's
 * address and the camera type; presets, menus, scans and patterns pass through SendFunction first,
 * which checks that the number fits in a byte. The connection is narrowed to the hub type once, in
 * the constructor, and SendHub drops commands when that gave null. Movement and lens stops also
 * clear the active direction bits after queuing, so that the next movement is sent afresh.
 */
#include "server/drivers/qv485/qv485device.h"

#include <cstdlib>

#include "server/connections/connection.h"
#include "server/connections/statustext.h"
#include "server/devices/meantvalue.h"
#include "server/devices/ptzbits.h"

namespace {

// The cast yields null both for a null pointer and for a connection of another type, so one null
// check covers both cases later.
CQV485Connection* AsHubConnection(CConnection* connection)
{
    return dynamic_cast<CQV485Connection*>(connection);
}

// Truncates toward zero, then keeps the result in lo..hi. NaN counts as lo, so no value
// outside the int range ever reaches the conversion.
BYTE TruncateInto(double value, int lo, int hi)
{
    // Written as a negated >= because comparisons with NaN are false: `value < lo` would let NaN
    // through to the cast below.
    if (!(value >= lo))
        return static_cast<BYTE>(lo);
    if (value >= hi)
        return static_cast<BYTE>(hi);
    return static_cast<BYTE>(static_cast<int>(value));
}

// Bounding has to come before the narrowing; a bare cast would turn 300 into 44.
BYTE SpeedByte(int speed)
{
    return static_cast<BYTE>(BoundSpeed(speed));
}

}   // namespace

CQV485Device::CQV485Device(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(AsHubConnection(connection))
{
}

CQV485Device::~CQV485Device() = default;

std::string CQV485Device::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : StatusNotConnected();
}

void CQV485Device::SendHub(std::initializer_list<BYTE> command, int kindMask)
{
    if (m_connection == nullptr)
        return;
    // The bytes belong to the caller's initializer list and live only until that call expression
    // ends, so this pointer is good for the duration of the call and no longer.
    m_connection->SendHubCommand(m_config.addr485, GetType(), command.begin(), static_cast<int>(command.size()),
                                 kindMask, 0, 0, {});
}

void CQV485Device::SendFunction(BYTE code, int argument, int kindMask)
{
    // Checked before the cast, which would otherwise turn 260 into 4.
    if (argument < 0 || argument > 0xFF)
        return;
    SendHub({kHubFunction, code, static_cast<BYTE>(argument)}, kindMask);
}

void CQV485Device::ClearActiveBits()
{
    // ~0 has every bit set, so nothing stays marked as active whichever stop was called.
    ForgetBits(~0);
}

// The action byte alone names the direction; the speed fills both the pan and the tilt slot.
// PanRight(50) queues 50 01 32 32 in hex.
void CQV485Device::PanRight(int speed)
{
    const BYTE s = SpeedByte(speed);
    SendHub({kHubMove, kHubActRight, s, s}, kKindPan);
}

void CQV485Device::PanLeft(int speed)
{
    const BYTE s = SpeedByte(speed);
    SendHub({kHubMove, kHubActLeft, s, s}, kKindPan);
}

void CQV485Device::TiltUp(int speed)
{
    const BYTE s = SpeedByte(speed);
    SendHub({kHubMove, kHubActUp, s, s}, kKindTilt);
}

void CQV485Device::TiltDown(int speed)
{
    const BYTE s = SpeedByte(speed);
    SendHub({kHubMove, kHubActDown, s, s}, kKindTilt);
}

// The signs choose the action and the magnitudes become the speeds, negative tilt being up. (-30,
// 20) is down-left and queues 50 08 1E 14 in hex.
void CQV485Device::MoveDiagonal(int pan, int tilt)
{
    // Bounded before std::abs is applied below, because the absolute value of the smallest int is
    // undefined.
    pan = BoundVector(pan);
    tilt = BoundVector(tilt);
    // A zero pan counts as right and a zero tilt as down.
    BYTE action;
    if (tilt < 0)
        action = pan >= 0 ? kHubActUpRight : kHubActUpLeft;
    else
        action = pan >= 0 ? kHubActDownRight : kHubActDownLeft;
    SendHub({kHubMove, action, SpeedByte(std::abs(pan)), SpeedByte(std::abs(tilt))}, kKindPanTilt);
}

void CQV485Device::StopPan()
{
    // The first copy may be replaced by a movement queued right after it; the second
    // (a mask of its own) cannot, so the camera always sees one stop first.
    SendHub({kHubMove, kHubActStop, kHubPanStopSpeed, kHubPanStopSpeed}, kKindPan | kKindStop);
    SendHub({kHubMove, kHubActStop, kHubPanStopSpeed, kHubPanStopSpeed}, kKindPanStopCopy | kKindStop);
    ClearActiveBits();
}

void CQV485Device::StopTilt()
{
    SendHub({kHubMove, kHubActStop, 0x00, 0x00}, kKindTilt | kKindStop);
    SendHub({kHubMove, kHubActStop, 0x00, 0x00}, kKindTiltStopCopy | kKindStop);
    ClearActiveBits();
}

void CQV485Device::StopPanTilt()
{
    SendHub({kHubMove, kHubActStop, kHubPanStopSpeed, kHubPanStopSpeed}, kKindPanTilt | kKindStop);
    ClearActiveBits();
}

void CQV485Device::ZoomIn(int /*speed*/)
{
    SendHub({kHubMove, kHubActZoomIn, kHubLensSpeed, kHubLensSpeed}, kKindZoom);
}

void CQV485Device::ZoomOut(int /*speed*/)
{
    SendHub({kHubMove, kHubActZoomOut, kHubLensSpeed, kHubLensSpeed}, kKindZoom);
}

// The hub receives the same bytes, 50 00 00 00, for the tilt, zoom, focus and iris stops; only the
// mask, which matters to the queue, tells them apart.
void CQV485Device::StopZoom()
{
    SendHub({kHubMove, kHubActStop, 0x00, 0x00}, kKindZoom | kKindStop);
    ClearActiveBits();
}

void CQV485Device::FocusFar(int /*speed*/)
{
    SendHub({kHubMove, kHubActFocusFar, kHubLensSpeed, kHubLensSpeed}, kKindNone);
}

void CQV485Device::FocusNear(int /*speed*/)
{
    SendHub({kHubMove, kHubActFocusNear, kHubLensSpeed, kHubLensSpeed}, kKindNone);
}

void CQV485Device::StopFocus()
{
    SendHub({kHubMove, kHubActStop, 0x00, 0x00}, kKindFocusStop | kKindStop);
    ClearActiveBits();
}

void CQV485Device::IrisOpen(int /*speed*/)
{
    SendHub({kHubMove, kHubActIrisOpen, kHubLensSpeed, kHubLensSpeed}, kKindNone);
}

void CQV485Device::IrisClose(int /*speed*/)
{
    SendHub({kHubMove, kHubActIrisClose, kHubLensSpeed, kHubLensSpeed}, kKindNone);
}

void CQV485Device::StopIris()
{
    SendHub({kHubMove, kHubActStop, 0x00, 0x00}, kKindIrisStop | kKindStop);
    ClearActiveBits();
}

// The number goes out unshifted, so preset 0 is sent as 0, and GotoPreset must keep the same
// numbering.
void CQV485Device::SetPreset(int n)
{
    SendFunction(CMD_PRESET_SET, n, kKindStore);
}

void CQV485Device::GotoPreset(int n)
{
    SendFunction(CMD_PRESET_GOTO, n, kKindPreset);
}

// Functions without a number still send a zero argument, which keeps the command at three bytes.
void CQV485Device::MenuOn()
{
    SendFunction(CMD_MENU_ON, 0, kKindNone);
}

void CQV485Device::MenuOff()
{
    SendFunction(CMD_MENU_OFF, 0, kKindNone);
}

void CQV485Device::StartScan(int /*arg*/)
{
    SendFunction(CMD_SCAN_START, 0, kKindNone);
}

void CQV485Device::StopScan()
{
    SendFunction(CMD_SCAN_STOP, 0, kKindNone);
}

void CQV485Device::StartAutoPan(int /*speed*/)
{
    SendFunction(CMD_AUTOPAN_START, 0, kKindNone);
}

void CQV485Device::StopAutoPan()
{
    SendFunction(CMD_AUTOPAN_STOP, 0, kKindNone);
}

void CQV485Device::RunPattern(int n)
{
    // n + 1 in 64 bits: the largest int must not overflow on its way to the range check.
    const std::int64_t hubPattern = static_cast<std::int64_t>(n) + 1;
    // 254 is the largest pattern that is sent, as 255; 255 would need 256 and is dropped.
    if (hubPattern < 0 || hubPattern > 0xFF)
        return;
    SendFunction(CMD_PATTERN_RUN, static_cast<int>(hubPattern), kKindNone);
}

void CQV485Device::StopPattern(int n)
{
    SendFunction(CMD_PATTERN_STOP, n, kKindNone);
}

void CQV485Device::RandomScan()
{
    SendFunction(CMD_SCAN_RANDOM, 0, kKindNone);
}

void CQV485Device::FrameScan()
{
    SendFunction(CMD_SCAN_FRAME, 0, kKindNone);
}

void CQV485Device::MenuEnter()
{
    SendFunction(CMD_MENU_ENTER, 0, kKindNone);
}

void CQV485Device::HubLensAction()
{
    SendHub({kHubMove, kHubActLens16, kHubLensSpeed, kHubLensSpeed}, kKindNone);
}

// Goes through the virtual MenuEnter, so a derived class that overrides it changes both.
void CQV485Device::HubMenuEnter()
{
    MenuEnter();
}

// Values out of range are limited, not refused as preset numbers are: pan -90 sends 0 and does not
// wrap to 270. Pan 90, tilt 45, zoom 2 gives 90 x 255 / 360 = 63.75, cut to 63, and queues 52 3F
// 2D 02 00 in hex.
void CQV485Device::GotoHubPosition(float pan, float tilt, float zoom)
{
    // Each byte is truncated from the value the client meant.
    const BYTE panByte = TruncateInto(SnapWhole(MeantValue(pan) * 255.0 / 360.0), 0, 255);
    const BYTE tiltByte = TruncateInto(MeantValue(tilt), 0, 90);
    // The low end is 1, so a zoom of 0 is sent as factor 1.
    const BYTE zoomByte = TruncateInto(MeantValue(zoom), 1, 32);
    SendHub({kHubPosition, panByte, tiltByte, zoomByte, 0x00}, kKindNone);
}

int CQV485Device::HubQuery()
{
    return 0;
}

void CQV485Device::HubIdle() {}
