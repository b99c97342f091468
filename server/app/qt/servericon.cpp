/*
 * Paints both icons at run time from one drawing whose measures are fractions of the side, so they
 * differ only in badge colour. A QPixmap needs the QApplication to exist first.
 */
#include "server/app/qt/servericon.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap DrawDome(int size, QColor badge)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(badge);
    p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    // The dome's mount and its glass.
    p.setBrush(QColor(240, 240, 240));
    p.drawRect(QRectF(s * 0.22, s * 0.26, s * 0.56, s * 0.12));
    // Angles count in sixteenths of a degree, anticlockwise: from 180 degrees over 180 more gives
    // the lower half.
    p.drawChord(QRectF(s * 0.25, s * 0.18, s * 0.5, s * 0.56), 180 * 16, 180 * 16);
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(QRectF(s * 0.42, s * 0.48, s * 0.16, s * 0.16));
    return pixmap;
}

QIcon MakeIcon(QColor badge)
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64})
        icon.addPixmap(DrawDome(size, badge));
    return icon;
}

}   // namespace

QIcon ServerProgramIcon()
{
    return MakeIcon(QColor(31, 97, 141));
}

QIcon ServerTrayIcon()
{
    return MakeIcon(QColor(39, 120, 68));
}
