#include "ptzpad/padart.h"

#include <QPainter>

#include "ptzpad/padgeometry.h"

namespace ptzpad {

namespace {

// Colours of the drawn faces: ring, inner ring, centre; the focus adds a light rim.
struct FacePalette {
    QRgb rim;
    QRgb outer;
    QRgb inner;
    QRgb centre;
    QRgb lines;
};

FacePalette PaletteOf(PadFace face)
{
    switch (face) {
    case PadFace::Focused: return {0xFF5A8FD0, 0xFF3A4A60, 0xFF4A5A70, 0xFF2A3440, 0xFF8090A8};
    case PadFace::Unfocused: return {0xFF506070, 0xFF3A4A60, 0xFF4A5A70, 0xFF2A3440, 0xFF8090A8};
    case PadFace::Disabled: return {0xFF909090, 0xFFA8A8A8, 0xFFB8B8B8, 0xFF989898, 0xFFC8C8C8};
    }
    return {};
}

QImage MakeFace(PadFace face)
{
    const FacePalette pal = PaletteOf(face);
    const PadRect box{0, 0, kFaceSize, kFaceSize};
    QImage image(kFaceSize, kFaceSize, QImage::Format_ARGB32);
    for (int y = 0; y < kFaceSize; ++y) {
        for (int x = 0; x < kFaceSize; ++x) {
            const int dx = x - kFaceSize / 2;
            const int dy = kFaceSize / 2 - y;
            const int r2 = dx * dx + dy * dy;
            QRgb c = qRgba(0, 0, 0, 0);
            if (r2 < 3364) {
                const int code = HitTest(box, x, y);
                const int codeRight = HitTest(box, x + 1, y);
                const int codeDown = HitTest(box, x, y + 1);
                if (r2 >= 55 * 55)
                    c = pal.rim;
                else if (code != codeRight || code != codeDown)
                    c = pal.lines;
                else if (r2 >= 1600)
                    c = pal.outer;
                else if (r2 >= 361)
                    c = pal.inner;
                else
                    c = pal.centre;
            }
            image.setPixel(x, y, c);
        }
    }
    return image;
}

// A pressed button: its hit area in the cell's place on the face, lighter.
QImage MakeStrip()
{
    QImage strip(kCellSize * kCellCount, kCellSize, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    const PadRect box{0, 0, kFaceSize, kFaceSize};
    const auto& cells = DefaultCellTable();
    for (int code = 1; code <= kMaxButtonCode; ++code) {
        const PadPoint at = cells[std::size_t(code)];
        const QRgb fill = code >= 13 ? 0xFFE0B040 : (code >= 9 ? 0xFF70C0F0 : 0xFF60A0E0);
        for (int y = 0; y < kCellSize; ++y)
            for (int x = 0; x < kCellSize; ++x)
                if (HitTest(box, at.x + x, at.y + y) == code)
                    strip.setPixel((code - 1) * kCellSize + x, y, fill);
    }
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xE0, 0x40));   // light lamp
    painter.drawEllipse(QPoint(14 * kCellSize + 6, 6), 4, 4);
    painter.setBrush(QColor(0x40, 0xE0, 0x40));   // power lamp
    painter.drawEllipse(QPoint(15 * kCellSize + 6, 6), 4, 4);
    return strip;
}

}  // namespace

const QImage& FaceImage(PadFace face)
{
    static const QImage focused = MakeFace(PadFace::Focused);
    static const QImage unfocused = MakeFace(PadFace::Unfocused);
    static const QImage disabled = MakeFace(PadFace::Disabled);
    switch (face) {
    case PadFace::Focused: return focused;
    case PadFace::Unfocused: return unfocused;
    case PadFace::Disabled: return disabled;
    }
    return focused;
}

const QImage& StripImage()
{
    static const QImage strip = MakeStrip();
    return strip;
}

QImage StripCell(int index)
{
    if (index < 0 || index >= kCellCount)
        return {};
    return StripImage().copy(index * kCellSize, 0, kCellSize, kCellSize);
}

QRegion FaceRegion(int dx, int dy)
{
    const QImage& mask = FaceImage(PadFace::Focused);
    QRegion region;
    for (int y = 0; y < mask.height(); ++y) {
        int x = 0;
        while (x < mask.width()) {
            while (x < mask.width() && qAlpha(mask.pixel(x, y)) == 0)
                ++x;
            const int start = x;
            while (x < mask.width() && qAlpha(mask.pixel(x, y)) != 0)
                ++x;
            if (x > start)
                region += QRect(start + dx, y + dy, x - start, 1);
        }
    }
    return region;
}

}  // namespace ptzpad
