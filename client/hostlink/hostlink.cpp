/*
 * Steers the selected device from mouse records that arrive for a host video window. A reader
 * thread parses and queues each record and posts a call; the posted call takes one record out and
 * hands it to the open options page, or else to direction control and then to the pointing
 * callback. A button press installs the pointer follower, shows the cover and starts a move, and a
 * release stops it. The queue has its own lock, while an alive token keeps late posted calls away
 * from a destroyed link.
 */
#include "client/hostlink/hostlink.h"

#include <QApplication>
#include <cstdio>

#include "client/devices/devicecontrol.h"
#include "client/hostlink/hittest.h"
#include "client/hostlink/marnholtpage.h"
#include "client/hostlink/mhcoverwnd.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "platform/base/numbers.h"
#include "platform/ui/qt/dispatcher.h"
#include "platform/ui/qt/prompt.h"

namespace {

// Forwards to the device control by reference and owns nothing, so the control must outlive the
// link that holds this adapter.
class CDeviceControlLink final : public IHostLinkDevices {
public:
    explicit CDeviceControlLink(CDeviceControl& control) : m_control(control) {}
    const std::vector<SDeviceEntry>& Devices() const override { return m_control.List().Devices(); }
    int FindDevice(const std::string& name) const override { return m_control.FindDevice(name); }
    void SelectDevice(int index) override { m_control.SelectDevice(index); }
    void SendText(const std::string& text, int index) override { m_control.SendText(text, index); }

private:
    CDeviceControl& m_control;
};

}   // namespace

std::unique_ptr<IHostLinkDevices> HostLinkDevicesOf(CDeviceControl& devices)
{
    return std::make_unique<CDeviceControlLink>(devices);
}

CHostLink::CHostLink(CTolvaneCliDlg& window, std::unique_ptr<IHostLinkDevices> devices,
                     SHostLinkEnvironment environment)
    : m_window(window), m_devices(std::move(devices)), m_env(std::move(environment))
{
    // Parts given in the environment stay the caller's and must outlive the link, whose destructor
    // still stops the follower; own ones are created only for those left out.
    if (!m_env.windows)
        m_ownWindows = CreateForeignWindows();
    if (!m_env.follower)
        m_ownFollower = CreatePointerFollower();
    m_windows = m_env.windows ? m_env.windows : m_ownWindows.get();
    m_follower = m_env.follower ? m_env.follower : m_ownFollower.get();
}

// The token turns false first, so a command already posted finds it and does nothing. The reader
// thread is joined before the members it uses go away.
CHostLink::~CHostLink()
{
    *m_alive = false;
    if (m_plugged) {
        // The window outlives the link: its hooks must not reach a link that is gone.
        SMainWndHooks& hooks = m_window.Hooks();
        hooks.PointingTimeout = nullptr;
        hooks.CoverTimeout = nullptr;
        hooks.RemovePointingHook = nullptr;
        hooks.StartMailslotReader = nullptr;
        hooks.StopMailslotReader = nullptr;
    }
    StopMailslotReader();
    RemovePointingHook();
    DestroyCoverWindow();
}

// A second start does nothing until StopMailslotReader has joined the thread. A channel that
// cannot be opened is only logged, and a later call may try again.
void CHostLink::StartMailslotReader()
{
    if (m_thread.joinable())
        return;
    std::string error;
    m_reader = DatagramReader::Open(m_env.channel, &m_channelState, &error, kMailslotBufferSize);
    if (!m_reader) {
        // Another client reads the channel (writers reach it), or the folder is unsafe.
        std::fprintf(stderr, "QVVeyra: host link records are not read here: %s\n", error.c_str());
        return;
    }
    // StopMailslotReader leaves the event set; a restarted reader would otherwise see the old
    // stop. The thread's lambda takes no stop token, so this event is what ends it.
    m_stop.Reset();
    m_thread = std::jthread([this] {
        m_reader->Run(m_stop, [this](const std::uint8_t* data, std::size_t length) { OnMailslotRecord(data, length); });
    });
}

// Joins before releasing the reader, because the thread runs inside it. Calling this without a
// running thread is harmless.
void CHostLink::StopMailslotReader()
{
    if (m_thread.joinable()) {
        m_stop.Set();
        m_thread.join();
    }
    m_reader.reset();
}

// Runs on the reader thread, so it touches only the queue and posts the rest of the work. One
// command is posted per queued record, and each command takes one record out.
void CHostLink::OnMailslotRecord(const std::uint8_t* data, std::size_t length)
{
    const std::optional<SMailslotRecord> record = ParseMailslotRecord(data, length);
    if (!record)
        return;
    std::lock_guard guard(m_slotLock);
    // A full queue drops the new record and keeps the older ones in order.
    if (m_slots.size() >= kMaxPendingRecords)
        return;
    m_slots.push_back(*record);
    std::weak_ptr<bool> alive = m_alive;
    (void)GuiDispatcher::Post([this, alive] {
        // The token is checked before the link is touched: it has expired once the link is gone
        // and is false while the link is being destroyed.
        if (const auto token = alive.lock(); token && *token)
            OnMailslotCommand();
    });
}

void CHostLink::OnMailslotCommand()
{
    SMailslotRecord record;
    {
        // The record is copied out and the lock released before handling, so the reader thread can
        // go on queueing while the window and devices are at work.
        std::lock_guard guard(m_slotLock);
        if (m_slots.empty())
            return;
        record = m_slots.front();
        m_slots.pop_front();
    }
    // Set before the early returns, so records taken by the options page and records without a
    // rectangle also count as the last one.
    m_lastMoniker = std::string(record.Moniker());
    // While the options sheet is open its host link page takes every record.
    if (CMarnholtPage* page = ActiveMarnholtPage()) {
        page->OnHostRecord(record);
        return;
    }
    // Without a rectangle there is no position to steer or point at.
    if (!record.HasArea())
        return;
    // Pointing is tried whether or not a camera matched here; the two use separate camera lists.
    DirectionControl(record);
    if (!m_env.pointing)
        return;
    const auto find = [this](const std::string& name) { return m_devices->FindDevice(name); };
    if (auto request = m_env.pointing(record, m_window.Settings().vesk.cams, m_pointing, find)) {
        m_devices->SendText(request->text, request->device);
        if (m_env.pointed)
            m_env.pointed(record.window);
    }
}

// Finds the camera by moniker, the first match winning, and its device by name. Both must be known
// before anything changes, so a record from a foreign camera neither stops a running program nor
// switches the device.
void CHostLink::DirectionControl(const SMailslotRecord& record)
{
    const SHostLinkSettings& link = m_window.Settings().hostLink;
    const SMhCam* cam = nullptr;
    for (const SMhCam& c : link.cams)
        if (SameRecordMoniker(c.mk, record.Moniker())) {
            cam = &c;
            break;
        }
    if (!cam)
        return;
    const auto& devices = m_devices->Devices();
    const int index = m_devices->FindDevice(cam->device);
    if (index < 0)
        return;
    CallHook(m_window.Hooks().StopProgram);
    m_window.RestartIdleTimer();
    m_devices->SelectDevice(index);

    const bool alt = m_env.altHeld ? m_env.altHeld() : (CurrentKeyboardModifiers() & Qt::AltModifier) != 0;
    // The caller lets only records with a rectangle through, which the divisions by width and
    // height rely on.
    const std::int64_t w = record.Width();
    const std::int64_t h = record.Height();
    const int x = record.X() - record.left;
    const int y = record.Y() - record.top;
    switch (record.message) {
    case kMsgButtonDown: {
        if (alt) {
            const int current = m_window.State().currentDevice;
            if (current >= 0 && static_cast<std::size_t>(current) < devices.size())
                m_devices->SendText("point\n" + devices[static_cast<std::size_t>(current)].name + "\n" +
                                       FormatInt(std::int64_t{record.X()} * 100 / w) + "\n" +
                                       FormatInt(std::int64_t{record.Y()} * 100 / h),
                                   current);
            return;
        }
        const ForeignWindowId target = record.window;
        // The window comes forward only if it is already visible, the host window still exists and
        // no calibration is open; the move below starts in any case.
        if (m_windows->Exists(target) && !(m_env.calibrationOpen && m_env.calibrationOpen()) && m_window.isVisible())
            PutOverHostWindow(target);
        InstallPointingHook(target);
        ShowCoverWindow(target, -1);
        const SHitTest hit = HitTestControlArea(x, y, static_cast<int>(w), static_cast<int>(h));
        // Installing the hook has just reset its state, so area and speeds are filled in
        // afterwards. They and the proportional flag must be set before SetMove, which copies them
        // into the window's state.
        m_hook.lastArea = hit.area;
        m_hook.panSpeed = hit.panSpeed;
        m_hook.tiltSpeed = hit.tiltSpeed;
        m_proportional = link.proportionalSpeed != 0;
        ShowPadButton(hit.area);
        SetMove(hit.area);
        return;
    }
    case kMsgButtonUp: {
        // The follower keeps running after the release; only the steering goes inactive, and -1
        // stands for no area.
        m_hook.active = false;
        m_hook.lastArea = -1;
        if (!alt) {
            ShowPadButton(0);
            const SHitTest hit = HitTestControlArea(x, y, static_cast<int>(w), static_cast<int>(h));
            m_window.StopMove(hit.area);
            // The move may have turned into another area than the one released in (the
            // follower saw no release): what is still held stops too.
            if (m_window.State().heldKeyBits != 0)
                m_window.StopMove(0);
        }
        ClearProportional();
        return;
    }
    case kMsgWheel:
        // A negative wheel value passes true: -120 gives true, 120 gives false.
        if (m_env.wheel)
            m_env.wheel(record.SignedWParam() < 0);
        return;
    default:
        return;
    }
}

// Shows the window and, if snapping is on, moves it so that its frame's bottom right corner meets
// that of the host's client area. An empty client rectangle leaves it in place.
void CHostLink::PutOverHostWindow(ForeignWindowId target)
{
    if (m_env.showOnTop) {
        m_env.showOnTop();
    } else {
        m_window.show();
        m_window.raise();
    }
    if (!m_window.Settings().hostLink.snapToWindow)
        return;
    const QRect client = m_windows->ClientRect(target);
    if (client.isEmpty())
        return;
    const QRect frame = m_window.frameGeometry();
    // With corners at (1000, 800) for the host and (900, 700) for the frame, a window at (500,
    // 300) moves to (600, 400).
    m_window.move(m_window.pos() + (client.bottomRight() - frame.bottomRight()));
}

// An earlier cover goes away even if flashing is off. The new one becomes the link's cover only
// when it is fully set up, so an empty rectangle or a failed creation leaves none.
void CHostLink::ShowCoverWindow(ForeignWindowId target, int zone)
{
    DestroyCoverWindow();
    if (!m_window.Settings().hostLink.flash)
        return;
    const QRect rect = m_windows->ClientRect(target);
    auto cover = std::make_unique<CMHCoverWnd>(m_windows);
    if (rect.isEmpty() || !cover->Create(rect, m_env.layered))
        return;
    cover->zone = zone;
    cover->target = target;
    cover->UpdateMask();
    cover->show();
    cover->raise();
    // Paints at once instead of waiting for the event loop to get to it.
    cover->repaint();
    m_cover = std::move(cover);
    m_window.Timers().SetTimer(kTimerCover, kCoverTimerMs);
}

void CHostLink::DestroyCoverWindow()
{
    m_cover.reset();
}

// Stops an earlier follower, then fills the hook state before starting the new one, so that its
// first event finds the right target.
void CHostLink::InstallPointingHook(ForeignWindowId target)
{
    if (m_hook.installed)
        RemovePointingHook();
    m_hook = SPointingHookState{};
    m_hook.installed = true;
    m_hook.target = target;
    m_hook.active = true;
    (void)m_follower->Start([this](const PointerEvent& event) { MouseHookProc(m_hook, event, *this); });
    // A timeout still pending from the last use would otherwise remove the new hook.
    StopPointingTimer();
}

// May be called with nothing installed, as the destructor does. The target and the speeds keep
// their last values.
void CHostLink::RemovePointingHook()
{
    if (m_follower)
        m_follower->Stop();
    m_hook.installed = false;
    m_hook.active = false;
    m_hook.lastArea = -1;
}

void CHostLink::PointingTimeout()
{
    if (m_env.fadeToBottom)
        m_env.fadeToBottom();
    else
        m_window.lower();
    RemovePointingHook();
}

void CHostLink::ShowPadButton(int code)
{
    if (m_env.showPadButton)
        m_env.showPadButton(code);
}

// Copies the press or drag speeds into the window's state. With the flag off, only the override is
// cleared and the old speeds stay there unused by this link.
void CHostLink::ApplyProportional()
{
    SMainWndState& state = m_window.State();
    state.speedOverride = m_proportional;
    if (m_proportional) {
        state.overridePanSpeed = m_hook.panSpeed;
        state.overrideTiltSpeed = m_hook.tiltSpeed;
    }
}

// Speeds go in before the move starts, so it begins with them. A code without direction bits, such
// as the centre's 0, stops a held move and does nothing if none is held.
void CHostLink::SetMove(int code)
{
    ApplyProportional();
    SMainWndState& state = m_window.State();
    if (DirectionBits(code) == 0) {
        if (state.heldKeyBits != 0)
            m_window.StopMove(0);
        return;
    }
    // The move turns: the next move frame carries the new direction alone.
    state.heldKeyBits = 0;
    m_window.StartMove(code);
}

void CHostLink::ClearProportional()
{
    m_proportional = false;
    ApplyProportional();
}

// With no calibration callback set, calibration counts as closed.
bool CHostLink::HideWanted() const
{
    return m_window.Settings().hostLink.hide && m_window.isVisible() &&
           !(m_env.calibrationOpen && m_env.calibrationOpen());
}

// Qt finds only this process's windows, so a host window gives false. The cover is left out
// because it lies over the host window, and a pointer on it is still on the host's picture.
bool CHostLink::IsOwnWindowAt(QPoint screen) const
{
    QWidget* top = QApplication::topLevelAt(screen);
    return top != nullptr && top != m_cover.get();
}

void CHostLink::StartPointingTimer()
{
    m_window.Timers().SetTimer(kTimerPointing, kPointingTimerMs);
}

void CHostLink::StopPointingTimer()
{
    m_window.Timers().KillTimer(kTimerPointing);
}

// Removes the hook first, so the follower no longer steers once the window is in front.
void CHostLink::RemoveHookAndShowOpaque()
{
    RemovePointingHook();
    if (m_window.Hooks().ShowNonLayeredOnTop) {
        m_window.Hooks().ShowNonLayeredOnTop();
    } else {
        m_window.show();
        m_window.raise();
    }
}

// The hooks hold a raw pointer, which stays valid when the returned owner is moved. The plugged
// flag makes the destructor clear them, so the window must outlive the link. The reader starts
// only when its hook is called.
std::unique_ptr<CHostLink> PlugHostLink(CTolvaneCliDlg& window, CDeviceControl& devices,
                                        SHostLinkEnvironment environment)
{
    auto link = std::make_unique<CHostLink>(window, HostLinkDevicesOf(devices), std::move(environment));
    CHostLink* p = link.get();
    SMainWndHooks& hooks = window.Hooks();
    hooks.PointingTimeout = [p] { p->PointingTimeout(); };
    hooks.CoverTimeout = [p] { p->DestroyCoverWindow(); };
    hooks.RemovePointingHook = [p] { p->RemovePointingHook(); };
    hooks.StartMailslotReader = [p] { p->StartMailslotReader(); };
    hooks.StopMailslotReader = [p] { p->StopMailslotReader(); };
    p->m_plugged = true;
    return link;
}

std::function<bool()> PointingSteersOf(const CHostLink& link)
{
    // The returned function may outlive the link: the token is tested first, and the reference is
    // not read once it has expired.
    return [&link, alive = std::weak_ptr<bool>(link.m_alive)] {
        return !alive.expired() && link.m_hook.installed && link.m_hook.active;
    };
}
