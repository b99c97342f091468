/*
 * Paints the toolbar and tray pictures in code, with no image files. ToolbarBitmap draws twelve
 * numbered badges into one opaque strip, and ToolbarImages cuts that strip into cells and clears
 * the mask colour. TrayIcon renders one scalable drawing at four sizes.
 */
#include "client/mainwnd/mainwndart.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

// One image of the strip: a preset badge with its number (the default buttons recall
// presets 0..11).
void DrawToolbarImage(QPainter& painter, int index)
{
    const QRect cell(index * 16, 0, 16, 16);
    painter.setPen(QColor(0, 64, 128));
    painter.setBrush(QColor(32, 112, 200));
    // The outline covers pixels 1 to 14 of the cell, leaving a one-pixel border in the mask
    // colour. Antialiasing stays off, so the outline has no blended shades that the mask test
    // would miss.
    painter.drawRoundedRect(cell.adjusted(1, 1, -2, -2), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(index >= 10 ? 8 : 10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(cell.adjusted(0, 0, -1, -1), Qt::AlignCenter, QString::number(index));
}

QImage DrawTrayImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Coordinates below assume a 32-unit square; side 48 gives s = 1.5, which also scales pen
    // widths.
    const double s = side / 32.0;
    painter.scale(s, s);
    painter.setPen(QPen(QColor(20, 60, 20), 1.5));
    painter.setBrush(QColor(191, 255, 191));
    painter.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    painter.setBrush(QColor(32, 160, 32));
    painter.setPen(Qt::NoPen);
    for (int quarter = 0; quarter < 4; ++quarter) {
        painter.save();
        painter.translate(16, 16);
        // Turns about the centre: quarter 1 takes the arrow's tip from (16, 3) to (29, 16).
        painter.rotate(90.0 * quarter);
        QPainterPath arrow;
        arrow.moveTo(0, -13);
        arrow.lineTo(5, -7);
        arrow.lineTo(-5, -7);
        arrow.closeSubpath();
        painter.drawPath(arrow);
        painter.restore();
    }
    painter.setBrush(QColor(0, 64, 160));
    painter.drawEllipse(QRectF(11, 11, 10, 10));
    return image;
}

}  // namespace

QImage ToolbarBitmap()
{
    QImage strip(16 * 12, 16, QImage::Format_RGB32);
    strip.fill(QColor::fromRgb(kToolbarMaskColor));
    QPainter painter(&strip);
    for (int i = 0; i < 12; ++i)
        DrawToolbarImage(painter, i);
    return strip;
}

std::vector<QImage> ToolbarImages()
{
    const QImage strip = ToolbarBitmap();
    std::vector<QImage> images;
    for (int i = 0; i < 12; ++i) {
        // The strip has no alpha channel, so each cell needs ARGB32 before pixels can turn
        // transparent. An opaque mask pixel reads 0xFFC0C0C0, hence the comparison without the top
        // byte.
        QImage image = strip.copy(i * 16, 0, 16, 16).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFFu) == kToolbarMaskColor)
                    image.setPixel(x, y, 0);
        images.push_back(image);
    }
    return images;
}

QIcon TrayIcon()
{
    QIcon icon;
    for (int side : {16, 22, 32, 48})
        icon.addPixmap(QPixmap::fromImage(DrawTrayImage(side)));
    return icon;
}
