/*
 * Turns device operations into EverFocus frames and queues them on the camera's connection. An
 * operation converts its arguments, picks a command byte and a kind mask, and goes through
 * Command7 or straight to SendFrame8 or SendFrame10. The send step calls the matching BuildFrame,
 * which adds the camera's address, and then hands the bytes to the connection if there is one.
 * Calls do not depend on each other inside the driver, so a pattern recording is only as well
 * ordered as the caller's sequence of begin, steps and end.
 */
#include "server/drivers/everfocus/everfocusdevice.h"

#include <cstdlib>

#include "server/connections/connection.h"
#include "server/connections/statustext.h"
#include "server/devices/ptzbits.h"

namespace everfocus_device {

// 7-byte commands (class FA).
constexpr BYTE kTiltUp = 0x01;
constexpr BYTE kTiltDown = 0x02;
constexpr BYTE kPanLeft = 0x03;
constexpr BYTE kPanRight = 0x04;
constexpr BYTE kIrisOpen = 0x09;
constexpr BYTE kIrisClose = 0x0A;
constexpr BYTE kZoomIn = 0x0B;
constexpr BYTE kZoomOut = 0x0C;
constexpr BYTE kFocusFar = 0x0D;
constexpr BYTE kFocusNear = 0x0E;
constexpr BYTE kPositionA = 0x0F;
constexpr BYTE kScan = 0x10;
constexpr BYTE kAutoPan = 0x11;
constexpr BYTE kPositionB = 0x13;
constexpr BYTE kRunPattern = 0x71;
constexpr BYTE kSetPreset = 0x75;
constexpr BYTE kGotoPreset = 0x76;
constexpr BYTE kBeginPattern = 0x77;
constexpr BYTE kAddPatternPreset = 0x78;
constexpr BYTE kEndPattern = 0x79;
constexpr BYTE kMenu = 0x90;
constexpr BYTE kStepPreset = 0xA0;
constexpr BYTE kStepSpeed = 0xA1;
constexpr BYTE kStepTime = 0xA2;
constexpr BYTE kStepEnd = 0xA3;

// Menu keys (data of command 90).
constexpr BYTE kMenuOn = 0x01;
constexpr BYTE kMenuOff = 0x02;
constexpr BYTE kMenuUp = 0x03;
constexpr BYTE kMenuDown = 0x04;
constexpr BYTE kMenuLeft = 0x05;
constexpr BYTE kMenuRight = 0x06;
constexpr BYTE kMenuEnter = 0x07;

// The lens runs at the camera's own rate; the stop is the same command with data 0.
constexpr BYTE kLensRate = 0x80;
// Also the data of the pan and tilt stops. A movement at speed 0 scales to the same byte, so
// PanLeft(0) sends the bytes of StopPan; only the missing stop flag in the kind mask tells them
// apart.
constexpr BYTE kStopData = 0x00;
// Closes both a single pattern step and a whole recording; the command byte says which of the two
// ends.
constexpr BYTE kEndMarker = 0xAA;

// 8-byte commands (class FC): the diagonal takes its direction as the command.
constexpr BYTE kResetCommand = 0x0C;
// The two keys fill the places where a diagonal carries its pan and tilt speeds.
constexpr BYTE kResetKey1 = 0x55;
constexpr BYTE kResetKey2 = 0xAA;

// 10-byte commands (class FD).
constexpr BYTE kGotoPanTilt = 0x01;
constexpr BYTE kCentre = 0x03;
constexpr BYTE kGotoZoom = 0x05;

// A value the camera takes as one byte; none outside 0..255.
bool FitsByte(int value)
{
    return value >= 0 && value <= 0xFF;
}

}   // namespace everfocus_device

namespace efd = everfocus_device;

// The connection may be null. The pointer is const, so a driver keeps the connection it was
// created with for its whole life.
CEverFocusDevice::CEverFocusDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
}

CEverFocusDevice::~CEverFocusDevice() = default;

std::string CEverFocusDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : StatusNotConnected();
}

// --- The frame seam ---------------------------------------------------------------------

void CEverFocusDevice::BuildFrame10(EverFocusFrame10& out, BYTE frameClass, BYTE command, BYTE data1, BYTE data2,
                                    BYTE data3, BYTE data4)
{
    // The address is read from the record for each frame and not cached; the builder uses its low
    // byte only.
    out = BuildEverFocusFrame10(m_config.addr485, frameClass, command, data1, data2, data3, data4);
}

void CEverFocusDevice::BuildFrame8(EverFocusFrame8& out, BYTE frameClass, BYTE command, BYTE data1, BYTE data2)
{
    out = BuildEverFocusFrame8(m_config.addr485, frameClass, command, data1, data2);
}

void CEverFocusDevice::BuildFrame7(EverFocusFrame7& out, BYTE frameClass, BYTE command, BYTE data)
{
    out = BuildEverFocusFrame7(m_config.addr485, frameClass, command, data);
}

// BuildFrame10 is virtual, so bytes set by a subclass are what goes out. A subclass that replaces
// this method takes over the null check too, since the operations make none of their own.
void CEverFocusDevice::SendFrame10(BYTE frameClass, BYTE command, BYTE data1, BYTE data2, BYTE data3, BYTE data4,
                                   int kindMask)
{
    // Lives on the stack, so the pointer given to Send below is good only until this method
    // returns.
    EverFocusFrame10 frame{};
    BuildFrame10(frame, frameClass, command, data1, data2, data3, data4);
    if (m_connection != nullptr)
        m_connection->Send(frame.data(), static_cast<int>(frame.size()), kindMask, m_config.addr485, 0, 0, {});
}

void CEverFocusDevice::SendFrame8(BYTE frameClass, BYTE command, BYTE data1, BYTE data2, int kindMask)
{
    EverFocusFrame8 frame{};
    BuildFrame8(frame, frameClass, command, data1, data2);
    if (m_connection != nullptr)
        m_connection->Send(frame.data(), static_cast<int>(frame.size()), kindMask, m_config.addr485, 0, 0, {});
}

void CEverFocusDevice::SendFrame7(BYTE frameClass, BYTE command, BYTE data, int kindMask)
{
    EverFocusFrame7 frame{};
    BuildFrame7(frame, frameClass, command, data);
    if (m_connection != nullptr)
        m_connection->Send(frame.data(), static_cast<int>(frame.size()), kindMask, m_config.addr485, 0, 0, {});
}

// --- Pan and tilt -----------------------------------------------------------------------

void CEverFocusDevice::TiltUp(int speed)
{
    // For example, speed 50 scales to 119 (0x77), and a camera at address 1 gets FA 01 00 01 77 00
    // 73.
    Command7(efd::kTiltUp, ScaleEverFocusSpeed(speed), kKindTilt);
}

void CEverFocusDevice::TiltDown(int speed)
{
    Command7(efd::kTiltDown, ScaleEverFocusSpeed(speed), kKindTilt);
}

void CEverFocusDevice::PanLeft(int speed)
{
    Command7(efd::kPanLeft, ScaleEverFocusSpeed(speed), kKindPan);
}

void CEverFocusDevice::PanRight(int speed)
{
    Command7(efd::kPanRight, ScaleEverFocusSpeed(speed), kKindPan);
}

void CEverFocusDevice::StopPan()
{
    // One command stops both directions: pan left with data 0 also ends a move to the right.
    // StopScan and StopAutoPan rely on this frame as well.
    Command7(efd::kPanLeft, efd::kStopData, kKindPan | kKindStop);
}

void CEverFocusDevice::StopTilt()
{
    // Tilt down with data 0 ends an upward move too, so no direction has to be remembered.
    Command7(efd::kTiltDown, efd::kStopData, kKindTilt | kKindStop);
}

void CEverFocusDevice::MoveDiagonal(int pan, int tilt)
{
    // Bounded before abs(): beyond 100 is full speed, and INT_MIN has no magnitude.
    pan = BoundVector(pan);
    tilt = BoundVector(tilt);
    // 0 right-up, 1 left-up, 2 right-down, 3 left-down (a tilt of 0 counts as up).
    const BYTE direction = static_cast<BYTE>((pan < 0 ? 1 : 0) + (tilt > 0 ? 2 : 0));
    // MoveDiagonal(-100, 50) gives direction 1 + 2 = 3 with speeds 239 and 119. The signs are
    // spent on the direction, so the speeds are scaled from the magnitudes; a negative speed would
    // be clamped to 0.
    SendFrame8(kEverFocusClass8, direction, ScaleEverFocusSpeed(std::abs(pan)), ScaleEverFocusSpeed(std::abs(tilt)),
               kKindPanTilt);
}

// --- Lens -------------------------------------------------------------------------------

void CEverFocusDevice::ZoomIn(int)
{
    Command7(efd::kZoomIn, efd::kLensRate, kKindZoom);
}

void CEverFocusDevice::ZoomOut(int)
{
    Command7(efd::kZoomOut, efd::kLensRate, kKindZoom);
}

void CEverFocusDevice::StopZoom()
{
    // Zoom out with data 0 stands for the stop of either zoom direction.
    Command7(efd::kZoomOut, efd::kStopData, kKindZoom | kKindStop);
}

void CEverFocusDevice::FocusFar(int)
{
    Command7(efd::kFocusFar, efd::kLensRate, kKindEverFocusFocus);
}

void CEverFocusDevice::FocusNear(int)
{
    Command7(efd::kFocusNear, efd::kLensRate, kKindEverFocusFocus);
}

void CEverFocusDevice::StopFocus()
{
    // The near command serves as the stop after FocusFar as well.
    Command7(efd::kFocusNear, efd::kStopData, kKindEverFocusFocus | kKindStop);
}

void CEverFocusDevice::IrisOpen(int)
{
    Command7(efd::kIrisOpen, efd::kLensRate, kKindEverFocusIris);
}

void CEverFocusDevice::IrisClose(int)
{
    Command7(efd::kIrisClose, efd::kLensRate, kKindEverFocusIris);
}

void CEverFocusDevice::StopIris()
{
    // Here it is the open command that carries the stop, also after IrisClose.
    Command7(efd::kIrisOpen, efd::kStopData, kKindEverFocusIris | kKindStop);
}

// --- Presets, scans, patterns -------------------------------------------------------------

void CEverFocusDevice::SetPreset(int n)
{
    // The client's preset 0 is stored as 1. Saving and recalling must both go through
    // EverFocusNumber, or a preset would be recalled under another number.
    Command7(efd::kSetPreset, EverFocusNumber(n), kKindStore);
}

void CEverFocusDevice::GotoPreset(int n)
{
    Command7(efd::kGotoPreset, EverFocusNumber(n), kKindPreset);
}

void CEverFocusDevice::StartScan(int speed)
{
    Command7(efd::kScan, ScaleEverFocusSpeed(speed), kKindEverFocusScan);
}

// Scans and auto pan end with the pan stop.
void CEverFocusDevice::StopScan()
{
    StopPan();
}

void CEverFocusDevice::StartAutoPan(int speed)
{
    Command7(efd::kAutoPan, ScaleEverFocusSpeed(speed), kKindEverFocusAutoPan);
}

void CEverFocusDevice::StopAutoPan()
{
    // The same bytes as StopScan, queued under the pan kind with the stop flag and not under the
    // auto pan kind.
    StopPan();
}

void CEverFocusDevice::RunPattern(int n)
{
    Command7(efd::kRunPattern, EverFocusNumber(n), kKindEverFocusPattern);
}

void CEverFocusDevice::BeginPatternRecord(int n)
{
    // The driver does not remember that a recording is open, so nothing here checks that steps
    // follow a begin or that an end comes last.
    Command7(efd::kBeginPattern, EverFocusNumber(n), kKindNone);
}

void CEverFocusDevice::AddPatternPreset(int n)
{
    Command7(efd::kAddPatternPreset, EverFocusNumber(n), kKindNone);
}

void CEverFocusDevice::EndPatternRecord()
{
    Command7(efd::kEndPattern, efd::kEndMarker, kKindNone);
}

void CEverFocusDevice::SetPatternStep(int preset, int speed, int time)
{
    // The four frames make one step of a recording; all go out, or none does.
    if (!efd::FitsByte(time))
        return;
    // Only the time can refuse a step: the preset number wraps into a byte and the speed is
    // clamped. SetPatternStep(0, 50, 10) sends A0 with 01, A1 with 77, A2 with 0A and A3 with AA,
    // in that order.
    Command7(efd::kStepPreset, EverFocusNumber(preset), kKindNone);
    Command7(efd::kStepSpeed, ScaleEverFocusSpeed(speed), kKindNone);
    Command7(efd::kStepTime, static_cast<BYTE>(time), kKindNone);
    Command7(efd::kStepEnd, efd::kEndMarker, kKindNone);
}

void CEverFocusDevice::SetPositionA(int value)
{
    // Checked before the cast, which would otherwise turn 256 into position 0.
    if (efd::FitsByte(value))
        Command7(efd::kPositionA, static_cast<BYTE>(value), kKindEverFocusPositionA);
}

void CEverFocusDevice::SetPositionB(int value)
{
    // Has a kind of its own, so a waiting position B does not replace a waiting position A.
    if (efd::FitsByte(value))
        Command7(efd::kPositionB, static_cast<BYTE>(value), kKindEverFocusPositionB);
}

void CEverFocusDevice::ResetCamera()
{
    // Shares class FC with the diagonal, whose direction uses only 0 to 3 in the command byte, so
    // 0x0C cannot be mistaken for a movement.
    SendFrame8(kEverFocusClass8, efd::kResetCommand, efd::kResetKey1, efd::kResetKey2, kKindEverFocusReset);
}

// --- The on-screen menu -----------------------------------------------------------------

void CEverFocusDevice::MenuOn()
{
    // The menu operations share command 90 and differ only in the data byte.
    Command7(efd::kMenu, efd::kMenuOn, kKindNone);
}

void CEverFocusDevice::MenuOff()
{
    Command7(efd::kMenu, efd::kMenuOff, kKindNone);
}

void CEverFocusDevice::MenuUp()
{
    Command7(efd::kMenu, efd::kMenuUp, kKindNone);
}

void CEverFocusDevice::MenuDown()
{
    Command7(efd::kMenu, efd::kMenuDown, kKindNone);
}

void CEverFocusDevice::MenuLeft()
{
    Command7(efd::kMenu, efd::kMenuLeft, kKindNone);
}

void CEverFocusDevice::MenuRight()
{
    Command7(efd::kMenu, efd::kMenuRight, kKindNone);
}

void CEverFocusDevice::MenuEnter()
{
    Command7(efd::kMenu, efd::kMenuEnter, kKindNone);
}

// --- Positions --------------------------------------------------------------------------

void CEverFocusDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // Both angles are converted before anything is queued, so one bad angle also holds back the
    // other and the zoom.
    const auto p = EverFocusPanTenths(pan);
    const auto t = EverFocusTiltTenths(tilt);
    if (!p || !t)
        return;
    // A pan of 90 degrees is 900 tenths, sent as groups 07 and 04 (7 * 128 + 4); a tilt of 45 is
    // 450, sent as 03 and 42. The mask differs from that of a plain diagonal, so the two kinds of
    // move stay apart in the queue.
    SendFrame10(kEverFocusClass10, efd::kGotoPanTilt, HighGroup7(*p), LowGroup7(*p), HighGroup7(*t), LowGroup7(*t),
                kKindEverFocusPanTilt);
    // The units stay below 0x4000, so the top group is always 0.
    if (const auto z = EverFocusZoomUnits(zoom))
        SendFrame10(kEverFocusClass10, efd::kGotoZoom, static_cast<BYTE>((*z >> 14) & 0x7F), HighGroup7(*z),
                    LowGroup7(*z), 0x00, kKindEverFocusZoomTo);
}

void CEverFocusDevice::CenterOnPoint(int x, int y)
{
    // The side flag 0x2000 becomes 0x40 in the high group. For x = 25 the horizontal offset is 130
    // with the flag, sent as 41 and 02; y = 50 is the flag alone, sent as 40 and 00.
    const EverFocusCentre c = EverFocusCentreOffsets(x, y);
    SendFrame10(kEverFocusClass10, efd::kCentre, HighGroup7(c.horizontal), LowGroup7(c.horizontal),
                HighGroup7(c.vertical), LowGroup7(c.vertical), kKindEverFocusCentre);
}
