#include "ptzpad/padart.h"

#include <QPainter>
#include <cmath>
#include <numbers>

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
    QRgb glyph;
};

FacePalette PaletteOf(PadFace face)
{
    switch (face) {
    case PadFace::Focused: return {0xFF5A8FD0, 0xFF3A4A60, 0xFF4A5A70, 0xFF2A3440, 0xFF8090A8, 0xFFF0F4FA};
    case PadFace::Unfocused: return {0xFF506070, 0xFF3A4A60, 0xFF4A5A70, 0xFF2A3440, 0xFF8090A8, 0xFFC8D2E0};
    case PadFace::Disabled: return {0xFF909090, 0xFFA8A8A8, 0xFFB8B8B8, 0xFF989898, 0xFFC8C8C8, 0xFF7C7C7C};
    }
    return {};
}

// Where each button's symbol sits on the face (face coordinates), by button code: the
// middle of its ring sector, or of its half of the centre.
QPointF SymbolCentre(int code)
{
    constexpr double kOuter = 47.5;   // between the outer ring's 40 and the rim's 55
    constexpr double kInner = 29.5;   // between 19 and 40
    const QPointF c(kFaceSize / 2.0, kFaceSize / 2.0);
    const auto polar = [&](double radius, double degrees) {
        const double rad = degrees * std::numbers::pi / 180.0;
        return c + QPointF(radius * std::cos(rad), -radius * std::sin(rad));
    };
    // Directions 1..8 run clockwise from up; the angle counts counter-clockwise from right.
    if (code >= 1 && code <= 8)
        return polar(kOuter, 90.0 - 45.0 * (code - 1));
    switch (code) {
    case 9: return polar(kInner, 0);      // focus far
    case 10: return polar(kInner, 180);   // focus near
    case 11: return polar(kInner, 90);    // zoom in
    case 12: return polar(kInner, 270);   // zoom out
    case 13: return c + QPointF(0.5, 9.5);    // light: the lower half
    case 14: return c + QPointF(0.5, -9.5);   // power: the upper half
    default: return c;
    }
}

// The symbol of one button, centred on the origin, in the painter's pen colour.
void PaintSymbol(QPainter& p, int code, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (code >= 1 && code <= 8) {
        // An arrow head pointing away from the centre.
        p.rotate(45.0 * (code - 1));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({QPointF(0, -5.5), QPointF(5, 2.5), QPointF(1.8, 2.5), QPointF(1.8, 5),
                                 QPointF(-1.8, 5), QPointF(-1.8, 2.5), QPointF(-5, 2.5)}));
    } else if (code == 11 || code == 12) {
        // A magnifier with + (zoom in) or - (zoom out).
        p.drawEllipse(QPointF(-1, -1), 4.2, 4.2);
        p.drawLine(QPointF(2.2, 2.2), QPointF(5, 5));
        p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(-3.2, -1), QPointF(1.2, -1));
        if (code == 11)
            p.drawLine(QPointF(-1, -3.2), QPointF(-1, 1.2));
    } else if (code == 9) {
        // Focus far: mountains.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({QPointF(-6, 4), QPointF(-1.5, -3.5), QPointF(1.5, 1), QPointF(3, -1),
                                 QPointF(6, 4)}));
    } else if (code == 10) {
        // Focus near: a flower.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (int petal = 0; petal < 5; ++petal) {
            p.save();
            p.rotate(72.0 * petal);
            p.drawEllipse(QPointF(0, -3.2), 1.7, 2.4);
            p.restore();
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour, 1.2));
        p.drawLine(QPointF(0, 2.5), QPointF(0, 6));
    } else if (code == 13) {
        // Light: a sun.
        p.drawEllipse(QPointF(0, 0), 2.6, 2.6);
        for (int ray = 0; ray < 8; ++ray) {
            p.save();
            p.rotate(45.0 * ray);
            p.drawLine(QPointF(0, -4.3), QPointF(0, -6));
            p.restore();
        }
    } else if (code == 14) {
        // Power: the broken circle with its bar.
        p.drawArc(QRectF(-5, -4.5, 10, 10), 60 * 16, -300 * 16);
        p.drawLine(QPointF(0, -5.5), QPointF(0, 0.5));
    }
    p.restore();
}

// Every button's symbol on a face.
void PaintSymbols(QImage& image, const QColor& colour)
{
    QPainter p(&image);
    for (int code = 1; code <= kMaxButtonCode; ++code) {
        p.save();
        p.translate(SymbolCentre(code));
        PaintSymbol(p, code, colour);
        p.restore();
    }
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
    // Drawn over opaque pixels only, so the mask (the face region) stays the disc.
    PaintSymbols(image, QColor::fromRgba(pal.glyph));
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
    // Each pressed cell shows its symbol dark on the light fill, within the button's area.
    for (int code = 1; code <= kMaxButtonCode; ++code) {
        const PadPoint at = cells[std::size_t(code)];
        painter.save();
        painter.setClipRect(QRect((code - 1) * kCellSize, 0, kCellSize, kCellSize));
        painter.translate(QPointF((code - 1) * kCellSize - at.x, -at.y) + SymbolCentre(code));
        PaintSymbol(painter, code, QColor(0x10, 0x20, 0x38));
        painter.restore();
    }
    // The lamps: the light and power symbols lit, where the face shows them.
    const struct {
        int cell;
        int lampIndex;
        int code;
        QColor lit;
    } lamps[] = {{14, kLightLampIndex, 13, QColor(0xFF, 0xE0, 0x40)}, {15, kPowerLampIndex, 14, QColor(0x50, 0xF0, 0x50)}};
    for (const auto& lamp : lamps) {
        const PadPoint at = cells[std::size_t(lamp.lampIndex)];
        painter.save();
        painter.setClipRect(QRect(lamp.cell * kCellSize, 0, kCellSize, kCellSize));
        painter.translate(QPointF(lamp.cell * kCellSize - at.x, -at.y) + SymbolCentre(lamp.code));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        QColor glow = lamp.lit;
        glow.setAlpha(110);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(0, 0), 7.5, 7.5);
        PaintSymbol(painter, lamp.code, lamp.lit.lighter(115));
        painter.restore();
    }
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
