#pragma once
// Colour-key copies, window regions from bitmaps and the two memory surfaces.
//
// SkinTransparentBlt / MaskTransparentBlt  copy a source area (stretched nearest-neighbour)
//     to a destination, leaving out the source pixels of the transparent colour. The
//     source painter must draw on an image.
// CreateRegionFromBitmap  the region of the non-transparent pixels: one rectangle per run
//     of a row, kept in order (rects) beside the merged region.
// NSGui::CMemoryDC  an off-screen 32-bit surface with its painter.
// CMemDC            a double buffer over a painter: drawing goes to a buffer that is
//                   copied to the target when it goes; a printer target is drawn on
//                   directly.

#include <QImage>
#include <QRegion>
#include <memory>
#include <optional>
#include <vector>

#include "guikit/skintypes.h"

BOOL MaskTransparentBlt(HDC destination, LONG x, LONG y, LONG width, LONG height, HDC source,
                        LONG sourceX, LONG sourceY, LONG sourceWidth, LONG sourceHeight,
                        COLORREF transparent);
BOOL SkinTransparentBlt(HDC destination, LONG x, LONG y, LONG width, LONG height, HDC source,
                        LONG sourceX, LONG sourceY, LONG sourceWidth, LONG sourceHeight,
                        COLORREF transparent);

struct SkinRegion {
    std::vector<RECT> rects;   // rows from the top, runs left to right
    QRegion region;
};
// Nothing for a null bitmap. A pixel is transparent when each of its red, green and blue
// lies in [colour, min(255, colour + tolerance)].
std::optional<SkinRegion> CreateRegionFromBitmap(const QImage& bitmap, COLORREF transparent,
                                                 COLORREF tolerance);

namespace NSGui {

class CMemoryDC {
public:
    CMemoryDC() = default;
    virtual ~CMemoryDC();
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    // `compatible` is accepted for the callers' sake; the surface is always 32-bit.
    BOOL Create(LONG width, LONG height, HDC compatible = nullptr);
    void Release();

    HDC GetDC() const { return m_painter.get(); }
    QImage* Bitmap() const { return m_bitmap.get(); }
    LONG Width() const { return m_width; }
    LONG Height() const { return m_height; }

private:
    std::unique_ptr<QImage> m_bitmap;
    std::unique_ptr<QPainter> m_painter;
    LONG m_width = 0;
    LONG m_height = 0;
};

}  // namespace NSGui

class CMemDC {
public:
    // area null or all zero: the target's clip box (or its whole device without one).
    CMemDC(HDC target, const RECT* area);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // Where to draw: the buffer (in the target's coordinates) or the target itself.
    HDC GetDC() const { return m_buffering ? m_painter.get() : m_target; }
    bool Buffering() const { return m_buffering; }
    const RECT& Area() const { return m_area; }

private:
    HDC m_target;
    std::unique_ptr<QImage> m_buffer;
    std::unique_ptr<QPainter> m_painter;
    RECT m_area;
    bool m_buffering = false;
    bool m_copyBack = true;
};
