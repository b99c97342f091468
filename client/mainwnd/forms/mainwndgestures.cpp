/*
 * Turns mouse events on the main window and its child widgets into window moves, the context menu
 * and virtual joystick drags. The event filter picks out the mouse events that belong to the
 * window and passes them to the button and move handlers, whose true result ends the event's
 * delivery. Those handlers do not start or stop the joystick themselves: they post a command, and
 * the change happens once the event loop runs again. m_capture is shared between the gestures,
 * since a window move or a drag sets it and the release of the right button reads it to decide
 * whether a menu follows.
 */
#include "client/mainwnd/forms/mainwndforms.h"

#include <QApplication>
#include <QMouseEvent>

#include "client/controls/vjwnd.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"

namespace {

// The offset must be strictly smaller than this on both axes: a press at (4, -4) from the centre
// starts a drag, one at (5, 0) does not.
constexpr int kJoystickGrabDistance = 5;

bool IsMouseEvent(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

}  // namespace

// ---- mouse gestures -------------------------------------------------------------------

void CMainWndForms::PostCommand(UINT id)
{
    // The queued call runs after the current event handler has returned, so the grab and the
    // overlay do not change in the middle of event delivery. With this object as context, Qt drops
    // the call if the object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (id == ID_VJ_START)
                StartVirtualJoystick();
            else if (id == ID_VJ_STOP)
                StopVirtualJoystick();
        },
        Qt::QueuedConnection);
}

bool CMainWndForms::OnLButtonDown(const QPoint& global, Qt::MouseButtons buttons)
{
    // Tested before the joystick, so left with right held moves the window even at the pad's
    // centre. The flag keeps the later right release from opening the menu.
    if (buttons.testFlag(Qt::RightButton)) {
        m_capture = true;
        startSystemMove();
        return true;
    }
    const SVirtualJoystickSettings& vj = m_window.Settings().virtualJoystick;
    if (vj.use && !m_vjActive) {
        const QPoint offset = global - PadCentreGlobal();
        if (std::abs(offset.x()) < kJoystickGrabDistance && std::abs(offset.y()) < kJoystickGrabDistance) {
            // Deflection is measured from the press point, not the pad's centre, so a slightly
            // off-centre press still starts at zero.
            m_vjStart = global;
            PostCommand(ID_VJ_START);
            return true;
        }
    }
    return false;
}

bool CMainWndForms::OnLButtonUp()
{
    if (!JoystickCaptured())
        return false;
    PostCommand(ID_VJ_STOP);
    return true;
}

bool CMainWndForms::OnMouseMove(const QPoint& global)
{
    // Runs for every move over the window, since it stands before the joystick test.
    CallHook(m_window.Hooks().StartResumeTimer);
    const CClientSettings& s = m_window.Settings();
    if (!s.virtualJoystick.use || !JoystickCaptured())
        return false;
    if (QWidget::mouseGrabber() != &m_window) {
        // Someone else took the pointer: the drag ends as a cancel ends it.
        PostCommand(ID_VJ_STOP);
        return true;
    }
    CallHook(m_window.Hooks().StopProgram);
    m_window.RestartIdleTimer();
    // Each axis is limited on its own, so the knob's range is a square: with a limit of 300, a
    // drag of (20, 900) becomes (20, 300). The limit must not be negative, as std::clamp needs its
    // lower bound first.
    const int max = ClampVjMax(s.virtualJoystick.max);
    const int dx = std::clamp(global.x() - m_vjStart.x(), -max, max);
    const int dy = std::clamp(global.y() - m_vjStart.y(), -max, max);
    const SPadVector v = PadVectorToCode(dx, dy, s.virtualJoystick.min, s.virtualJoystick.max);
    if (m_vj)
        m_vj->SetKnob(dx, dy);
    SMainWndState& state = m_window.State();
    // The override speeds are stored before StartMove so that they are already in the state when
    // the movement begins.
    state.speedOverride = true;
    state.overridePanSpeed = v.panSpeed;
    state.overrideTiltSpeed = v.tiltSpeed;
    m_window.StartMove(v.code);
    return true;
}

bool CMainWndForms::OnRButtonDown()
{
    CallHook(m_window.Hooks().MovementStep);
    m_window.Timers().SetTimer(kTimerMove, kMovePeriodMs);
    // A new right press forgets an earlier window move; a left press while it is held sets the
    // flag again.
    m_capture = false;
    return true;
}

bool CMainWndForms::OnRButtonUp(const QPoint& global)
{
    if (m_capture || !m_window.State().contextMenuOnRightClick)
        return true;
    CallHook(m_window.Hooks().RemovePointingHook);
    m_window.RestartIdleTimer();
    ShowContextMenu(global, false);
    // The popup runs its own event loop, so the idle period is counted afresh from its end.
    m_window.RestartIdleTimer();
    return true;
}

void CMainWndForms::StartVirtualJoystick()
{
    // Two presses may be queued before the loop runs; the second start must not replace the
    // overlay.
    if (m_vjActive)
        return;
    CallHook(m_window.Hooks().StopProgram);
    m_window.RestartIdleTimer();
    CallHook(m_window.Hooks().StartResumeTimer);
    // The overlay reaches 5 pixels beyond full deflection: a limit of 300 gives a half-size of 305
    // and a square of 610.
    const int half = ClampVjMax(m_window.Settings().virtualJoystick.max) + 5;
    const QPoint centre = PadCentreGlobal();
    m_vj = std::make_unique<CVJWnd>();
    // Without an overlay the drag still works, as OnMouseMove checks m_vj before moving the knob.
    if (!m_vj->Create(&m_window, QRect(centre.x() - half, centre.y() - half, 2 * half, 2 * half)))
        m_vj.reset();
    m_window.grabMouse(Qt::CrossCursor);
    m_capture = true;
    m_vjActive = true;
}

void CMainWndForms::StopVirtualJoystick()
{
    if (!m_vjActive)
        return;
    // Cleared before the other steps, so a second queued stop returns at the guard above.
    m_vjActive = false;
    m_capture = false;
    // Only the window's own grab is released; a widget that took the pointer meanwhile keeps it.
    if (QWidget::mouseGrabber() == &m_window)
        m_window.releaseMouse();
    SMainWndState& state = m_window.State();
    state.speedOverride = false;
    // Releasing the pad's button ends the movement.
    m_devices.ReleasePadButton();
    m_window.StopMove(0);
    CallHook(m_window.Hooks().StopProgram);
    m_vj.reset();
    m_window.Timers().KillTimer(kTimerIdle);
    const SAccessSettings& access = m_window.Settings().access;
    if ((state.adminMode || access.control) && state.currentDevice >= 0) {
        CallHook(m_window.Hooks().MovementStep);
        m_window.Timers().SetTimer(kTimerMove, kMovePeriodMs);
    }
    CallHook(m_window.Hooks().StartResumeTimer);
}

bool CMainWndForms::InWindow(QObject* object) const
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && (widget == &m_window || m_window.isAncestorOf(widget));
}

bool CMainWndForms::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == &m_window && JoystickCaptured() &&
        (type == QEvent::FocusOut || type == QEvent::WindowDeactivate || type == QEvent::Hide ||
         type == QEvent::UngrabMouse)) {
        PostCommand(ID_VJ_STOP);
        return false;
    }
    QWidget* pad = m_window.PadHost();
    if (type == QEvent::FocusIn && watched == pad) {
        // The pad host passes the focus on to the pad control inside it.
        for (QWidget* child : pad->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->focusPolicy() != Qt::NoFocus && child->isEnabled()) {
                child->setFocus(Qt::OtherFocusReason);
                break;
            }
        return false;
    }
    if (!IsMouseEvent(type) || !InWindow(watched))
        return false;
    auto& mouse = static_cast<QMouseEvent&>(*event);
    // An event ignored by a child goes on to its parents: handle it once.
    if (event == m_lastMouse && mouse.timestamp() == m_lastMouseTime)
        return false;
    // The address alone is not enough, because a later event can reuse it; the timestamp tells the
    // two apart. The pointer is only compared, not followed.
    m_lastMouse = event;
    m_lastMouseTime = mouse.timestamp();
    const QPoint global = mouse.globalPosition().toPoint();
    // The pad control handles its own left clicks and hands those that push no button to
    // the window, where they arrive again.
    const auto* widget = static_cast<QWidget*>(watched);
    // The pad host itself does not count as inside, so a left press that reaches it can start the
    // joystick.
    const bool insidePad = widget != pad && pad->isAncestorOf(widget);
    switch (type) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so it is handled as a press.
    case QEvent::MouseButtonDblClick:
        if (mouse.button() == Qt::LeftButton)
            return !insidePad && OnLButtonDown(global, mouse.buttons());
        if (mouse.button() == Qt::RightButton)
            return OnRButtonDown();
        return false;
    case QEvent::MouseButtonRelease:
        if (mouse.button() == Qt::LeftButton)
            return OnLButtonUp();
        if (mouse.button() == Qt::RightButton)
            return OnRButtonUp(global);
        return false;
    case QEvent::MouseMove:
        return OnMouseMove(global);
    default:
        return false;
    }
}
