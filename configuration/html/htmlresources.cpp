// The browser dialog's resources: template 219 and the skin bitmaps, drawn here (a soft
// background tile, an 80 x 20 button strip of four 20 x 20 frames, a 3 x 20 edge piece).
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "configuration/html/htmlrenderer.h"

namespace Html {

namespace HtmlResourcesDetail {

// Encodes in memory: the buffer writes into bytes, and the returned vector holds its own copy, so
// nothing refers to the locals afterwards.
std::vector<BYTE> Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

QImage Background()
{
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Checkerboard of 8 x 8 cells: x=8, y=0 gives 1, so shade 4 and colour (218, 224,
            // 232); x=8, y=8 gives 2, so shade 0. The pattern repeats after 16 pixels and 64 is a
            // multiple of that, so tiles join without a seam.
            const int shade = ((x / 8 + y / 8) % 2) ? 4 : 0;
            image.setPixel(x, y, qRgb(222 - shade, 228 - shade, 236 - shade));
        }
    return image;
}

QImage ButtonStrip()
{
    QImage image(80, 20, QImage::Format_RGB32);
    const QRgb faces[4] = {qRgb(70, 110, 160), qRgb(90, 135, 190), qRgb(50, 85, 130), qRgb(150, 155, 160)};
    QPainter painter(&image);
    for (int frame = 0; frame < 4; ++frame) {
        // Frame 2 covers x 40 to 59. QRect's right and bottom edges are the last pixels inside, so
        // the light top line and dark bottom line stay within their own frame.
        const QRect r(frame * 20, 0, 20, 20);
        painter.fillRect(r, QColor(faces[frame]));
        painter.setPen(QColor(faces[frame]).lighter(140));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.setPen(QColor(faces[frame]).darker(150));
        painter.drawLine(r.bottomLeft(), r.bottomRight());
    }
    return image;
}

QImage ButtonEdge()
{
    QImage image(3, 20, QImage::Format_RGB32);
    image.fill(qRgb(40, 60, 90));
    return image;
}

}   // namespace HtmlResourcesDetail

// Draws and encodes the bitmaps anew on each call; the ids must match the constants in the header.
std::vector<ResourceItem> HtmlResourceItems()
{
    namespace hrd = HtmlResourcesDetail;
    DialogResource dialog;
    dialog.caption = u"Dialog";
    dialog.width = 393;
    dialog.height = 264;
    return {
        MakeDialogItem(kExplorerDialogId, kLangEnglish, dialog),
        MakeBitmapItem(kSkinBackground, kLangEnglish, hrd::Png(hrd::Background())),
        MakeBitmapItem(kSkinButtonStrip, kLangEnglish, hrd::Png(hrd::ButtonStrip())),
        MakeBitmapItem(kSkinButtonEdge, kLangEnglish, hrd::Png(hrd::ButtonEdge())),
    };
}

}   // namespace Html
