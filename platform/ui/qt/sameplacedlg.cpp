/*
 * Places a dialog on its first show and stores its place when the program hides it. The first show
 * tries the stored place and otherwise centres on the owner; a later move that takes the dialog
 * off its nearest work area is answered by centring it there. The geometry functions work on plain
 * rectangles and take the work areas as arguments. Restoring uses outer frame rectangles, which
 * FrameFor builds from a corner and a client size.
 */
#include "platform/ui/qt/sameplacedlg.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QMoveEvent>
#include <QScreen>
#include <algorithm>
#include <cstdint>

#include "platform/ui/dialogplace.h"
#include "platform/ui/qt/prompt.h"

CSamePlaceDlg::CSamePlaceDlg(HMODULE module, UINT dialogId, std::u16string keyPath, bool resizable,
                             QWidget* parent)
    : CResDialog(module, dialogId, parent), m_keyPath(std::move(keyPath)), m_resizable(resizable)
{
}

CSamePlaceDlg::CSamePlaceDlg(std::u16string keyPath, bool resizable, QWidget* parent)
    : CSamePlaceDlg(nullptr, 0, std::move(keyPath), resizable, parent)
{
}

bool CSamePlaceDlg::LoadPlace()
{
    if (CurrentKeyboardModifiers() & Qt::ControlModifier)
        return false;
    const auto place = LoadDialogPlace(m_keyPath, m_resizable);
    if (!place)
        return false;
    // Width and height are read only for a resizable dialog, the same flag LoadDialogPlace was
    // given; another keeps its present size.
    const QSize size = m_resizable ? QSize(*place->width, *place->height) : this->size();
    const QRect stored = FrameFor(QPoint(place->x, place->y), size);
    const std::vector<QRect> areas = ScreenWorkAreas();
    const int nearest = NearestWorkArea(stored, areas);
    if (nearest < 0)
        return false;
    const QRect& area = areas[static_cast<std::size_t>(nearest)];
    // With an area of 1920 by 1040 at 0,0, a 400 by 300 frame stored at 1800,100 meets it and is
    // clamped to 1520,100. Stored at 3000,100 it meets nothing and is centred at 760,370.
    const bool meets = std::any_of(areas.begin(), areas.end(), [&](const QRect& a) { return a.intersects(stored); });
    if (m_resizable)
        resize(size);
    MoveFrameTo(meets ? ClampIntoWorkArea(stored, area) : CentreOnWorkArea(stored, area));
    return true;
}

bool CSamePlaceDlg::SavePlace()
{
    if (isMaximized() || isFullScreen()) {
        const QRect normal = normalGeometry();
        // Without a valid normal geometry the current frame is stored instead.
        if (normal.isValid())
            return SaveDialogPlace(m_keyPath, normal.x(), normal.y(), normal.width(), normal.height());
    }
    const QRect frame = frameGeometry();
    // The corner is the frame's but the size is the client area's, the pairing that FrameFor and
    // resize() expect on loading.
    return SaveDialogPlace(m_keyPath, frame.x(), frame.y(), width(), height());
}

QRect CSamePlaceDlg::FrameFor(const QPoint& topLeft, const QSize& size) const
{
    // Window managers add the frame once the dialog was shown; before that both agree.
    const QSize margins = frameGeometry().size() - this->size();
    return QRect(topLeft, size + margins);
}

void CSamePlaceDlg::MoveFrameTo(const QRect& frame)
{
    if (frame.topLeft() != frameGeometry().topLeft())
        move(frame.topLeft());
}

void CSamePlaceDlg::CenterOnOwner()
{
    const std::vector<QRect> areas = ScreenWorkAreas();
    if (areas.empty())
        return;
    const QRect own = FrameFor(QPoint(0, 0), size());
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // A hidden owner counts as no owner.
    if (owner == nullptr || !owner->isVisible()) {
        MoveFrameTo(CentreOnWorkArea(own, areas.front()));
        return;
    }
    const QRect ownerFrame = owner->frameGeometry();
    QRect centred = own;
    centred.moveCenter(ownerFrame.center());
    const int home = NearestWorkArea(ownerFrame, areas);
    // The max keeps a result of -1 from turning into a huge index.
    MoveFrameTo(ClampIntoWorkArea(centred, areas[static_cast<std::size_t>(std::max(home, 0))]));
}

void CSamePlaceDlg::showEvent(QShowEvent* event)
{
    // Placement comes before the base class runs OnInitDialog, so a size changed there is not
    // taken into account. Later shows leave the dialog where it is.
    if (!m_placed) {
        m_placed = true;
        if (!LoadPlace())
            CenterOnOwner();
    }
    CResDialog::showEvent(event);
}

void CSamePlaceDlg::hideEvent(QHideEvent* event)
{
    // Spontaneous hides come from the window system, such as minimising, and do not store a place.
    if (!event->spontaneous() && m_placed)
        (void)SavePlace();
    CResDialog::hideEvent(event);
}

void CSamePlaceDlg::moveEvent(QMoveEvent* event)
{
    CResDialog::moveEvent(event);
    // Windows, for one, parks minimised windows at far negative coordinates, which would otherwise
    // look like a lost dialog.
    if (!isVisible() || isMinimized())
        return;
    const QRect frame = frameGeometry();
    const std::vector<QRect> areas = ScreenWorkAreas();
    const int nearest = NearestWorkArea(frame, areas);
    // Centring raises another move event, but the centred frame overlaps the area, so the second
    // pass stops here.
    if (nearest >= 0 && WhollyOutsideWorkArea(frame, areas[static_cast<std::size_t>(nearest)]))
        MoveFrameTo(CentreOnWorkArea(frame, areas[static_cast<std::size_t>(nearest)]));
}

std::vector<QRect> ScreenWorkAreas()
{
    std::vector<QRect> areas;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.push_back(primary->availableGeometry());
    // The primary screen keeps index 0, which the fallback in CenterOnOwner uses and which wins
    // ties in NearestWorkArea.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            areas.push_back(screen->availableGeometry());
    return areas;
}

int NearestWorkArea(const QRect& frame, const std::vector<QRect>& areas)
{
    int best = -1;
    std::int64_t bestOverlap = 0;
    std::int64_t bestDistance = INT64_MAX;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const QRect& a = areas[i];
        const QRect common = a.intersected(frame);
        const std::int64_t overlap = common.isEmpty() ? 0 : std::int64_t(common.width()) * common.height();
        // The gap along one axis, 0 where the spans overlap: a frame starting at 2000 beside an
        // area whose last pixel is 1919 gives 81.
        const std::int64_t dx = std::max<std::int64_t>({0, std::int64_t(a.left()) - frame.right(),
                                                        std::int64_t(frame.left()) - a.right()});
        const std::int64_t dy = std::max<std::int64_t>({0, std::int64_t(a.top()) - frame.bottom(),
                                                        std::int64_t(frame.top()) - a.bottom()});
        const std::int64_t distance = dx * dx + dy * dy;
        // Distance counts only until some area overlaps; from then on only a larger overlap wins.
        // The strict comparisons keep the earlier area on a tie.
        if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && distance < bestDistance)) {
            best = static_cast<int>(i);
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return best;
}

QRect ClampIntoWorkArea(const QRect& frame, const QRect& area)
{
    // For a frame wider than the area the limit would fall left of the area, and std::clamp needs
    // ordered bounds. A width of 2000 on 1920 gives -80, raised to 0.
    const int right = std::max(area.left(), area.left() + area.width() - frame.width());
    const int bottom = std::max(area.top(), area.top() + area.height() - frame.height());
    QRect moved = frame;
    moved.moveTopLeft(QPoint(std::clamp(frame.left(), area.left(), right), std::clamp(frame.top(), area.top(), bottom)));
    return moved;
}

QRect CentreOnWorkArea(const QRect& frame, const QRect& area)
{
    QRect moved = frame;
    // An oversized frame sticks out equally on both sides: a width of 2000 on 1920 starts at -40.
    moved.moveTopLeft(QPoint(area.left() + (area.width() - frame.width()) / 2,
                             area.top() + (area.height() - frame.height()) / 2));
    return moved;
}

bool WhollyOutsideWorkArea(const QRect& frame, const QRect& area)
{
    // Edges as exclusive ends: a frame that ends where the area starts touches it.
    const int frameRight = frame.left() + frame.width();
    const int frameBottom = frame.top() + frame.height();
    const int areaRight = area.left() + area.width();
    const int areaBottom = area.top() + area.height();
    // Strict comparisons let touching edges count as on the area: with an area ending at 1920, a
    // frame starting at 1920 is still on it and one starting at 1921 is outside.
    return frameRight < area.left() || frame.left() > areaRight || frame.top() > areaBottom ||
           frameBottom < area.top();
}
