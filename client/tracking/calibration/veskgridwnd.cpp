/*
 * Paints the calibration plot afresh at each repaint from the stored points, mirror flag and
 * position. SetPoints and SetPosition store their values and request an update; paintEvent then
 * has Render draw the whole picture and copies it to the window.
 */
#include "client/tracking/calibration/veskgridwnd.h"

#include <QImage>
#include <QPainter>

#include "client/tracking/calibration/calibrationgrid.h"

CVeskGridWnd::CVeskGridWnd(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Grid"));
    setCursor(Qt::ArrowCursor);
    // Qt leaves the background unerased, which works because Render's image covers the whole
    // window.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CVeskGridWnd::SetPoints(const std::vector<SFPoint>& panTilt)
{
    m_points = panTilt;
    m_count = kCalibrationPoints;
    update();
}

void CVeskGridWnd::SetPosition(float pan, float tilt)
{
    m_current = SFPoint{pan, tilt};
    update();
}

QImage CVeskGridWnd::Render(QSize size) const
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const SGridPlot plot = PlotCalibrationGrid(m_points, m_count, m_mirrored, m_current, size.width(), size.height());
    QPainter painter(&image);
    const QColor blue(0, 0, 255);
    for (const SPlotSegment& s : plot.segments) {
        painter.setPen(QPen(blue, s.width));
        painter.drawLine(s.from.x, s.from.y, s.to.x, s.to.y);
    }
    // Without a pen the ellipse has no outline to widen it: a dot at x 10 covers 8 to 13.
    painter.setPen(Qt::NoPen);
    // The box (x - 2, y - 2, x + 4, y + 4) of the dots.
    auto dot = [&painter](const SPlotPixel& p, const QColor& colour) {
        painter.setBrush(colour);
        painter.drawEllipse(QRect(p.x - 2, p.y - 2, 6, 6));
    };
    for (const SPlotPixel& p : plot.dots)
        dot(p, blue);
    // Empty until the first SetPosition; drawn last, so red lies over a blue dot at the same
    // place.
    if (plot.current)
        dot(*plot.current, QColor(255, 0, 0));
    return image;
}

void CVeskGridWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Render(size()));
}
