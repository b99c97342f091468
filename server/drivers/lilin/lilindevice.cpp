/*
 * Drives a dome that is only spoken to, with three-byte frames: the address, a command byte and a
 * data byte. Pan, tilt, zoom and focus commands change one shared state byte, and the moves a
 * stored speed too, under the device lock; SendState then sends the whole state, so each such
 * frame repeats whatever else is still running. The stops all go through SendStop, which clears
 * the state and ends everything at once. Iris, preset and menu commands send frames of their own
 * and leave the state untouched.
 */
#include "server/drivers/lilin/lilindevice.h"

#include <cstdlib>

#include "server/connections/connection.h"

namespace {

// The upper half of the state byte. Pan and tilt commands clear it, so a move does not carry a
// lens command along.
constexpr BYTE kLiLinLensBits = 0xF0;
// This flag and the next are merged into the address byte: address 1 becomes 0x41 for a go-to and
// 0x81 for a store.
constexpr BYTE kLiLinGotoFlag = 0x40;
constexpr BYTE kLiLinStoreFlag = 0x80;

// Guards the cast to BYTE, which would turn 256 into 0.
bool LiLinFitsByte(int n)
{
    return n >= 0 && n <= 0xFF;
}

}   // namespace

CLiLinDevice::CLiLinDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
}

CLiLinDevice::~CLiLinDevice() = default;

// Needs no device lock, as it reads only the connection pointer set in the constructor; the text
// is empty without a connection.
std::string CLiLinDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

BYTE CLiLinDevice::GetState() const
{
    ScopedLock hold(DeviceLock());
    return m_state;
}

int CLiLinDevice::GetPanSpeed() const
{
    ScopedLock hold(DeviceLock());
    return m_panSpeed;
}

int CLiLinDevice::GetTiltSpeed() const
{
    ScopedLock hold(DeviceLock());
    return m_tiltSpeed;
}

// Without a connection nothing is sent, but callers have already changed m_state and the speeds,
// so the getters still follow the commands.
void CLiLinDevice::SendFrame(BYTE first, BYTE command, BYTE data, int kindMask)
{
    if (m_connection == nullptr)
        return;
    const LiLinFrame frame{first, command, data};
    // The dome never answers: no reply kind, and no name for the reply thread.
    m_connection->Send(frame.data(), static_cast<int>(frame.size()), kindMask, m_config.addr485, 0, 0, {});
}

// Builds the data byte from both speeds with the top bit set: tilt 3 and pan 5 give 0x80 + 24 + 5
// = 0x9D. Pan has only the three bits below the tilt part, so the fields stay apart only while
// both speeds are within 0..7. The caller holds the lock.
void CLiLinDevice::SendState(int kindMask)
{
    const auto speed = static_cast<BYTE>(0x80 + m_tiltSpeed * 8 + m_panSpeed);
    SendFrame(static_cast<BYTE>(m_config.addr485 & 0xFF), m_state, speed, kindMask);
}

// Clears the stored state together with sending the stop. Otherwise the next pan would bring back
// the old tilt direction and speed, since SendState sends both axes.
void CLiLinDevice::SendStop()
{
    m_state = 0;
    m_panSpeed = 0;
    m_tiltSpeed = 0;
    SendFrame(static_cast<BYTE>(m_config.addr485 & 0xFF), 0x00, 0xFF, kKindLiLinStop | kKindStop);
}

// --- Movement ----------------------------------------------------------------------------

void CLiLinDevice::PanRight(int speed)
{
    ScopedLock hold(DeviceLock());
    // Only the opposite direction and the lens bits are cleared; a running tilt keeps its bit and
    // speed, so the result is a diagonal move.
    m_state = static_cast<BYTE>((m_state & ~(kLiLinLeft | kLiLinLensBits)) | kLiLinRight);
    m_panSpeed = ScaleLiLinSpeed(speed);
    SendState(kKindPan);
}

void CLiLinDevice::PanLeft(int speed)
{
    ScopedLock hold(DeviceLock());
    m_state = static_cast<BYTE>((m_state & ~(kLiLinRight | kLiLinLensBits)) | kLiLinLeft);
    m_panSpeed = ScaleLiLinSpeed(speed);
    SendState(kKindPan);
}

void CLiLinDevice::TiltUp(int speed)
{
    ScopedLock hold(DeviceLock());
    // The pan bits stay, for the same reason as the tilt bits in PanRight.
    m_state = static_cast<BYTE>((m_state & ~(kLiLinDown | kLiLinLensBits)) | kLiLinUp);
    m_tiltSpeed = ScaleLiLinSpeed(speed);
    SendState(kKindTilt);
}

void CLiLinDevice::TiltDown(int speed)
{
    ScopedLock hold(DeviceLock());
    m_state = static_cast<BYTE>((m_state & ~(kLiLinUp | kLiLinLensBits)) | kLiLinDown);
    m_tiltSpeed = ScaleLiLinSpeed(speed);
    SendState(kKindTilt);
}

void CLiLinDevice::MoveDiagonal(int pan, int tilt)
{
    ScopedLock hold(DeviceLock());
    // Builds the state anew instead of editing it, which also drops any lens bits. Negative pan is
    // left and negative tilt is up; 0 counts as right or down.
    m_state = static_cast<BYTE>((pan < 0 ? kLiLinLeft : kLiLinRight) + (tilt < 0 ? kLiLinUp : kLiLinDown));
    // |INT_MIN| does not exist; the scaling clamps to 100 anyway.
    m_panSpeed = ScaleLiLinSpeed(pan < -100 ? 100 : std::abs(pan));
    m_tiltSpeed = ScaleLiLinSpeed(tilt < -100 ? 100 : std::abs(tilt));
    SendState(kKindPanTilt);
}

// Ends tilt and lens movement as well, because SendStop clears the whole state; the same holds for
// the other stops.
void CLiLinDevice::StopPan()
{
    ScopedLock hold(DeviceLock());
    SendStop();
}

void CLiLinDevice::StopTilt()
{
    ScopedLock hold(DeviceLock());
    SendStop();
}

void CLiLinDevice::StopPanTilt()
{
    ScopedLock hold(DeviceLock());
    SendStop();
}

// --- Lens ----------------------------------------------------------------------------------

void CLiLinDevice::ZoomIn(int)
{
    ScopedLock hold(DeviceLock());
    // Replaces only the opposite zoom direction. Pan and tilt bits remain, so a running move goes
    // out again in this frame with its stored speeds. The client's zoom speed is not used.
    m_state = static_cast<BYTE>((m_state & ~kLiLinZoomOut) | kLiLinZoomIn);
    SendState(kKindZoom);
}

void CLiLinDevice::ZoomOut(int)
{
    ScopedLock hold(DeviceLock());
    m_state = static_cast<BYTE>((m_state & ~kLiLinZoomIn) | kLiLinZoomOut);
    SendState(kKindZoom);
}

void CLiLinDevice::StopZoom()
{
    ScopedLock hold(DeviceLock());
    SendStop();
}

void CLiLinDevice::FocusFar(int)
{
    ScopedLock hold(DeviceLock());
    // Far and near clear each other and share one kind mask; zoom and movement bits are kept.
    m_state = static_cast<BYTE>((m_state & ~kLiLinFocusNear) | kLiLinFocusFar);
    SendState(kKindLiLinFocus);
}

void CLiLinDevice::FocusNear(int)
{
    ScopedLock hold(DeviceLock());
    m_state = static_cast<BYTE>((m_state & ~kLiLinFocusFar) | kLiLinFocusNear);
    SendState(kKindLiLinFocus);
}

void CLiLinDevice::StopFocus()
{
    ScopedLock hold(DeviceLock());
    SendStop();
}

void CLiLinDevice::IrisOpen(int)
{
    ScopedLock hold(DeviceLock());
    // The command byte is 0 and the data byte tells open (0x00) from close (0x01). m_state is not
    // changed, so the next state frame still holds the move that was running.
    SendFrame(static_cast<BYTE>(m_config.addr485 & 0xFF), 0x00, 0x00, kKindLiLinIris);
}

void CLiLinDevice::IrisClose(int)
{
    ScopedLock hold(DeviceLock());
    SendFrame(static_cast<BYTE>(m_config.addr485 & 0xFF), 0x00, 0x01, kKindLiLinIris);
}

void CLiLinDevice::StopIris()
{
    ScopedLock hold(DeviceLock());
    SendStop();
}

// --- Presets, menu, auto-pan -----------------------------------------------------------------

void CLiLinDevice::GotoPreset(int n)
{
    // Refused before the lock is taken and before the cast, so an unfit number sends nothing.
    if (!LiLinFitsByte(n))
        return;
    ScopedLock hold(DeviceLock());
    // The preset number takes the place of the state bits: preset 5 at address 1 goes out as 0x41,
    // 0x05, 0x00.
    SendFrame(static_cast<BYTE>((m_config.addr485 & 0xFF) | kLiLinGotoFlag), static_cast<BYTE>(n), 0x00,
              kKindPreset);
}

void CLiLinDevice::SetPreset(int n)
{
    if (!LiLinFitsByte(n))
        return;
    ScopedLock hold(DeviceLock());
    SendFrame(static_cast<BYTE>((m_config.addr485 & 0xFF) | kLiLinStoreFlag), 0x05, 0xFF, kKindStore);
}

void CLiLinDevice::MenuOn()
{
    ScopedLock hold(DeviceLock());
    // The menu code sits in the data byte, where a state frame has its speeds. Those have the top
    // bit set, so the small menu codes do not collide with them.
    SendFrame(static_cast<BYTE>(m_config.addr485 & 0xFF), 0x00, 0x06, kKindNone);
}

void CLiLinDevice::MenuOff()
{
    ScopedLock hold(DeviceLock());
    SendFrame(static_cast<BYTE>(m_config.addr485 & 0xFF), 0x00, 0x03, kKindNone);
}

void CLiLinDevice::StopScan()
{
    ScopedLock hold(DeviceLock());
    SendFrame(static_cast<BYTE>(m_config.addr485 & 0xFF), 0x00, 0x0A, kKindNone);
}

void CLiLinDevice::StartAutoPan(int)
{
    ScopedLock hold(DeviceLock());
    SendFrame(static_cast<BYTE>(m_config.addr485 & 0xFF), 0x00, 0x0A, kKindNone);
}
