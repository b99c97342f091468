/*
 * Draws the steering areas as a translucent window over a host window and cuts its shape to what
 * shows of that host. Create sets the place, UpdateMask takes the shape from m_windows and
 * `target`, and painting goes through Render, which depends on `zone` and the given size.
 */
#include "client/hostlink/mhcoverwnd.h"

#include <QPainter>

#include "client/hostlink/hittest.h"

CMHCoverWnd::CMHCoverWnd(const IForeignWindows* windows)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus),
      m_windows(windows)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QString());
    setCursor(Qt::ArrowCursor);
}

bool CMHCoverWnd::Create(const QRect& screen, bool layered)
{
    if (!layered)
        return false;
    setGeometry(screen);
    return true;
}

void CMHCoverWnd::UpdateMask()
{
    if (!m_windows || target == 0 || !m_windows->Exists(target))
        return;
    QRegion region = m_windows->VisibleRegion(target);
    // The client rectangle is moved to the origin to compare with the children's. In a 300 by 200
    // host a child of 50 by 50 at (0, 0) is cut out, while one of 300 by 200 there is kept, or
    // nothing of the cover would remain.
    const QRect client(QPoint(0, 0), m_windows->ClientRect(target).size());
    for (const ForeignChild& child : m_windows->Children(target))
        if (child.visible && child.rect != client)
            region -= child.rect;
    // An empty mask would show the whole window: an empty 1-pixel region hides it instead.
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void CMHCoverWnd::Render(QPainter& painter, QSize size) const
{
    // Source mode replaces pixels, so the fill really clears; blended over, a transparent colour
    // would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPen pen(QColor(100, 200, 224, kCoverAlpha));
    pen.setWidth(3);
    pen.setStyle(Qt::SolidLine);
    painter.setPen(pen);
    painter.setBrush(QColor(56, 105, 178, kCoverAlpha));
    const int w = size.width();
    const int h = size.height();
    auto draw = [&](int area) {
        const SAreaShape shape = ControlAreaShape(area, w, h);
        if (area == 0)
            painter.drawEllipse(shape.circleCentre, shape.radius, shape.radius);
        else
            painter.drawPolygon(shape.arrow);
        for (const QLine& line : shape.lines)
            painter.drawLine(line);
    };
    // A zone above 8 draws nothing and leaves the cleared background.
    if (zone < 0) {
        for (int area = 0; area <= 8; ++area)
            draw(area);
    } else if (zone <= 8) {
        draw(zone);
    }
}

void CMHCoverWnd::paintEvent(QPaintEvent*)
{
    if (m_windows && target != 0 && !m_windows->Exists(target))
        return;
    QPainter painter(this);
    Render(painter, size());
}
