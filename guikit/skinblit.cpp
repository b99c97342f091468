/*
 * Works on 32-bit QImage pixels to make keyed copies, derive a window region from a bitmap and
 * provide off-screen drawing surfaces. The keyed copy reads the image behind a source painter,
 * builds a stretched picture with alpha 0 where the key colour was, and lets the destination
 * painter lay it over what is there. Both surfaces pair an image with a painter on it, so the
 * painter has to end before the image goes.
 */
#include "guikit/skinblit.h"

#include <QPaintDevice>
#include <algorithm>

namespace guikit_blit {

// Shared limit for a stretched copy and for both surfaces: 67,108,864 pixels, so 8192 by 8192
// still passes. The products are computed as LONGLONG so that large sides cannot wrap past the
// test.
constexpr LONGLONG kMaxBlitPixels = 64LL * 1024 * 1024;

// QRgb keeps red in the high colour byte and COLORREF in the low one, so a pixel is rearranged
// before it is compared with a key.
COLORREF ColorOf(QRgb p) { return RGB(BYTE(qRed(p)), BYTE(qGreen(p)), BYTE(qBlue(p))); }

}  // namespace guikit_blit

BOOL MaskTransparentBlt(HDC destination, LONG x, LONG y, LONG width, LONG height, HDC source,
                        LONG sourceX, LONG sourceY, LONG sourceWidth, LONG sourceHeight,
                        COLORREF transparent)
{
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || destination == nullptr)
        return FALSE;
    const QImage* src = PainterImage(source);
    // A source rectangle reaching past the image is refused, not clipped, which keeps the row and
    // column indices below in range.
    if (src == nullptr || sourceX < 0 || sourceY < 0 || LONGLONG(sourceX) + sourceWidth > src->width() ||
        LONGLONG(sourceY) + sourceHeight > src->height())
        return FALSE;
    if (LONGLONG(width) * height > guikit_blit::kMaxBlitPixels)
        return FALSE;
    // Stretching the mask and the image alike and keying afterwards picks the same source
    // pixel for both, so keying the stretched pixels gives the same picture.
    const QImage area = src->copy(int(sourceX), int(sourceY), int(sourceWidth), int(sourceHeight))
                            .convertToFormat(QImage::Format_RGB32);
    QImage out(int(width), int(height), QImage::Format_ARGB32);
    for (LONG j = 0; j < height; ++j) {
        // Integer scaling chooses the row: stretching 2 rows to 5 reads rows 0, 0, 0, 1, 1.
        // Columns work the same way.
        const auto* in = reinterpret_cast<const QRgb*>(
            area.constScanLine(int((LONGLONG(j) * sourceHeight) / height)));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(int(j)));
        for (LONG i = 0; i < width; ++i) {
            const QRgb p = in[(LONGLONG(i) * sourceWidth) / width];
            line[i] = guikit_blit::ColorOf(p) == (transparent & 0xFFFFFF) ? qRgba(0, 0, 0, 0)
                                                                          : (p | 0xFF000000u);
        }
    }
    const auto mode = destination->compositionMode();
    // SourceOver lets the alpha 0 pixels leave the destination alone; the caller's own mode is put
    // back afterwards.
    destination->setCompositionMode(QPainter::CompositionMode_SourceOver);
    destination->drawImage(QPoint(int(x), int(y)), out);
    destination->setCompositionMode(mode);
    return TRUE;
}

BOOL SkinTransparentBlt(HDC destination, LONG x, LONG y, LONG width, LONG height, HDC source,
                        LONG sourceX, LONG sourceY, LONG sourceWidth, LONG sourceHeight,
                        COLORREF transparent)
{
    return MaskTransparentBlt(destination, x, y, width, height, source, sourceX, sourceY,
                              sourceWidth, sourceHeight, transparent);
}

std::optional<SkinRegion> CreateRegionFromBitmap(const QImage& bitmap, COLORREF transparent,
                                                 COLORREF tolerance)
{
    if (bitmap.isNull())
        return std::nullopt;
    const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
    const int lowR = GetRValue(transparent);
    const int lowG = GetGValue(transparent);
    const int lowB = GetBValue(transparent);
    // The tolerance reaches upwards only: a red of 250 with tolerance 16 matches 250 to 255.
    const int highR = std::min(255, lowR + GetRValue(tolerance));
    const int highG = std::min(255, lowG + GetGValue(tolerance));
    const int highB = std::min(255, lowB + GetBValue(tolerance));
    const auto clear = [&](QRgb p) {
        return qRed(p) >= lowR && qRed(p) <= highR && qGreen(p) >= lowG && qGreen(p) <= highG &&
               qBlue(p) >= lowB && qBlue(p) <= highB;
    };
    SkinRegion result;
    std::vector<QRect> batch;
    for (int row = 0; row < image.height(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        int x = 0;
        while (x < image.width()) {
            while (x < image.width() && clear(line[x]))
                ++x;
            const int x0 = x;
            while (x < image.width() && !clear(line[x]))
                ++x;
            // A row clear, clear, solid, solid, clear, solid yields the runs 2 to 4 and 5 to 6; a
            // clear tail ends with x equal to x0 and adds nothing.
            if (x > x0) {
                result.rects.push_back(RECT{x0, row, x, row + 1});
                batch.emplace_back(x0, row, x - x0, 1);
            }
        }
    }
    // setRects needs sorted rectangles that neither overlap nor touch sideways; the scan order and
    // the clear pixel between runs ensure that.
    result.region.setRects(batch.data(), int(batch.size()));
    return result;
}

namespace NSGui {

CMemoryDC::~CMemoryDC() { Release(); }

BOOL CMemoryDC::Create(LONG width, LONG height, HDC)
{
    Release();
    if (width <= 0 || height <= 0 || LONGLONG(width) * height > guikit_blit::kMaxBlitPixels)
        return FALSE;
    auto bitmap = std::make_unique<QImage>(int(width), int(height), QImage::Format_RGB32);
    if (bitmap->isNull())
        return FALSE;
    bitmap->fill(Qt::black);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(bitmap.get()))
        return FALSE;
    // Members are set only once both image and painter work, so a failed Create leaves the object
    // empty.
    m_bitmap = std::move(bitmap);
    m_painter = std::move(painter);
    m_width = width;
    m_height = height;
    return TRUE;
}

void CMemoryDC::Release()
{
    // The painter ends first because a QImage must not be destroyed while it is being painted on.
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_bitmap.reset();
    m_width = m_height = 0;
}

}  // namespace NSGui

CMemDC::CMemDC(HDC target, const RECT* area) : m_target(target)
{
    if (target == nullptr || target->device() == nullptr ||
        target->device()->devType() == QInternal::Printer) {
        return;
    }
    if (area != nullptr && !(area->left == 0 && area->top == 0 && area->right == 0 && area->bottom == 0)) {
        m_area = *area;
    } else {
        // QRect::right() is one less than the exclusive edge RECT uses, hence left plus width
        // below.
        const QRect box = target->hasClipping() ? target->clipBoundingRect().toAlignedRect()
                                                : QRect(0, 0, target->device()->width(), target->device()->height());
        m_area = RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
    }
    if (RectEmpty(m_area) || LONGLONG(RectWidth(m_area)) * RectHeight(m_area) > guikit_blit::kMaxBlitPixels)
        return;
    m_buffer = std::make_unique<QImage>(int(RectWidth(m_area)), int(RectHeight(m_area)), QImage::Format_RGB32);
    m_buffer->fill(Qt::black);
    m_painter = std::make_unique<QPainter>(m_buffer.get());
    // Callers keep target coordinates: with an area starting at (100, 40), a point at (110, 45)
    // lands on buffer pixel (10, 5).
    m_painter->translate(-m_area.left, -m_area.top);
    m_buffering = true;
}

CMemDC::~CMemDC()
{
    if (!m_buffering)
        return;
    // The target painter must still be active here, since the buffer reaches it only now.
    m_painter->end();
    if (m_copyBack)
        m_target->drawImage(QPoint(int(m_area.left), int(m_area.top)), *m_buffer);
}
