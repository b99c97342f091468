#pragma once
// SnapToWindow: after pointing, the main window is shown on top and placed at the lower
// right of the host camera window: its lower right corner lies 2 pixels inside the lower
// right corner of the camera window's client area. In the pad-only form the lower right
// corner of the window's visible region counts instead of the window rectangle's.
//
// The camera window belongs to another program; it is reached through ISnapTarget (the
// platform's foreign-window interface, or a test's fake).
//
// Threads: the GUI thread.

#include <QPoint>
#include <QRect>
#include <optional>

class ISnapTarget {
public:
    virtual ~ISnapTarget() = default;
    virtual bool Exists() const = 0;
    // The client area in screen coordinates.
    virtual QRect ClientRect() const = 0;
};

// What snapping does to the main window.
class ISnapWindow {
public:
    virtual ~ISnapWindow() = default;
    virtual bool CalibrationRunning() const = 0;
    virtual bool IsVisible() const = 0;
    // The window rectangle on the screen.
    virtual QRect FrameRect() const = 0;
    // In the pad-only form, the bounding box of the visible region in window coordinates.
    virtual std::optional<QRect> VisibleBox() const = 0;
    // The host link's snapToWindow setting.
    virtual bool SnapSetting() const = 0;
    // On top without activation, with the host link's alpha.
    virtual void ShowOnTop() = 0;
    // Moves the window without activation, z-order or size change.
    virtual void MoveTo(const QPoint& topLeft) = 0;
    virtual void Redraw() = 0;
};

// The window's new top-left corner.
QPoint SnapCorner(const QRect& frame, const std::optional<QRect>& visibleBox, const QRect& client);

void SnapToWindow(ISnapWindow& window, const ISnapTarget* target);
