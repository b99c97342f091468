#include "server/drivers/pelco/pelcodevicebase.h"

#include <algorithm>
#include <cstdlib>

#include "server/connections/connection.h"
#include "server/devices/ptzbits.h"

namespace {

// Commands of the extended set (byte 3 of both frames).
constexpr BYTE kSetPreset = 0x03;
constexpr BYTE kCallPreset = 0x07;
constexpr BYTE kSetPanPosition = 0x4B;
constexpr BYTE kSetTiltPosition = 0x4D;

// Reserved presets the domes run their functions from.
constexpr int kPresetMenu = 95;
constexpr int kPresetStopScan = 96;
constexpr int kPresetRandomScan = 97;
constexpr int kPresetFrameScan = 98;
constexpr int kPresetAutoScan = 99;

}   // namespace

PelcoDeviceBase::PelcoDeviceBase(const CCamConfig& record, CConnection* connection, DeviceServices& services,
                                 const BitTable& bits)
    : CCamDevice(record, services), m_connection(connection), m_bitTable(bits)
{
}

PelcoDeviceBase::~PelcoDeviceBase() = default;

std::string PelcoDeviceBase::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

void PelcoDeviceBase::SendBytes(const BYTE* bytes, int length, int kindMask)
{
    if (m_connection == nullptr)
        return;
    m_connection->Send(bytes, length, kindMask, m_config.addr485, 0, 0, m_config.name);
}

void PelcoDeviceBase::Set(const Bit& bit)
{
    BYTE& state = bit.byte == 1 ? m_bits1 : m_bits2;
    state = static_cast<BYTE>(state | bit.mask);
}

void PelcoDeviceBase::Clear(const Bit& bit)
{
    BYTE& state = bit.byte == 1 ? m_bits1 : m_bits2;
    state = static_cast<BYTE>(state & ~bit.mask);
}

void PelcoDeviceBase::QueueState(int kindMask)
{
    QueueFrame(PelcoCommand{m_bits1, m_bits2, static_cast<BYTE>(m_panSpeed), static_cast<BYTE>(m_tiltSpeed)},
               kindMask);
}

void PelcoDeviceBase::QueueWord(BYTE command, std::uint16_t word, int kindMask)
{
    QueueFrame(PelcoCommand{0x00, command, static_cast<BYTE>(word >> 8), static_cast<BYTE>(word & 0xFF)}, kindMask);
}

void PelcoDeviceBase::CallPreset(int n, int kindMask)
{
    QueueWord(kCallPreset, static_cast<std::uint16_t>(n & 0xFF), kindMask);
}

void PelcoDeviceBase::StorePreset(int n, int kindMask)
{
    QueueWord(kSetPreset, static_cast<std::uint16_t>(n & 0xFF), kindMask);
}

void PelcoDeviceBase::SetAbsolutePosition(float pan, float tilt, float /*zoom: these domes take no zoom target*/)
{
    // Angles outside one turn would leave the dome's 0..35999 range; they are brought
    // into it by whole turns. A position that is not a number moves nothing.
    const auto p = PelcoAngleHundredths(pan);
    const auto t = PelcoAngleHundredths(tilt);
    if (!p || !t)
        return;
    ScopedLock lock(DeviceLock());
    QueueWord(kSetPanPosition, *p, kKindPelcoPanPosition);
    QueueWord(kSetTiltPosition, *t, kKindPelcoTiltPosition);
}

void PelcoDeviceBase::PanRight(int speed)
{
    ScopedLock lock(DeviceLock());
    Set(m_bitTable.right);
    Clear(m_bitTable.left);
    m_panSpeed = ScalePelcoSpeed(speed);
    QueueState(kKindPan);
}

void PelcoDeviceBase::PanLeft(int speed)
{
    ScopedLock lock(DeviceLock());
    Set(m_bitTable.left);
    Clear(m_bitTable.right);
    m_panSpeed = ScalePelcoSpeed(speed);
    QueueState(kKindPan);
}

void PelcoDeviceBase::TiltUp(int speed)
{
    ScopedLock lock(DeviceLock());
    Set(m_bitTable.up);
    Clear(m_bitTable.down);
    m_tiltSpeed = ScalePelcoSpeed(speed);
    QueueState(kKindTilt);
}

void PelcoDeviceBase::TiltDown(int speed)
{
    ScopedLock lock(DeviceLock());
    Set(m_bitTable.down);
    Clear(m_bitTable.up);
    m_tiltSpeed = ScalePelcoSpeed(speed);
    QueueState(kKindTilt);
}

void PelcoDeviceBase::MoveDiagonal(int pan, int tilt)
{
    // Bounded before abs(): a speed beyond 100 means full speed, and INT_MIN has no
    // magnitude.
    pan = BoundVector(pan);
    tilt = BoundVector(tilt);
    ScopedLock lock(DeviceLock());
    Clear(m_bitTable.right);
    Clear(m_bitTable.left);
    Clear(m_bitTable.up);
    Clear(m_bitTable.down);
    Set(pan < 0 ? m_bitTable.left : m_bitTable.right);
    Set(tilt < 0 ? m_bitTable.up : m_bitTable.down);
    m_panSpeed = ScalePelcoSpeed(std::abs(pan));
    m_tiltSpeed = ScalePelcoSpeed(std::abs(tilt));
    QueueState(kKindPanTilt);
}

void PelcoDeviceBase::StopPan()
{
    ScopedLock lock(DeviceLock());
    Clear(m_bitTable.right);
    Clear(m_bitTable.left);
    m_panSpeed = 0;
    QueueState(kKindPan | kKindStop);
}

void PelcoDeviceBase::StopTilt()
{
    ScopedLock lock(DeviceLock());
    Clear(m_bitTable.up);
    Clear(m_bitTable.down);
    m_tiltSpeed = 0;
    QueueState(kKindTilt | kKindStop);
}

void PelcoDeviceBase::StopPanTilt()
{
    ScopedLock lock(DeviceLock());
    Clear(m_bitTable.right);
    Clear(m_bitTable.left);
    Clear(m_bitTable.up);
    Clear(m_bitTable.down);
    m_panSpeed = 0;
    m_tiltSpeed = 0;
    QueueState(kKindPanTilt | kKindStop);
}

// Zoom, focus and iris run at the dome's own speed; the speed argument is not used.
void PelcoDeviceBase::ZoomIn(int)
{
    ScopedLock lock(DeviceLock());
    Set(m_bitTable.zoomTele);
    Clear(m_bitTable.zoomWide);
    QueueState(kKindZoom);
}

void PelcoDeviceBase::ZoomOut(int)
{
    ScopedLock lock(DeviceLock());
    Set(m_bitTable.zoomWide);
    Clear(m_bitTable.zoomTele);
    QueueState(kKindZoom);
}

void PelcoDeviceBase::StopZoom()
{
    ScopedLock lock(DeviceLock());
    Clear(m_bitTable.zoomTele);
    Clear(m_bitTable.zoomWide);
    QueueState(kKindZoom | kKindStop);
}

void PelcoDeviceBase::FocusFar(int)
{
    ScopedLock lock(DeviceLock());
    Set(m_bitTable.focusFar);
    Clear(m_bitTable.focusNear);
    QueueState(kKindNone);
}

void PelcoDeviceBase::FocusNear(int)
{
    ScopedLock lock(DeviceLock());
    Set(m_bitTable.focusNear);
    Clear(m_bitTable.focusFar);
    QueueState(kKindNone);
}

void PelcoDeviceBase::StopFocus()
{
    ScopedLock lock(DeviceLock());
    Clear(m_bitTable.focusFar);
    Clear(m_bitTable.focusNear);
    QueueState(kKindPelcoFocusStop | kKindStop);
}

void PelcoDeviceBase::IrisOpen(int)
{
    ScopedLock lock(DeviceLock());
    Set(m_bitTable.irisOpen);
    Clear(m_bitTable.irisClose);
    QueueState(kKindNone);
}

void PelcoDeviceBase::IrisClose(int)
{
    ScopedLock lock(DeviceLock());
    Set(m_bitTable.irisClose);
    Clear(m_bitTable.irisOpen);
    QueueState(kKindNone);
}

void PelcoDeviceBase::StopIris()
{
    ScopedLock lock(DeviceLock());
    Clear(m_bitTable.irisOpen);
    Clear(m_bitTable.irisClose);
    QueueState(kKindPelcoIrisStop | kKindStop);
}

// The client counts presets from 0, the domes from 1; the sum is taken in 8 bits, so
// preset 255 goes out as 0, which the domes treat as their own.
void PelcoDeviceBase::SetPreset(int n)
{
    StorePreset((n & 0xFF) + 1, kKindStore);
}

void PelcoDeviceBase::GotoPreset(int n)
{
    CallPreset((n & 0xFF) + 1, kKindPreset);
}

void PelcoDeviceBase::MenuOn()
{
    // Mask 0: a later go-to must not delete the menu's opening, nor the opening a go-to.
    StorePreset(kPresetMenu, kKindNone);
}

void PelcoDeviceBase::MenuOff()
{
    // Iris close is the key that leaves the domes' menu. It goes out on its own, without
    // the movement state, and leaves that state as it is.
    PelcoCommand command;
    (m_bitTable.irisClose.byte == 1 ? command.b2 : command.b3) = m_bitTable.irisClose.mask;
    QueueFrame(command, kKindNone);
}

void PelcoDeviceBase::StartScan(int)
{
    CallPreset(kPresetAutoScan, kKindPreset);
}

void PelcoDeviceBase::StopScan()
{
    CallPreset(kPresetStopScan, kKindPreset);
}

void PelcoDeviceBase::RandomScan()
{
    CallPreset(kPresetRandomScan, kKindPreset);
}

void PelcoDeviceBase::FrameScan()
{
    CallPreset(kPresetFrameScan, kKindPreset);
}

BYTE PelcoDeviceBase::GetBits1() const
{
    ScopedLock lock(DeviceLock());
    return m_bits1;
}

BYTE PelcoDeviceBase::GetBits2() const
{
    ScopedLock lock(DeviceLock());
    return m_bits2;
}

int PelcoDeviceBase::GetPanSpeed() const
{
    ScopedLock lock(DeviceLock());
    return m_panSpeed;
}

int PelcoDeviceBase::GetTiltSpeed() const
{
    ScopedLock lock(DeviceLock());
    return m_tiltSpeed;
}
