/*
 * Turns camera operations into SDK commands and hands them to a worker thread that the device
 * owns, so the calls here only queue work. Position answers come back through OnSdkReply, which
 * reports them to the waiting client, computes a centring move from them, or both. The pending
 * flags and the current cruise route and point are shared between callers and that callback, and
 * are touched only under DeviceLock. Pan offsets are added on the way to the camera and subtracted
 * on the way back.
 */
#include "server/drivers/hikvision/hikvisiondevice.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/host/hikvisionsdk.h"
#include "server/devices/deviceservices.h"
#include "server/devices/meantvalue.h"

namespace {

// SDK command codes.
constexpr int kHikZoomIn = 11;
constexpr int kHikZoomOut = 12;
constexpr int kHikFocusNear = 13;
constexpr int kHikFocusFar = 14;
constexpr int kHikIrisOpen = 15;
constexpr int kHikIrisClose = 16;
constexpr int kHikSetPreset = 8;
constexpr int kHikTiltUp = 21;
constexpr int kHikTiltDown = 22;
constexpr int kHikPanLeft = 23;
constexpr int kHikPanRight = 24;
constexpr int kHikUpLeft = 25;
constexpr int kHikUpRight = 26;
constexpr int kHikDownLeft = 27;
constexpr int kHikDownRight = 28;
constexpr int kHikAutoPan = 29;
constexpr int kHikCruisePreset = 30;
constexpr int kHikCruiseTime = 31;
constexpr int kHikCruiseSpeed = 32;
constexpr int kHikRunCruise = 37;
constexpr int kHikStopCruise = 38;
constexpr int kHikGotoPreset = 39;

// Degrees per unit of the click offset at zoom 1, horizontally and vertically.
constexpr double kHikCentreWidth = 22.0 / 45.0;
constexpr double kHikCentreHeight = 0.25;

double HikDegrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

double HikRadians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// Tenths as the block carries them, of the value the client meant (359.9, not the float
// 359.89999... just below it).
WORD HikTenths(double meant)
{
    return HikvisionTenths(meant);
}

}   // namespace

// The connection argument is unused, since commands go out through the worker. The record's comm
// field serves as the SDK channel here. The worker is started last, once the members it calls back
// into are set.
CHikvisionDevice::CHikvisionDevice(const CCamConfig& record, CConnection*, DeviceServices& services)
    : CCamDevice(record, services), m_channel(record.comm)
{
    IHikvisionReplySink& sink = *this;
    m_worker = std::make_unique<CHikvisionThread>(record, services.Clock(), sink);
    m_worker->Start();
}

CHikvisionDevice::~CHikvisionDevice()
{
    // The worker calls back into this object: it must be gone before any field is.
    m_worker->Stop(kThreadWaitForever);
}

// Maps 0 to 100 onto steps 1 to 7: 50 gives 350 / 100 = 3, and anything below 29 gives 1. The
// result is never 0, because a move command with value 0 is how the stop methods below end a
// motion.
int CHikvisionDevice::SpeedStep(int speed)
{
    const int clamped = std::clamp(speed, 0, 100);
    return std::max(1, 7 * clamped / 100);
}

void CHikvisionDevice::Queue(int kind, int command, int value, int kindMask, int replyKind)
{
    m_worker->QueueCommand(m_channel, kind, command, value, kindMask, replyKind);
}

// Packs three numbers into one int: route in the low byte, point in the next, input in the upper
// 16 bits. Route 3, point 1, input 5 gives 0x00050103. The shifts are done unsigned so that a
// large input cannot overflow a signed int.
void CHikvisionDevice::QueueCruise(int command, int route, int point, int input)
{
    const int value = static_cast<int>(static_cast<std::uint32_t>(route & 0xFF) |
                                       (static_cast<std::uint32_t>(point & 0xFF) << 8) |
                                       (static_cast<std::uint32_t>(input & 0xFFFF) << 16));
    Queue(kHikvisionCruise, command, value, kKindNone);
}

std::string CHikvisionDevice::GetStatusText() const
{
    return m_worker->GetStatus();
}

void CHikvisionDevice::TiltUp(int speed)
{
    Queue(kHikvisionMove, kHikTiltUp, SpeedStep(speed), kKindTilt);
}

void CHikvisionDevice::TiltDown(int speed)
{
    Queue(kHikvisionMove, kHikTiltDown, SpeedStep(speed), kKindTilt);
}

void CHikvisionDevice::PanLeft(int speed)
{
    Queue(kHikvisionMove, kHikPanLeft, SpeedStep(speed), kKindPan);
}

void CHikvisionDevice::PanRight(int speed)
{
    Queue(kHikvisionMove, kHikPanRight, SpeedStep(speed), kKindPan);
}

// Zero counts as right and as down. One step serves both axes, and it is the slower of the two:
// pan -100 and tilt 30 give steps 7 and 2, so the camera moves down-left at 2.
void CHikvisionDevice::MoveDiagonal(int pan, int tilt)
{
    int command = kHikDownRight;
    if (pan < 0 && tilt < 0)
        command = kHikUpLeft;
    else if (tilt < 0)
        command = kHikUpRight;
    else if (pan < 0)
        command = kHikDownLeft;
    // Magnitudes of int speeds: -INT_MIN has none, and the step clamps anyway.
    const int step = std::min(SpeedStep(pan == INT_MIN ? INT_MAX : std::abs(pan)),
                              SpeedStep(tilt == INT_MIN ? INT_MAX : std::abs(tilt)));
    Queue(kHikvisionMove, command, step, kKindPanTilt);
}

// A stop is a move command with value 0. One fixed direction is used whichever way the camera was
// moving, and the same holds for the other stops.
void CHikvisionDevice::StopPanTilt()
{
    Queue(kHikvisionMove, kHikDownLeft, 0, kKindHikvisionPanTiltStop);
}

void CHikvisionDevice::StopPan()
{
    Queue(kHikvisionMove, kHikPanLeft, 0, kKindHikvisionPanStop);
}

void CHikvisionDevice::StopTilt()
{
    Queue(kHikvisionMove, kHikTiltUp, 0, kKindHikvisionTiltStop);
}

// The speed is ignored for zoom, focus and iris; value 1 starts the motion and 0 stops it.
void CHikvisionDevice::ZoomIn(int)
{
    Queue(kHikvisionMove, kHikZoomIn, 1, kKindZoom);
}

void CHikvisionDevice::ZoomOut(int)
{
    Queue(kHikvisionMove, kHikZoomOut, 1, kKindZoom);
}

void CHikvisionDevice::StopZoom()
{
    Queue(kHikvisionMove, kHikZoomOut, 0, kKindHikvisionZoomStop);
}

void CHikvisionDevice::FocusNear(int)
{
    Queue(kHikvisionMove, kHikFocusNear, 1, kKindNone);
}

void CHikvisionDevice::FocusFar(int)
{
    Queue(kHikvisionMove, kHikFocusFar, 1, kKindNone);
}

void CHikvisionDevice::StopFocus()
{
    Queue(kHikvisionMove, kHikFocusFar, 0, kKindHikvisionFocusStop);
}

void CHikvisionDevice::IrisOpen(int)
{
    Queue(kHikvisionMove, kHikIrisOpen, 1, kKindNone);
}

void CHikvisionDevice::IrisClose(int)
{
    Queue(kHikvisionMove, kHikIrisClose, 1, kKindNone);
}

void CHikvisionDevice::StopIris()
{
    Queue(kHikvisionMove, kHikIrisClose, 0, kKindHikvisionIrisStop);
}

// Callers count presets from 0 and the SDK command from 1. INT_MAX is refused because adding 1
// would overflow.
void CHikvisionDevice::SetPreset(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    Queue(kHikvisionPreset, kHikSetPreset, n + 1, kKindStore);
}

void CHikvisionDevice::GotoPreset(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    Queue(kHikvisionPreset, kHikGotoPreset, n + 1, kKindPreset);
}

void CHikvisionDevice::StartAutoPan(int)
{
    Queue(kHikvisionMove, kHikAutoPan, 1, kKindNone);
}

// Ends both a cruise and an auto pan, since either may be running. The route is copied under the
// lock and the lock released before queueing. The cruise stop bypasses QueueCruise because it
// needs its own kind mask.
void CHikvisionDevice::StopScan()
{
    int route = 0;
    {
        ScopedLock hold(DeviceLock());
        route = m_cruiseRoute;
    }
    const int value = route & 0xFF;
    Queue(kHikvisionCruise, kHikStopCruise, value, kKindHikvisionScanStop);
    Queue(kHikvisionMove, kHikAutoPan, 0, kKindHikvisionScanStop);
}

void CHikvisionDevice::RunPattern(int n)
{
    // Routes travel as one byte.
    if (n < 0 || n > 254)
        return;
    {
        ScopedLock hold(DeviceLock());
        m_cruiseRoute = n + 1;
    }
    QueueCruise(kHikRunCruise, n + 1, 0, 0);
}

// Sends nothing: it only selects the route and resets the point to 1 for the SetPatternStep calls
// that follow.
void CHikvisionDevice::BeginPatternRecord(int n)
{
    if (n < 0 || n > 254)
        return;
    ScopedLock hold(DeviceLock());
    m_cruiseRoute = n + 1;
    m_cruisePoint = 1;
}

// Each call writes one cruise point as three commands: preset, time and speed. The point number is
// read and advanced under one lock, so two calls cannot get the same point.
void CHikvisionDevice::SetPatternStep(int preset, int speed, int time)
{
    int route = 0;
    int point = 0;
    {
        ScopedLock hold(DeviceLock());
        route = m_cruiseRoute;
        point = m_cruisePoint++;
    }
    // Scales 0 to 100 to 0 to 40 with a floor of 1: speed 50 gives 20. The 64-bit arithmetic
    // avoids overflow, and the cap at 0xFFFF below keeps a huge speed from being wrapped by the
    // 16-bit mask in QueueCruise.
    const std::int64_t speedInput = std::max<std::int64_t>(1, 40 * static_cast<std::int64_t>(speed) / 100);
    QueueCruise(kHikCruisePreset, route, point, static_cast<int>(static_cast<std::int64_t>(preset) + 2));
    QueueCruise(kHikCruiseTime, route, point, time);
    QueueCruise(kHikCruiseSpeed, route, point, static_cast<int>(std::min<std::int64_t>(speedInput, 0xFFFF)));
}

void CHikvisionDevice::StartScan(int)
{
}

void CHikvisionDevice::StopAutoPan()
{
}

void CHikvisionDevice::StopPattern(int)
{
}

void CHikvisionDevice::AddPatternPreset(int)
{
}

// Nothing is left to send, as each step was queued when it was set.
void CHikvisionDevice::EndPatternRecord()
{
}

// Each value travels as tenths in four decimal digits, one per hex digit: 123.4 degrees is sent as
// 0x1234. A value that is not finite drops the whole move.
void CHikvisionDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(zoom))
        return;
    const double p = WrapHikvisionPanOut(MeantValue(pan) + GetPanOffset());
    m_worker->QueuePosition(m_channel, EncodeHikvisionBcd(HikTenths(p)), EncodeHikvisionBcd(HikTenths(MeantValue(tilt))),
                            EncodeHikvisionBcd(HikTenths(MeantValue(zoom))), kKindHikvisionPosition);
}

// The request is stored before the query is queued, so a quick answer finds it waiting. There is
// one slot: a second request before the answer replaces the first.
void CHikvisionDevice::RequestPosition(CPositionRequest request)
{
    {
        ScopedLock hold(DeviceLock());
        m_positionRequest = std::move(request);
        m_reportPending = true;
    }
    Queue(kHikvisionQuery, static_cast<int>(kHikvisionGetPosition), 0, kKindHikvisionQuery,
          kHikvisionPositionReply);
}

// The move depends on where the camera points now, so the click is only remembered here and worked
// out when the position arrives. Percentages become -100 to 100 around the centre: 75 gives 50.
void CHikvisionDevice::CenterOnPoint(int x, int y)
{
    {
        ScopedLock hold(DeviceLock());
        m_centerPending = true;
        m_centerX = 2 * std::clamp(x, 0, 100) - 100;
        m_centerY = 2 * std::clamp(y, 0, 100) - 100;
    }
    Queue(kHikvisionQuery, static_cast<int>(kHikvisionGetPosition), 0, kKindHikvisionQuery,
          kHikvisionPositionReply);
}

// A failed reply returns with the flags still set, so the next successful one serves them. One
// answer can serve a report and a centring together.
void CHikvisionDevice::OnSdkReply(int replyKind, BOOL succeeded, const HikvisionBlock& answer)
{
    if (replyKind != kHikvisionPositionReply || !succeeded)
        return;
    ScopedLock hold(DeviceLock());
    const HikvisionWords words = ReadHikvisionBlock(answer);
    const double p = WrapHikvisionPanOut(DecodeHikvisionBcd(words.pan) / 10.0 - GetPanOffset());
    const double t = DecodeHikvisionBcd(words.tilt) / 10.0;
    const double z = DecodeHikvisionBcd(words.zoom) / 10.0;

    if (m_centerPending) {
        m_centerPending = false;
        // A zoom word of 0 would divide by zero; the widest view is zoom 1.
        const double zoom = std::max(1.0, z);
        double newPan = 0;
        double newTilt = 0;
        // The offset shrinks as the zoom grows: a click on the right edge gives 100 * 22/45 / 100,
        // about 0.489, at zoom 1 and a tenth of that at zoom 10.
        CalcCenterPosition(m_centerX * kHikCentreWidth / 100.0 / zoom, m_centerY * kHikCentreHeight / 100.0 / zoom,
                           HikRadians(p), HikRadians(t), &newPan, &newTilt);
        newPan = WrapHikvisionPanIn(HikDegrees(newPan));
        newTilt = std::clamp(HikDegrees(newTilt), 0.0, 90.0);
        SetAbsolutePosition(static_cast<float>(newPan), static_cast<float>(newTilt), 0.0f);
    }
    // The report carries the position just read, not the target of a centring move queued above.
    if (m_reportPending) {
        m_reportPending = false;
        (void)ReportPosition(m_positionRequest, static_cast<float>(p), static_cast<float>(t), static_cast<float>(z), 1);
    }
}
