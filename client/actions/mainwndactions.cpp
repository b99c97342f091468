/*
 * Connects the main window's input, timers and position answers to the action dispatcher, and
 * carries the dispatcher's requests back to the window and the device part. The constructor fills
 * the window's hooks, puts itself in front of the position sink and filters the application's
 * events; the destructor undoes all three. Key events pass through m_keys, and m_pressed remembers
 * how each press was handled so that its repeats and release match it. Hot keys take a separate
 * path, from the service to ExecuteAction.
 */
#include "client/actions/mainwndactions.h"

#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/tracemark.h"

ActionKey ActionKeyOf(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_F11:
        return ActionKey::F11;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ActionKey::Enter;
    case Qt::Key_Escape:
        return ActionKey::Escape;
    case Qt::Key_Clear:
        return ActionKey::Clear;
    case Qt::Key_BracketRight:
        return ActionKey::IrisOpen;
    case Qt::Key_BracketLeft:
        return ActionKey::IrisClose;
    default:
        break;
    }
    // Layouts that put the brackets on other keys still give their characters.
    if (event.text() == QStringLiteral("]"))
        return ActionKey::IrisOpen;
    if (event.text() == QStringLiteral("["))
        return ActionKey::IrisClose;
    return ActionKey::Other;
}

namespace {
constexpr UINT_PTR kKeyReleaseTimer = 1;
}   // namespace

// m_keys works on m_keyTimers, so the timer set has to be declared, and thus built, first. Its
// callback names m_keys before that exists, which holds because it runs only when a timer fires.
CMainWndActions::CMainWndActions(CTolvaneCliDlg& window, CMainWndDevices& devices, IClock& clock,
                                 CHeldKeys::StateProbe keyProbe)
    : m_window(window),
      m_devices(devices),
      m_keyTimers(clock, [this](UINT_PTR) { m_keys.OnTimer(); }, this),
      m_keys(m_keyTimers, kKeyReleaseTimer, [this](int key) { OnKeyRelease(key); }, std::move(keyProbe))
{
    SMainWndHooks& hooks = window.Hooks();
    hooks.KeyHeldStep = [this] { m_dispatcher.KeyHeldStep(); };
    hooks.WheelTimer = [this] { m_dispatcher.OnWheelTimer(); };
    hooks.StartResumeTimer = [this] { m_dispatcher.RestartResumeTimer(); };
    hooks.DropOwnPositionReceiver = [this] { m_dispatcher.DropPositionRequest(); };
    hooks.RegisterHotKeys = [this] { RegisterHotKeys(); };
    hooks.UnregisterHotKeys = [this] { UnregisterHotKeys(); };
    // The position answer reaches the pending request first; other receivers after.
    m_previousSink = devices.positionSink;
    // The dispatcher sees only the three coordinates; tag and status matter to the earlier sink
    // alone, which gets the answer when no request is pending.
    devices.positionSink = [this](const std::string& tag, float pan, float tilt, float zoom, int status) {
        if (m_dispatcher.OnPositionAnswer(pan, tilt, zoom))
            return;
        if (m_previousSink)
            m_previousSink(tag, pan, tilt, zoom, status);
    };
    qApp->installEventFilter(this);
}

CMainWndActions::~CMainWndActions()
{
    qApp->removeEventFilter(this);
    SMainWndHooks& hooks = m_window.Hooks();
    // The hooks capture this, so they are emptied before the object goes; the window would
    // otherwise call into a destroyed object.
    hooks.KeyHeldStep = nullptr;
    hooks.WheelTimer = nullptr;
    hooks.StartResumeTimer = nullptr;
    hooks.DropOwnPositionReceiver = nullptr;
    hooks.RegisterHotKeys = nullptr;
    hooks.UnregisterHotKeys = nullptr;
    UnregisterHotKeys();
    m_devices.positionSink = m_previousSink;
}

void CMainWndActions::RegisterHotKeys()
{
    // Runs while m_registered still holds the old list's length: the new list may be shorter, and
    // ids past its end would otherwise stay registered.
    UnregisterHotKeys();
    // Made at the first call, not in the constructor, so that hotKeyFactory can still be set after
    // construction.
    if (!m_hotKeys) {
        HotKeyService::Handler handler = [this](int id) { OnHotKey(id); };
        m_hotKeys = hotKeyFactory ? hotKeyFactory(std::move(handler)) : CreateHotKeyService(&m_window, std::move(handler));
        if (!m_hotKeys)
            m_hotKeys = CreateNullHotKeys();
    }
    const std::vector<SKeyBinding>& keys = m_window.Settings().hotKeys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const int id = static_cast<int>(i);
        if (!m_hotKeys->Register(id, keys[i].key, keys[i].mod))
            ShowMessage(FillFormat(ActionString(IDS_HOTKEY_FAILED), {HotKeyName(keys[i].key, keys[i].mod)}));
    }
    // Counts refused keys too, so ids stay equal to list positions. With 5 bindings of which one
    // is refused, UnregisterHotKeys still goes through ids 0 to 4.
    m_registered = static_cast<int>(keys.size());
}

void CMainWndActions::UnregisterHotKeys()
{
    if (m_hotKeys)
        for (int id = 0; id < m_registered; ++id)
            m_hotKeys->Unregister(id);
    m_registered = 0;
}

void CMainWndActions::OnHotKey(int id)
{
    const std::vector<SKeyBinding>& keys = m_window.Settings().hotKeys;
    // The settings can change after registration, so the id must fit both the registered count and
    // the present list. It is only a position: after an edit of the list, RegisterHotKeys has to
    // run again to bring ids and bindings in line.
    if (id >= 0 && id < m_registered && static_cast<std::size_t>(id) < keys.size()) {
        const SAction action = keys[static_cast<std::size_t>(id)].action;
        m_dispatcher.ExecuteAction(action, true);
    }
}

SMainWndState& CMainWndActions::State() { return m_window.State(); }
CClientSettings& CMainWndActions::Settings() { return m_window.Settings(); }
CDeviceControl& CMainWndActions::Devices() { return m_devices.Control(); }
CTimerSet& CMainWndActions::Timers() { return m_window.Timers(); }
void CMainWndActions::StopProgram() { CallHook(m_window.Hooks().StopProgram); }

void CMainWndActions::RunProgram(const SProgram& program)
{
    if (runProgram)
        runProgram(program);
    else if (m_window.Hooks().RunProgram)
        m_window.Hooks().RunProgram(program.name);
}

void CMainWndActions::RestartIdleTimer() { m_window.RestartIdleTimer(); }
void CMainWndActions::EnableTracking() { CallHook(m_window.Hooks().ResumeTracking); }
void CMainWndActions::DisableTracking() { CallHook(m_window.Hooks().DisableTracking); }
void CMainWndActions::StartMove(int code) { m_window.StartMove(code); }
void CMainWndActions::StopMove(int code) { m_window.StopMove(code); }
void CMainWndActions::ClearCameraMenuLook() { m_devices.SetCameraMenuLook(false); }
void CMainWndActions::ShowMessage(const std::string& text) { m_devices.ShowMessage(text); }

void CMainWndActions::Trace(const std::string& text)
{
    TraceMark(text.c_str(), "CMainWndActions::Trace", __FILE__, __LINE__);
}

bool CMainWndActions::InWindow(QObject* object) const
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && (widget == &m_window || m_window.isAncestorOf(widget));
}

// Qt passes an unaccepted key event from the focus widget up its parents, and the filter sees each
// step. With the focus in an edit inside a panel, the edit counts and the panel does not. A widget
// that is no ancestor of the focus was sent the event directly, so it counts too.
bool CMainWndActions::FirstDelivery(QObject* watched) const
{
    const QWidget* focus = QApplication::focusWidget();
    const auto* widget = qobject_cast<const QWidget*>(watched);
    // Delivered to the focus widget first, then up its parents.
    return !focus || widget == focus || !widget->isAncestorOf(focus);
}

bool CMainWndActions::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove || type == QEvent::Wheel ||
                       type == QEvent::NonClientAreaMouseButtonPress ||
                       type == QEvent::NonClientAreaMouseButtonRelease ||
                       type == QEvent::NonClientAreaMouseButtonDblClick;
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    if (type == QEvent::WindowDeactivate && watched == &m_window) {
        // The held keys' releases will go to another window: each is released here, its
        // stop sent, as the pad does when it loses the focus.
        m_keys.Clear();
        // The keys are copied out first because OnKeyRelease erases from m_pressed, which would
        // break a loop over the map itself.
        std::vector<int> held;
        for (const auto& [heldKey, pressed] : m_pressed)
            held.push_back(heldKey);
        for (const int heldKey : held)
            (void)OnKeyRelease(heldKey);
        m_pressed.clear();
        return false;
    }
    if ((!mouse && !key) || !InWindow(watched))
        return false;

    CallHook(m_window.Hooks().ClearPadIdle);
    m_window.Timers().SetTimer(kTimerPadIdle, kPadIdlePeriodMs);
    // A click on the frame ends the pointing mode; the click itself passes on.
    if (type == QEvent::NonClientAreaMouseButtonPress && m_window.isEnabled())
        CallHook(m_window.Hooks().RemovePointingHook);

    if (type == QEvent::Wheel) {
        auto& wheel = static_cast<QWheelEvent&>(*event);
        QWidget* pad = m_window.PadHost();
        const auto* widget = static_cast<QWidget*>(watched);
        // An unaccepted wheel event also climbs through the parents, so one notch can arrive
        // several times within the pad. Pointer and timestamp are compared together, as a later
        // event may reuse an earlier one's address; the stored pointer is never dereferenced.
        const bool sameEvent = event == m_lastWheel && wheel.timestamp() == m_lastWheelTime;
        if (pad && (widget == pad || pad->isAncestorOf(widget)) && !sameEvent && wheel.angleDelta().y() != 0) {
            m_lastWheel = event;
            m_lastWheelTime = wheel.timestamp();
            m_dispatcher.OnWheelMove(wheel.angleDelta().y() < 0);
        }
        return false;
    }
    if (!key || !FirstDelivery(watched))
        return false;
    auto& keyEvent = static_cast<QKeyEvent&>(*event);
    // When m_keys.Release returns false the event passes on and m_pressed keeps its entry; a
    // deferred release comes later through the callback given to m_keys.
    if (type == QEvent::KeyRelease)
        return m_keys.Release(keyEvent) && OnKeyRelease(keyEvent.key());
    // A repeat does not reach the dispatcher; it is consumed when the press was, else it
    // passes on (the pad keeps its own count).
    if (!m_keys.Press(keyEvent)) {
        const auto pressed = m_pressed.find(keyEvent.key());
        return pressed != m_pressed.end() && pressed->second.consumed;
    }
    const ActionKey as = ActionKeyOf(keyEvent);
    const bool consumed = OnKeyPress(keyEvent);
    // Stored even when the press was not consumed, so that its repeats pass on as well and its
    // release still reaches the dispatcher.
    m_pressed[keyEvent.key()] = PressedKey{as, consumed};
    return consumed;
}

// The entry is erased before the dispatcher is called, so a second release of the same key finds
// nothing and returns false. The stored key value is used because ActionKeyOf can depend on the
// event's text, which may differ at release.
bool CMainWndActions::OnKeyRelease(int key)
{
    const auto pressed = m_pressed.find(key);
    if (pressed == m_pressed.end())
        return false;
    const ActionKey as = pressed->second.as;
    m_pressed.erase(pressed);
    return m_dispatcher.OnKeyUp(as);
}

bool CMainWndActions::OnKeyPress(QKeyEvent& event)
{
    if (m_dispatcher.OnKeyDown(ActionKeyOf(event)))
        return true;
    const QString text = event.text();
    // Only a single UTF-16 unit is offered as a character; keys without text, such as Shift, go by
    // unhandled.
    if (text.size() == 1)
        return m_dispatcher.OnChar(text.at(0).unicode());
    return false;
}
