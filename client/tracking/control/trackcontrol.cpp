/*
 * Connects the camera manager, the tracking engine and the main window so that detections steer
 * domes. EnableTracking gives each new subscription to the camera manager, to m_subscriptions and
 * to the engine, and DisableTracking empties all three. Samples go straight to the engine, which
 * calls back here through the service interfaces to find devices, send frames, show states or
 * follow a dome's own detections. Settings, engine state and subscriptions name a dome by the same
 * list index, so a changed dome list needs DisableTracking before it and Start after it. The dome
 * times compared here are engine clock ticks, and a stored start or send time of 0 means none.
 */
#include "client/tracking/control/trackcontrol.h"

#include <crypt.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "client/tracking/trackgeometry.h"
#include "platform/base/clock.h"
#include "platform/ui/qt/timerset.h"

namespace trackcontrol_detail {

// Taken from the engine, so that the spans below can be compared directly with differences of
// NowTicks().
constexpr std::int64_t kTicksPerMs = CTrackingEngine::kTicksPerMs;
constexpr std::int64_t kTicksPerSecond = 1000 * kTicksPerMs;
// A dome position younger than this is used as it is; an older one is asked again.
constexpr std::int64_t kPositionFresh = kTicksPerSecond / 2;
// Self direction needs a position younger than this when the dome has a mask.
constexpr std::int64_t kPositionUsable = 3 * kTicksPerSecond;
// Five rectangles in a frame are still followed; with six the whole frame is refused, unless
// kTweakNoObjectLimit is set.
constexpr int kMaxSelfRects = 5;
// The low byte of the command code; the preset number sits in the byte above it, so preset 3 gives
// 3 * 256 + 38 = 806.
constexpr int kCommandGoPreset = 38;
// Timers of the window the settings command stops and restores.
constexpr UINT_PTR kIdleTimer = 10;
constexpr UINT_PTR kPadIdleTimer = 16;
constexpr UINT kPadIdleMs = 60000;
constexpr UINT_PTR kResumeTimer = 17;

// Independent of the locale, so no digit grouping can enter a frame. The longest 64-bit value
// takes 20 characters with its sign, so the buffer is large enough; to_chars writes no terminator,
// hence the append up to r.ptr.
void AppendInt(std::string& out, std::int64_t v)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
}

// The size limit of a self-direction target: (int)(size x 0.6).
int SixTenths(int size)
{
    // The cast cuts the fraction: 704 gives 422.4 and so a limit of 422.
    return static_cast<int>(double(size) * 0.6);
}

}   // namespace trackcontrol_detail

using namespace trackcontrol_detail;

std::string TrackingPasswordHash(const std::string& password)
{
    // crypt_data is large, so it lives on the heap rather than the stack. make_unique zeroes it,
    // which crypt_r requires before the first use.
    auto data = std::make_unique<crypt_data>();
    std::string hash;
    // A failing crypt_r returns null or a text that starts with an asterisk, so only a result with
    // a leading dollar sign is taken as a hash.
    if (const char* result = crypt_r(password.c_str(), "$1$", data.get()); result && result[0] == '$')
        hash = result;
    // The result may point into this buffer, so it is wiped only after the hash has been copied.
    // explicit_bzero is not optimised away as a plain memset before a free could be.
    explicit_bzero(data.get(), sizeof(crypt_data));
    return hash;
}

// Each field stands on its own line and a carriage return ends the frame: device Dome at 50, 40
// gives the lines o, Dome, 50, 40 and the hash. FollowDetections passes x and y as percentages of
// the picture.
std::string FormatFollowFrame(std::string_view device, int x, int y, std::string_view hash)
{
    std::string text = "o\n";
    text += device;
    text += '\n';
    AppendInt(text, x);
    text += '\n';
    AppendInt(text, y);
    text += '\n';
    text += hash;
    text += '\r';
    return text;
}

// Turns a pixel position into whole percentages: x 320 of width 640 gives 50. Positions outside
// the rectangle are not clamped, so x 700 of 640 gives 109.
std::optional<std::string> FormatPointFrame(std::string_view device, int x, int y, int width, int height,
                                            std::string_view hash)
{
    // Both sizes are divisors below.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    std::string text = "point\n";
    text += device;
    text += '\n';
    // Widened before the multiplication, since x * 100 can exceed an int.
    AppendInt(text, std::int64_t(x) * 100 / width);
    text += '\n';
    AppendInt(text, std::int64_t(y) * 100 / height);
    text += '\n';
    text += hash;
    text += '\r';
    return text;
}

// ---------------------------------------------------------------------------------------

CTrackingControl::CTrackingControl(ITrackingControlHost& host, IClock* clock, CFileLogger* logger)
    : m_host(host), m_engine(STrackingServices{this, this, this, this, nullptr, this}, clock, logger)
{
}

// The sinks go first because the camera manager was given a pointer to m_engine. A camera manager
// set through SetCameras must therefore outlive this object or be reset to null before.
CTrackingControl::~CTrackingControl()
{
    for (const STrackingSubscription& s : m_subscriptions)
        if (m_cameras)
            m_cameras->RemoveSink(s.id);
    m_subscriptions.clear();
    m_engine.Stop();
}

// This class implements the other engine services but not the poster, so the constructor passes
// null in that place and the owner supplies one here.
void CTrackingControl::SetPoster(ITrackingPoster* poster)
{
    m_engine.SetPoster(poster);
}

// Builds the mask maps before the engine gets the list, then registers the subscriptions that are
// still open with the restarted engine.
void CTrackingControl::Start()
{
    std::vector<SControlledCamera>& cams = m_host.Settings().vesk.cams;
    for (SControlledCamera& cam : cams)
        cam.BuildMaskMap();
    m_engine.Start(cams);
    // Subscriptions of the earlier run stay valid for the same indexes.
    for (const STrackingSubscription& s : m_subscriptions)
        m_engine.AddSubscription(s.id, s.dome, s.camera);
}

// Changes the setting and its mirror only; subscriptions, timers and pad are left to
// EnableTracking and DisableTracking.
void CTrackingControl::SetOn(bool on)
{
    m_host.Settings().vesk.on = on ? 1 : 0;
    m_host.State().tracking = on;
}

// Needs the setting to be on already, so callers use SetOn(true) first. It may be called again
// while tracking runs: domes that are subscribed are passed over.
void CTrackingControl::EnableTracking()
{
    // Written even when tracking is off, so the window's flag follows the setting in that case
    // too.
    m_host.State().tracking = On();
    if (!On())
        return;
    m_host.Timers().KillTimer(kResumeTimer);
    std::vector<SControlledCamera>& cams = m_host.Settings().vesk.cams;
    // Subscriptions address the engine's domes by index, so the engine must hold as many domes as
    // the settings before any is added.
    if (m_engine.DomeCount() != cams.size())
        Start();
    for (std::size_t i = 0; i < cams.size(); ++i) {
        SControlledCamera& dome = cams[i];
        const int di = static_cast<int>(i);
        if (!dome.control)
            continue;
        // One subscription is enough to count the dome as done, which prevents duplicates on a
        // second call. A dome for which every AddSink failed is tried again.
        const bool subscribed = std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
                                            [di](const STrackingSubscription& s) { return s.dome == di; });
        if (subscribed)
            continue;
        // The dome's own picture uses the controlled login, while the monitoring cameras below use
        // the controlling one.
        if (dome.followDetections && m_cameras) {
            const SinkHandle id = m_cameras->AddSink(dome.mk, dome.userControlled, dome.passControlled,
                                                     kTrackingSinkFlags, &m_engine, kTrackingFrameMode,
                                                     kTrackingResample, kTrackingResample);
            // Handle 0 means failure; it is not recorded, so DisableTracking will not try to
            // remove it.
            if (id != 0) {
                m_subscriptions.push_back({id, di, kMonitorDomeOwnCamera});
                m_engine.AddSubscription(id, di, kMonitorDomeOwnCamera);
            }
        }
        for (std::size_t k = 0; k < dome.controlling.size(); ++k) {
            const SControllingCamera& camera = dome.controlling[k];
            if (!camera.calibrationDone)
                continue;
            // Comes before the test of use, so a calibrated camera is prepared even when it is
            // switched off and gets no subscription.
            m_engine.PrepareMonitor(di, static_cast<int>(k));
            if (!camera.use || !m_cameras)
                continue;
            const SinkHandle id =
                m_cameras->AddSink(camera.mk, dome.userControlling, dome.passControlling, kTrackingSinkFlags,
                                   &m_engine, kTrackingFrameMode, kTrackingResample, kTrackingResample);
            if (id != 0) {
                m_subscriptions.push_back({id, di, static_cast<int>(k)});
                m_engine.AddSubscription(id, di, static_cast<int>(k));
            }
        }
    }
    // With nothing to watch, the camera menu, the program and the pad stay as they are, although
    // the tracking flag remains on.
    if (m_subscriptions.empty())
        return;
    if (m_host.State().cameraMenuMode)
        m_host.CloseCameraMenu();
    m_host.StopProgram();
    if (m_pad) {
        m_pad->SetFrameStates(3, 3);
        m_pad->StopSweepTimer();
        m_pad->SetLightOn(true);
    }
}

// Can be called at any time: when tracking is already off, it still clears subscriptions and
// resets the pad, but leaves the resume timer and the explicit-off mark alone.
void CTrackingControl::DisableTracking()
{
    // Tracking was running, so this is an interruption and not the user's switch-off: the mark is
    // cleared and the resume timer started. This must be tested before SetOn(false) at the end.
    if (On()) {
        m_host.SetExplicitOff(false);
        m_host.RestartResumeTimer();
    }
    for (const STrackingSubscription& s : m_subscriptions)
        if (m_cameras)
            m_cameras->RemoveSink(s.id);
    m_subscriptions.clear();
    m_engine.ClearSubscriptions();
    m_engine.DropMaskRegions();
    if (m_pad) {
        m_pad->SetFrameStates(0, 0);
        m_pad->StopSweepTimer();
        m_pad->SetLightOn(false);
    }
    SetOn(false);
}

// Stops the timer even when tracking is already on, so it does not fire again for nothing.
void CTrackingControl::Resume()
{
    m_host.Timers().KillTimer(kResumeTimer);
    if (On())
        return;
    SetOn(true);
    EnableTracking();
}

void CTrackingControl::OnToggleTracking()
{
    if (!On()) {
        SetOn(true);
        EnableTracking();
        return;
    }
    // Cleared before DisableTracking, so that its branch for running tracking is skipped; the
    // explicit-off mark is then set below.
    SetOn(false);
    DisableTracking();
    m_host.SetExplicitOff(true);
    m_host.RestartResumeTimer();
}

std::vector<int> CTrackingControl::TrackableDomes() const
{
    std::vector<int> domes;
    const std::vector<SControlledCamera>& cams = m_host.Settings().vesk.cams;
    for (std::size_t i = 0; i < cams.size(); ++i) {
        const SControlledCamera& dome = cams[i];
        // Both conditions must hold for the same camera: one that is used but uncalibrated and
        // another that is calibrated but unused do not make the dome trackable.
        const bool calibrated = std::any_of(dome.controlling.begin(), dome.controlling.end(),
                                            [](const SControllingCamera& c) { return c.use && c.calibrationDone; });
        if (dome.followDetections || calibrated)
            domes.push_back(static_cast<int>(i));
    }
    return domes;
}

// Here n counts trackable domes only. If domes 0 and 2 of the list are trackable, n = 1 toggles
// dome 2.
bool CTrackingControl::OnToggleDomeControl(int n)
{
    const std::vector<int> domes = TrackableDomes();
    if (n < 0 || std::size_t(n) >= domes.size())
        return false;
    return OnToggleDomeControlAt(domes[std::size_t(n)]);
}

bool CTrackingControl::OnToggleDomeControlAt(int index)
{
    // Membership in this list also proves that the index lies inside cams.
    const std::vector<int> domes = TrackableDomes();
    if (std::find(domes.begin(), domes.end(), index) == domes.end())
        return false;
    // Existing subscriptions were chosen by the old control flags, so they are dropped before the
    // flag changes. Tracking stays off on return; the next EnableTracking subscribes by the new
    // flags.
    DisableTracking();
    SControlledCamera& dome = m_host.Settings().vesk.cams[std::size_t(index)];
    dome.control = dome.control ? 0 : 1;
    RebuildMonitor();
    return true;
}

bool CTrackingControl::OnMenuCommand(UINT id, int entry)
{
    // A valid entry is taken as a list index, and the command counts as handled even if that dome
    // is no longer trackable. Without an entry the same id goes to OnCommand, which reads it as
    // the first trackable dome.
    if (id == kCmdDomeControlFirst && entry >= 0) {
        (void)OnToggleDomeControlAt(entry);
        return true;
    }
    return OnCommand(id);
}

void CTrackingControl::RebuildMonitor()
{
    if (m_monitor)
        m_monitor->Rebuild(m_host.Settings().vesk.cams);
}

void CTrackingControl::OnShowMonitor()
{
    // The window is created at the first showing and then kept until DestroyMonitor. A missing
    // factory, or one that returns null, leaves everything unchanged, so a later command tries
    // again.
    if (!m_monitor) {
        if (!m_monitorFactory)
            return;
        m_monitor = m_monitorFactory();
        if (!m_monitor)
            return;
        m_monitor->Rebuild(m_host.Settings().vesk.cams);
    }
    m_monitor->ShowMonitor();
}

void CTrackingControl::OnTrackingSettings()
{
    // Administrator mode only; forwarded commands and shortcuts reach here directly.
    if (!m_host.State().adminMode)
        return;
    // Timers, pointing hook, program and tracking are stopped before the sheet opens, so that none
    // of them acts while the settings are being edited.
    CTimerSet& timers = m_host.Timers();
    m_host.ClosePresetsWindow();
    timers.KillTimer(kPadIdleTimer);
    m_host.RemovePointingHook();
    timers.KillTimer(kIdleTimer);
    m_host.StopProgram();
    DisableTracking();
    // Must follow DisableTracking, which restarts this timer when tracking was on; otherwise
    // tracking could resume behind the open sheet.
    timers.KillTimer(kResumeTimer);

    // Editing a copy leaves the settings untouched on cancel. It is taken after DisableTracking,
    // so its on value is 0 when the sheet receives it.
    STrackingSettings copy = m_host.Settings().vesk;
    if (m_sheet && m_sheet(copy)) {
        m_host.Settings().vesk = std::move(copy);
        // The sheet may add or remove domes: the run-time state follows the list.
        Start();
        (void)m_host.SaveSettings();
        RebuildMonitor();
    }
    // Runs after OK and cancel alike. Tracking is not switched on here; it can return through the
    // resume timer.
    m_host.StopProgram();
    m_host.RestartIdleTimer();
    timers.SetTimer(kPadIdleTimer, kPadIdleMs);
    m_host.RestartResumeTimer();
}

bool CTrackingControl::OnCommand(UINT id)
{
    switch (id) {
    case kCmdToggleTracking:
        OnToggleTracking();
        return true;
    case kCmdTrackingMonitor:
        OnShowMonitor();
        return true;
    case kCmdTrackingSettings:
        OnTrackingSettings();
        return true;
    default:
        break;
    }
    // Covers 33030 to 33093. An id in this range is reported as handled even when fewer domes are
    // trackable and nothing is toggled.
    if (id >= kCmdDomeControlFirst && id < kCmdDomeControlFirst + kMaxDomeCommands) {
        (void)OnToggleDomeControl(static_cast<int>(id - kCmdDomeControlFirst));
        return true;
    }
    return false;
}

// --- return home and positions ----------------------------------------------------------

void CTrackingControl::ReturnHomeCheck()
{
    // No dome is sent home while a calibration is running.
    if (m_host.CalibrationHash())
        return;
    std::vector<SControlledCamera>& cams = m_host.Settings().vesk.cams;
    const std::int64_t now = m_engine.NowTicks();
    for (std::size_t i = 0; i < cams.size(); ++i) {
        const SControlledCamera& dome = cams[i];
        SDomeState* state = m_engine.MutableDome(static_cast<int>(i));
        if (!state || !dome.control || !dome.moveHome)
            continue;
        // The timeouts are in seconds and must be exceeded: with homeTimeout 30 the dome goes home
        // once more than 30 s have passed since the last frame. The second test limits one
        // unbroken period of following, however recent its last frame.
        const bool idle = state->lastFrameSent != 0 && now - state->lastFrameSent > dome.homeTimeout * kTicksPerSecond;
        const bool followedTooLong =
            state->followStart != 0 && now - state->followStart > dome.maxFollowTime * kTicksPerSecond;
        if (!idle && !followedTooLong)
            continue;
        const int device = FindDevice(dome.device);
        // The times are left as they are, so the next check tries again once the device is known.
        if (device < 0)
            continue;
        state->lastZoom = 0;
        m_host.SendCommandWithPassword((dome.homePreset & 0xFF) * 256 + kCommandGoPreset, device, state->passHash);
        // With both times at 0 neither condition holds, so the home command is not repeated until
        // the dome has been steered again. settleUntil keeps self direction quiet while the dome
        // travels.
        state->lastFrameSent = 0;
        state->followStart = 0;
        state->settleUntil = now + std::int64_t(dome.homeSettleTime) * kTicksPerMs;
        state->lastTarget = SRectF{};
    }
}

// Several domes may name the same device, so the search does not stop at the first match.
void CTrackingControl::OnDomePosition(std::string_view tag, float pan, float tilt, float zoom)
{
    const std::vector<SControlledCamera>& cams = m_host.Settings().vesk.cams;
    for (std::size_t i = 0; i < cams.size(); ++i)
        if (cams[i].device == tag)
            m_engine.OnDomePosition(static_cast<int>(i), pan, tilt, zoom);
}

void CTrackingControl::SendPointCommand(int x, int y, int width, int height)
{
    const int current = m_host.State().currentDevice;
    const CClientDeviceList& devices = m_host.Devices();
    if (current < 0 || std::size_t(current) >= devices.Size())
        return;
    std::string hash;
    // During a calibration the calibrated dome's hash takes precedence over the one accepted for
    // the current device.
    if (std::optional<std::string> calibration = m_host.CalibrationHash())
        hash = std::move(*calibration);
    else
        hash = devices.AcceptedHash(std::size_t(current));
    if (std::optional<std::string> text = FormatPointFrame(devices[std::size_t(current)].name, x, y, width, height, hash))
        m_host.SendText(*text, current);
}

// --- self direction ---------------------------------------------------------------------

void CTrackingControl::FollowDetections(int di, int width, int height, const VideoRect* rects, int count)
{
    std::vector<SControlledCamera>& cams = m_host.Settings().vesk.cams;
    // A negative di becomes a huge value in the size test and is refused there.
    SDomeState* state = m_engine.MutableDome(di);
    if (!state || std::size_t(di) >= cams.size())
        return;
    const SControlledCamera& dome = cams[std::size_t(di)];
    const int device = FindDevice(dome.device);
    if (device < 0)
        return;
    // A frame whose size is not known yet gives no centre (and no mask test).
    if (width <= 0 || height <= 0 || (count > 0 && !rects))
        return;
    const std::int64_t now = m_engine.NowTicks();
    const int flags = m_engine.Tweaks().flags;
    const std::int64_t skip = std::int64_t(dome.detectionSkipTime) * kTicksPerMs;

    // A gap of more than three skip times ends the run of samples: with detectionSkipTime 500, a
    // pause of over 1500 ms starts a new one. Refused samples also update selfLastSample, so they
    // keep the run alive.
    if (state->selfRunStart != 0 && now - state->selfLastSample > 3 * skip)
        state->selfRunStart = 0;
    state->selfLastSample = now;
    if (state->selfRunStart == 0)
        state->selfRunStart = now;

    if (!dome.detectionMask.empty()) {
        // Masks are tested against the reported position. A report older than half a second is
        // renewed but still used; beyond 3 s, or with no report yet, the sample is refused. So a
        // report 1 s old asks and goes on, one 4 s old asks and stops.
        if (state->reportTime == 0 || now - state->reportTime > kPositionFresh) {
            std::string text = "rcvesk\n";
            text += dome.device;
            text += '\n';
            text += dome.device;
            text += '\n';
            text += state->passHash;
            text += '\r';
            m_host.SendText(text, device);
        }
        if (!(flags & kTweakNoTimeChecks) && (state->reportTime == 0 || now - state->reportTime > kPositionUsable)) {
            OnTrackingState(kStateTimeRule, di, kMonitorDomeOwnCamera, false);
            return;
        }
    }

    if (!(flags & kTweakNoTimeChecks)) {
        // The run must have lasted the skip time, and a move home must have settled. settleTime
        // and minInterval both count from the last frame, so the longer one decides: 800 and 2000
        // ms mean a wait of 2000 ms.
        const bool tooEarly =
            now - state->selfRunStart < skip ||
            (state->lastFrameSent != 0 && now - state->lastFrameSent < std::int64_t(dome.settleTime) * kTicksPerMs) ||
            (state->settleUntil != 0 && now < state->settleUntil) ||
            (state->lastFrameSent != 0 && now - state->lastFrameSent < std::int64_t(dome.minInterval) * kTicksPerMs);
        if (tooEarly) {
            OnTrackingState(kStateTimeRule, di, kMonitorDomeOwnCamera, false);
            return;
        }
    }
    // Counts the rectangles as delivered, before empty, oversized or masked ones are sorted out.
    if (!(flags & kTweakNoObjectLimit) && count > kMaxSelfRects) {
        OnTrackingState(kStateTooMany, di, kMonitorDomeOwnCamera, false);
        return;
    }

    const SDomeView view{state->reportedPan, state->reportedTilt, state->reportedZoom,
                         m_host.Devices()[std::size_t(device)].capability >> 8};
    const int maxWidth = SixTenths(width);
    const int maxHeight = SixTenths(height);
    bool any = false;
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (int i = 0; i < count; ++i) {
        const VideoRect& r = rects[i];
        // An empty or inverted rectangle is no object.
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        if (!(flags & kTweakNoSizeChecks)) {
            // The subtraction is done in 64 bits because arbitrary 32-bit coordinates could
            // overflow. A rectangle that is too large is only left out; the others still count.
            if (std::int64_t(r.right) - r.left > maxWidth) {
                OnTrackingState(kStateTooWide, di, kMonitorDomeOwnCamera, false);
                continue;
            }
            if (std::int64_t(r.bottom) - r.top > maxHeight) {
                OnTrackingState(kStateTooHigh, di, kMonitorDomeOwnCamera, false);
                continue;
            }
        }
        if (IsRectMasked(dome, view, width, height, SIntRect{r.left, r.top, r.right, r.bottom})) {
            OnTrackingState(kStateMasked, di, kMonitorDomeOwnCamera, false);
            continue;
        }
        // The first accepted rectangle sets the bounds, so the initial zeros do not pull the union
        // towards the corner.
        if (!any) {
            left = r.left, top = r.top, right = r.right, bottom = r.bottom;
            any = true;
        } else {
            left = std::min<std::int64_t>(left, r.left);
            top = std::min<std::int64_t>(top, r.top);
            right = std::max<std::int64_t>(right, r.right);
            bottom = std::max<std::int64_t>(bottom, r.bottom);
        }
    }
    // Every rectangle excluded: no target, so nothing is sent and no time changes (the
    // centre of an empty union would steer the dome to the picture's corner).
    if (!any)
        return;
    // Small objects far apart can still span too much. At width 640 the limit is 384: rectangles 0
    // to 100 and 500 to 600 pass singly, but their union is 600 wide and the frame is refused.
    if (!(flags & kTweakNoSizeChecks)) {
        if (right - left > maxWidth) {
            OnTrackingState(kStateTooWide, di, kMonitorDomeOwnCamera, false);
            return;
        }
        if (bottom - top > maxHeight) {
            OnTrackingState(kStateTooHigh, di, kMonitorDomeOwnCamera, false);
            return;
        }
    }
    // The centre as a whole percentage: left 100 and right 300 give 200, and 200 * 100 / 640 gives
    // 31.
    const int x = static_cast<int>(((left + right) / 2) * 100 / width);
    const int y = static_cast<int>(((top + bottom) / 2) * 100 / height);
    const SDeviceEntry& entry = m_host.Devices()[std::size_t(device)];
    // Left before any time is changed, so a frame that could not go out does not count as sent.
    if (!entry.socket)
        return;
    m_host.SendText(FormatFollowFrame(entry.name, x, y, state->passHash), device);
    // The period is the same homeTimeout after which ReturnHomeCheck sends the idle dome home.
    StartSettleIndicator(dome.homeTimeout);
    OnTrackingState(kStatePointed, di, kMonitorDomeOwnCamera, true);
    OnTrackingState(kStatePointed, di, kMonitorDomeOwnLine, false);
    // Set only by the first frame of a follow, so maxFollowTime covers the whole follow, while
    // lastFrameSent restarts the idle time with each frame.
    if (state->followStart == 0)
        state->followStart = now;
    state->lastFrameSent = now;
    state->settleUntil = 0;
}

// Unpacks a frame's blob list and passes it to FollowDetections; a frame whose format or list
// cannot be read changes nothing.
void CTrackingControl::FollowFrameDetections(int dome, IHostFrameSample* frame)
{
    if (!frame)
        return;
    HostVideoFormat format;
    if (FAILED(frame->GetFormat(&format)))
        return;
    ULONG count = 0;
    const BYTE* entries = nullptr;
    if (FAILED(frame->GetDetections(kDetectionKindBlobs, &count, &entries)) || (count > 0 && !entries))
        return;
    // Limits the list to the fixed array below; entries beyond it are ignored.
    const int n = static_cast<int>(std::min<ULONG>(count, kMaxSampleRects));
    std::array<VideoRect, kMaxSampleRects> rects{};
    // Put together byte by byte, so neither the alignment of the entries nor the host's byte order
    // matters: bytes 16, 1, 0, 0 give 272.
    auto le32 = [](const BYTE* p) {
        return static_cast<std::int32_t>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                                         (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
    };
    for (int i = 0; i < n; ++i) {
        const BYTE* e = entries + std::size_t(i) * kDetectionRectBytes;
        rects[std::size_t(i)] = VideoRect{le32(e), le32(e + 4), le32(e + 8), le32(e + 12)};
    }
    // A bitmap height may be negative for top-down rows, so -480 means 480. INT32_MIN has no
    // positive counterpart and std::abs would overflow on it.
    const int height = format.bitmap.height == INT32_MIN ? INT32_MAX : std::abs(format.bitmap.height);
    FollowDetections(dome, format.bitmap.width, height, rects.data(), n);
}

// --- services of the engine -------------------------------------------------------------

int CTrackingControl::FindDevice(std::string_view name)
{
    return m_host.FindDevice(name);
}

void CTrackingControl::SendText(std::string_view text, int device)
{
    m_host.SendText(std::string(text), device);
}

void CTrackingControl::StartSettleIndicator(int periodSeconds)
{
    if (m_pad)
        m_pad->StartSettleIndicator(periodSeconds);
}

// States are dropped while no monitor window exists. The arguments change order on the way: the
// code moves behind dome and camera.
void CTrackingControl::OnTrackingState(int code, int dome, int camera, bool highlight)
{
    if (m_monitor)
        m_monitor->ShowEvent(dome, camera, code, highlight);
}
