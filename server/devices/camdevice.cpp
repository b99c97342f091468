/*
 * Turns bounded movement frames and command codes into per-axis, per-lens and menu operations,
 * many of whose base versions do nothing until a driver overrides them. A frame passes through
 * MoveFrame or VectorFrame into Move, which decides what has to be sent anew, and on to StartMove,
 * which picks the operations. Two masks carry the state between frames: m_activeBits for skipping
 * repeats, m_movingBits for what a stop must still reach. Stop clears both group by group, and
 * AutoStop calls it once frames cease. The lock has to be recursive, because these methods call
 * each other while holding it.
 */
#include "server/devices/camdevice.h"

#include <cstdlib>
#include <optional>

#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/devices/ptzbits.h"

CCamDevice::CCamDevice(const CCamConfig& record, DeviceServices& services)
    : m_lastMoveTime(services.NowMs()), m_config(record), m_services(services)
{
    m_panOffset = services.ReadTweak(m_config, "PanOffset", 0);
}

CCamDevice::~CCamDevice() = default;

int CCamDevice::GetType() const
{
    return m_config.camType;
}

int CCamDevice::GetErrorCount() const
{
    return m_errorCount.load();
}

void CCamDevice::ResetErrorCount()
{
    m_errorCount.exchange(0);
}

void CCamDevice::OnTick() {}

void CCamDevice::Move(int bits, int panSpeed, int tiltSpeed)
{
    ScopedLock lock(m_lock);
    bits = BoundBits(bits);
    panSpeed = BoundSpeed(panSpeed);
    tiltSpeed = BoundSpeed(tiltSpeed);

    // Pairs are tested in a fixed order and the first match returns before either mask changes:
    // up, right and down together give just the up-right step.
    if (m_menuMode) {
        // Two directions at once are one diagonal menu step and nothing else.
        if ((bits & (PTZ_UP | PTZ_RIGHT)) == (PTZ_UP | PTZ_RIGHT)) {
            MenuUpRight();
            return;
        }
        if ((bits & (PTZ_RIGHT | PTZ_DOWN)) == (PTZ_RIGHT | PTZ_DOWN)) {
            MenuDownRight();
            return;
        }
        if ((bits & (PTZ_DOWN | PTZ_LEFT)) == (PTZ_DOWN | PTZ_LEFT)) {
            MenuDownLeft();
            return;
        }
        if ((bits & (PTZ_UP | PTZ_LEFT)) == (PTZ_UP | PTZ_LEFT)) {
            MenuUpLeft();
            return;
        }
        if (bits & PTZ_RIGHT)
            MenuRight();
        if (bits & PTZ_LEFT)
            MenuLeft();
        if (bits & PTZ_UP)
            MenuUp();
        if (bits & PTZ_DOWN)
            MenuDown();
        if (bits & (PTZ_LIGHT | PTZ_POWER))
            MenuEnter();
        // Single steps go on through the movement path as well: cameras whose menu
        // follows ordinary movement commands need them.
    }

    bool restart = false;
    const int horizontal = bits & kPtzHorizontal;
    const int vertical = bits & kPtzVertical;
    if (bits & kPtzDirections) {
        // A new direction or a changed speed on either axis restarts every requested axis,
        // since many protocols carry both speeds in one command. The test forgets the axes
        // it restarts, and an axis left out of the frame once its speed changed, so the
        // next frame that names it again starts it anew with the new speed.
        if ((horizontal & ~m_activeBits) != 0 || panSpeed != m_lastPanSpeed) {
            m_activeBits &= ~kPtzHorizontal;
            if (vertical)
                m_activeBits &= ~kPtzVertical;
            m_lastPanSpeed = panSpeed;
            restart = true;
        }
        // Say right runs at 50 and a frame asks for right and up at 50 and 30. The pan test finds
        // nothing changed, but this one finds up new and clears both axes, so `fresh` becomes
        // right and up, and StartMove sends one diagonal instead of a lone tilt.
        if ((vertical & ~m_activeBits) != 0 || tiltSpeed != m_lastTiltSpeed) {
            m_activeBits &= ~kPtzVertical;
            if (horizontal)
                m_activeBits &= ~kPtzHorizontal;
            m_lastTiltSpeed = tiltSpeed;
            restart = true;
        }
    }
    // Nothing new to send. A frame with no bits also ends here, since it starts nothing; movements
    // are ended by Stop.
    if (!restart && (m_activeBits & bits) == bits)
        return;

    // Bits still active are left out: with zoom-in running, a frame of zoom-in and right sends
    // just right.
    const int fresh = bits & ~m_activeBits;
    StartMove(fresh, panSpeed, tiltSpeed);
    m_activeBits |= fresh;
    // An axis the restart test forgot may still turn: the stops go by this mask.
    m_movingBits |= m_activeBits;
}

void CCamDevice::StartMove(int bits, int panSpeed, int tiltSpeed)
{
    ScopedLock lock(m_lock);
    struct Diagonal {
        int mask;
        int panSign;
        int tiltSign;
    };
    static constexpr Diagonal kDiagonals[] = {
        {PTZ_UP | PTZ_RIGHT, 1, -1},
        {PTZ_RIGHT | PTZ_DOWN, 1, 1},
        {PTZ_UP | PTZ_LEFT, -1, -1},
        {PTZ_DOWN | PTZ_LEFT, -1, 1},
    };
    // Each matched pair is taken out of `bits`, so its axes are not sent again below. Up and left
    // at speeds 40 and 20 become MoveDiagonal(-40, -20). With up, right and down all set, the
    // first row takes up and right, and down alone is left for TiltDown.
    for (const Diagonal& d : kDiagonals) {
        if ((bits & d.mask) == d.mask) {
            MoveDiagonal(d.panSign * panSpeed, d.tiltSign * tiltSpeed);
            bits &= ~d.mask;
            m_activeBits |= d.mask;
            m_movingBits |= d.mask;
        }
    }
    // Lens operations take the pan speed.
    if (bits & PTZ_UP)
        TiltUp(tiltSpeed);
    if (bits & PTZ_DOWN)
        TiltDown(tiltSpeed);
    if (bits & PTZ_RIGHT)
        PanRight(panSpeed);
    if (bits & PTZ_LEFT)
        PanLeft(panSpeed);
    if (bits & PTZ_ZOOM_IN)
        ZoomIn(panSpeed);
    if (bits & PTZ_ZOOM_OUT)
        ZoomOut(panSpeed);
    if (bits & PTZ_FOCUS_FAR)
        FocusFar(panSpeed);
    if (bits & PTZ_FOCUS_NEAR)
        FocusNear(panSpeed);
    if (bits & PTZ_IRIS_OPEN)
        IrisOpen(panSpeed);
    if (bits & PTZ_IRIS_CLOSE)
        IrisClose(panSpeed);
    if (bits & PTZ_POWER)
        PowerOn();
    if (bits & PTZ_LIGHT)
        LightOn();
}

void CCamDevice::Stop(int bits)
{
    ScopedLock lock(m_lock);
    // Either direction of an axis stops the whole axis: a stop of right alone calls StopPan and
    // forgets left too. `b` is a copy, so forgetting bits in one step does not hide them from the
    // next: right and up give StopPanTilt, StopPan and StopTilt in turn.
    const int b = bits == 0 ? m_movingBits : BoundBits(bits);
    // The per-axis steps test the requested bits, not the active ones, so a stop of both
    // axes also sends each axis its own stop.
    if ((b & kPtzHorizontal) && (b & kPtzVertical)) {
        StopPanTilt();
        ForgetBits(kPtzDirections);
    }
    if (b & kPtzHorizontal) {
        StopPan();
        ForgetBits(kPtzHorizontal);
    }
    if (b & kPtzVertical) {
        StopTilt();
        ForgetBits(kPtzVertical);
    }
    if (b & kPtzZoom) {
        StopZoom();
        ForgetBits(kPtzZoom);
    }
    if (b & kPtzFocus) {
        StopFocus();
        ForgetBits(kPtzFocus);
    }
    if (b & kPtzIris) {
        StopIris();
        ForgetBits(kPtzIris);
    }
    if (b & PTZ_POWER) {
        PowerOff();
        ForgetBits(PTZ_POWER);
    }
    if (b & PTZ_LIGHT) {
        LightOff();
        ForgetBits(PTZ_LIGHT);
    }
}

void CCamDevice::Command(int code, int arg)
{
    ScopedLock lock(m_lock);
    switch (code) {
    // In this table only the two menu codes change m_menuMode. The operation runs first, so a
    // driver's MenuOn or MenuOff still sees the mode as it was.
    case CMD_MENU_ON:
        MenuOn();
        m_menuMode = 1;
        break;
    case CMD_MENU_OFF:
        MenuOff();
        m_menuMode = 0;
        break;
    case CMD_SCAN_START: StartScan(arg); break;
    case CMD_SCAN_STOP: StopScan(); break;
    case CMD_MENU_ENTER: MenuEnter(); break;
    case CMD_PRESET_GOTO: GotoPreset(arg); break;
    case CMD_AUTOPAN_START: StartAutoPan(arg); break;
    case CMD_AUTOPAN_STOP: StopAutoPan(); break;
    case CMD_PATTERN_RUN: RunPattern(arg); break;
    case CMD_PATTERN_STOP: StopPattern(arg); break;
    case CMD_PRESET_SET: SetPreset(arg); break;
    case CMD_SCAN_RANDOM: RandomScan(); break;
    case CMD_SCAN_FRAME: FrameScan(); break;
    case CMD_RESET: ResetCamera(); break;
    case CMD_SET_POSITION_A: SetPositionA(arg); break;
    case CMD_SET_POSITION_B: SetPositionB(arg); break;
    case CMD_PATTERN_BEGIN: BeginPatternRecord(arg); break;
    case CMD_PATTERN_ADD_PRESET: AddPatternPreset(arg); break;
    case CMD_PATTERN_END: EndPatternRecord(); break;
    // An argument of 0x0A3205 gives preset 5, speed 50 and time 10.
    case CMD_PATTERN_STEP:
        // Three bytes of the argument, lowest first: preset, speed, time.
        SetPatternStep(arg & 0xFF, (arg >> 8) & 0xFF, (arg >> 16) & 0xFF);
        break;
    case CMD_AUX1_ON: AuxOn(); break;
    case CMD_AUX1_OFF: AuxOff(); break;
    case CMD_AUX2_ON: Aux2On(); break;
    case CMD_AUX2_OFF: Aux2Off(); break;
    case CMD_EXTRA: ExtraCommand(); break;
    default:
        // The client also sends menu keys and codes this server has no row for.
        break;
    }
}

// The sign picks the direction and the magnitude becomes the speed: (-40, 25) gives left and down
// at 40 and 25.
void CCamDevice::MoveVector(int x, int y)
{
    ScopedLock lock(m_lock);
    x = BoundVector(x);
    y = BoundVector(y);
    int bits = 0;
    if (x > 0)
        bits |= PTZ_RIGHT;
    else if (x < 0)
        bits |= PTZ_LEFT;
    if (y > 0)
        bits |= PTZ_DOWN;
    else if (y < 0)
        bits |= PTZ_UP;
    // A centred vector stops everything still moving, lens movements included, and leaves the last
    // move time alone.
    if (bits == 0) {
        Stop(0);
        return;
    }
    m_lastMoveTime = m_services.NowMs();
    Move(bits, std::abs(x), std::abs(y));
}

void CCamDevice::CenterOnPoint(int, int) {}
void CCamDevice::SetAbsolutePosition(float, float, float) {}
// Returns 0 and leaves the three outputs unwritten, so a caller has to test the result before it
// reads them.
int CCamDevice::GetAbsolutePosition(float*, float*, float*) { return 0; }
void CCamDevice::PanRight(int) {}
void CCamDevice::PanLeft(int) {}
void CCamDevice::StopPan() {}
void CCamDevice::StopTilt() {}

void CCamDevice::StopPanTilt()
{
    StopPan();
    StopTilt();
}

void CCamDevice::TiltUp(int) {}
void CCamDevice::TiltDown(int) {}

// Takes the signs apart again: a pan of -40 becomes PanLeft(40). Zero has no sign and goes to
// PanRight or TiltDown.
void CCamDevice::MoveDiagonal(int pan, int tilt)
{
    if (pan < 0)
        PanLeft(-pan);
    else
        PanRight(pan);
    if (tilt < 0)
        TiltUp(-tilt);
    else
        TiltDown(tilt);
}

void CCamDevice::ZoomIn(int) {}
void CCamDevice::ZoomOut(int) {}
void CCamDevice::StopZoom() {}
void CCamDevice::FocusFar(int) {}
void CCamDevice::FocusNear(int) {}
void CCamDevice::StopFocus() {}
void CCamDevice::IrisOpen(int) {}
void CCamDevice::IrisClose(int) {}
void CCamDevice::StopIris() {}

void CCamDevice::PowerOn()
{
    // In the camera menu the power key is Enter, not the host sensor.
    if (!m_menuMode && m_config.setNIVOSensor)
        m_services.SetSensor(m_config.NIVOSensor, 1);
}

void CCamDevice::PowerOff()
{
    if (!m_menuMode && m_config.setNIVOSensor)
        m_services.SetSensor(m_config.NIVOSensor, 0);
}

void CCamDevice::LightOff() {}
void CCamDevice::LightOn() {}
void CCamDevice::SetPreset(int) {}
void CCamDevice::GotoPreset(int) {}
void CCamDevice::MenuOn() {}
void CCamDevice::MenuOff() {}
void CCamDevice::StartScan(int) {}
void CCamDevice::StopScan() {}
void CCamDevice::StartAutoPan(int) {}
void CCamDevice::StopAutoPan() {}
void CCamDevice::RunPattern(int) {}
void CCamDevice::StopPattern(int) {}
void CCamDevice::RandomScan() {}
void CCamDevice::FrameScan() {}
// The base menu steps are ordinary movements at speed 100. They leave both masks alone; for a
// single step, Move records the bit afterwards.
void CCamDevice::MenuUp() { TiltUp(100); }
void CCamDevice::MenuDown() { TiltDown(100); }
void CCamDevice::MenuLeft() { PanLeft(100); }
void CCamDevice::MenuRight() { PanRight(100); }

void CCamDevice::MenuUpRight()
{
    PanRight(100);
    TiltUp(100);
}

void CCamDevice::MenuUpLeft()
{
    PanLeft(100);
    TiltUp(100);
}

void CCamDevice::MenuDownRight()
{
    PanRight(100);
    TiltDown(100);
}

void CCamDevice::MenuDownLeft()
{
    PanLeft(100);
    TiltDown(100);
}

void CCamDevice::MenuEnter() { MenuOn(); }
BOOL CCamDevice::CanProbeAddress() { return 0; }
BOOL CCamDevice::ProbeAddress() { return 0; }
void CCamDevice::OnReply(int, const BYTE*, int) {}
void CCamDevice::RequestPosition(CPositionRequest) {}
void CCamDevice::ResetCamera() {}
void CCamDevice::SetPositionA(int) {}
void CCamDevice::SetPositionB(int) {}
void CCamDevice::BeginPatternRecord(int) {}
void CCamDevice::AddPatternPreset(int) {}
void CCamDevice::EndPatternRecord() {}
void CCamDevice::SetPatternStep(int, int, int) {}
void CCamDevice::AuxOn() {}
void CCamDevice::AuxOff() {}
void CCamDevice::Aux2On() {}
void CCamDevice::Aux2Off() {}
void CCamDevice::ExtraCommand() {}
BOOL CCamDevice::IsBusy() { return 0; }

void CCamDevice::MoveFrame(int bits, int panSpeed, int tiltSpeed)
{
    ScopedLock lock(m_lock);
    // Stamped for every frame, even one that Move finds already running, so a client that repeats
    // its frame keeps AutoStop away.
    m_lastMoveTime = m_services.NowMs();
    Move(BoundBits(bits), BoundSpeed(panSpeed), BoundSpeed(tiltSpeed));
}

void CCamDevice::StopFrame(int bits)
{
    ScopedLock lock(m_lock);
    // Stop bounds the bits itself: bits that all lie beyond the defined ones stop nothing,
    // where 0 would stop everything.
    Stop(bits);
}

void CCamDevice::VectorFrame(int x, int y)
{
    ScopedLock lock(m_lock);
    MoveVector(BoundVector(x), BoundVector(y));
}

void CCamDevice::CommandFrame(std::uint32_t value)
{
    ScopedLock lock(m_lock);
    // Shifting while still unsigned keeps the argument within 0 to 0xFFFFFF, never negative:
    // 0x0005010A gives code 10 and argument 0x501, which is 1281.
    Command(static_cast<int>(value & 0xFFU), static_cast<int>(value >> 8));
}

int CCamDevice::GetActiveBits() const
{
    ScopedLock lock(m_lock);
    return m_activeBits;
}

int CCamDevice::GetMovingBits() const
{
    ScopedLock lock(m_lock);
    return m_movingBits;
}

void CCamDevice::ForgetBits(int bits)
{
    ScopedLock lock(m_lock);
    m_activeBits &= ~bits;
    m_movingBits &= ~bits;
}

BOOL CCamDevice::GetMenuMode() const
{
    ScopedLock lock(m_lock);
    return m_menuMode;
}

std::int64_t CCamDevice::GetLastMoveTime() const
{
    ScopedLock lock(m_lock);
    return m_lastMoveTime;
}

CCamDevice::LeaseState CCamDevice::GetLease() const
{
    ScopedLock lock(m_lock);
    LeaseState state;
    if (m_controller.empty())
        return state;
    // releaseTime is in seconds and is widened before the multiplication, so the product cannot
    // overflow an int. With 10 seconds and 3500 ms elapsed, 6500 ms remain and 6 is returned; in
    // the last second the holder is still named with 0 seconds left.
    const std::int64_t leaseMs = static_cast<std::int64_t>(m_config.releaseTime) * 1000;
    const std::int64_t elapsed = m_services.NowMs() - m_controllerTime;
    if (elapsed >= leaseMs)
        return state;
    state.controller = m_controller;
    state.secondsLeft = static_cast<int>((leaseMs - elapsed) / 1000);
    return state;
}

bool CCamDevice::AutoStop(std::int64_t nowMs, CConnection* line)
{
    ScopedLock lock(m_lock);
    // The delay must be exceeded: with offTime 500 and a last frame at 1000, the movement still
    // runs at 1500, and 1501 goes on to the line checks.
    if (m_movingBits == 0 || nowMs - m_lastMoveTime <= m_config.offTime)
        return false;
    if (line != nullptr) {
        // A line that gives no state leaves the decision to the frame time alone. Otherwise, with
        // offTime 500, a command that went out at 1400 holds the stop off through 1900. The
        // kNeverOnLine test comes before the subtraction because that value is not a time.
        if (const std::optional<LineMoveState> state = line->GetMoveState(m_config.addr485)) {
            if (state->waiting)
                return false;
            if (state->onLineMs != kNeverOnLine && nowMs - state->onLineMs <= m_config.offTime)
                return false;
        }
    }
    // Set for the Stop call alone, so that a driver's stop operations can tell its origin through
    // IsAutomaticStop.
    m_automaticStop = true;
    Stop(m_movingBits);
    m_automaticStop = false;
    // A driver's own Stop may leave bits behind; clearing all of them makes the next sweep find
    // nothing moving, so it does not stop again.
    ForgetBits(~0);
    return true;
}

bool CCamDevice::ReportPosition(const CPositionRequest& request, float pan, float tilt, float zoom, int status)
{
    return m_services.TryReportPosition(request, pan, tilt, zoom, status);
}

int CCamDevice::ReadTweak(const char* key, int def) const
{
    return m_services.ReadTweak(m_config, key, def);
}
