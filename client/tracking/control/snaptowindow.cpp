/*
 * Places the main window inside the lower right corner of a target window's client area.
 * SnapToWindow decides whether to act, and SnapCorner computes the new top left corner.
 */
#include "client/tracking/control/snaptowindow.h"

#include <algorithm>
#include <cstdint>

namespace snaptowindow_detail {

constexpr int kInset = 2;

int Clamped(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}   // namespace snaptowindow_detail

using namespace snaptowindow_detail;

QPoint SnapCorner(const QRect& frame, const std::optional<QRect>& visibleBox, const QRect& client)
{
    // Right and bottom edges exclusive, as a rectangle's size gives them.
    const std::int64_t anchorRight = visibleBox ? std::int64_t(visibleBox->x()) + visibleBox->width() : frame.width();
    const std::int64_t anchorBottom = visibleBox ? std::int64_t(visibleBox->y()) + visibleBox->height() : frame.height();
    const std::int64_t clientRight = std::int64_t(client.x()) + client.width();
    const std::int64_t clientBottom = std::int64_t(client.y()) + client.height();
    return QPoint(Clamped(clientRight - kInset - anchorRight), Clamped(clientBottom - kInset - anchorBottom));
}

void SnapToWindow(ISnapWindow& window, const ISnapTarget* target)
{
    if (!target || !target->Exists() || window.CalibrationRunning() || !window.IsVisible())
        return;
    // Done even when the snap setting is off; only the move depends on it.
    window.ShowOnTop();
    if (window.SnapSetting())
        window.MoveTo(SnapCorner(window.FrameRect(), window.VisibleBox(), target->ClientRect()));
    window.Redraw();
}
