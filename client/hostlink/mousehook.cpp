/*
 * Turns pointer events into cover, pad and move calls while a press is followed; otherwise it
 * starts or stops the hide timer by where the pointer is, or removes the hook once the target is
 * gone.
 */
#include "client/hostlink/mousehook.h"

#include "client/hostlink/hittest.h"

void MouseHookProc(SPointingHookState& state, const PointerEvent& event, IPointingHookHost& host)
{
    if (!state.installed)
        return;
    if (event.kind == PointerEvent::ButtonUp) {
        if (!state.active)
            return;
        state.active = false;
        // With -1 here the next followed press shows the cover again even in the same area.
        state.lastArea = -1;
        host.ClearProportional();
        host.ShowPadButton(0);
        host.SetMove(0);
        return;
    }
    if (state.active) {
        const QRect client = host.Windows().ClientRect(state.target);
        const SHitTest hit = HitTestControlArea(event.screen.x() - client.x(), event.screen.y() - client.y(),
                                                client.width(), client.height());
        // Stored before SetMove, which works at the hook speeds; they can change within one area,
        // so the move is set on each event.
        state.panSpeed = hit.panSpeed;
        state.tiltSpeed = hit.tiltSpeed;
        if (hit.area != state.lastArea)
            host.ShowCover(state.target, hit.area);
        state.lastArea = hit.area;
        host.ShowPadButton(hit.area);
        host.SetMove(hit.area);
        return;
    }
    if (!host.Windows().Exists(state.target)) {
        host.RemoveHookAndShowOpaque();
        return;
    }
    if (!host.HideWanted())
        return;
    if (host.Windows().ClientRect(state.target).contains(event.screen) || host.IsOwnWindowAt(event.screen))
        host.StopPointingTimer();
    else
        host.StartPointingTimer();
}
