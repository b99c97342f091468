/*
 * Paints a destination from pieces of one image, repeating them at their own size instead of
 * stretching. Load fills the image, then clips the two rectangles to it; Draw reads both. Normally
 * the inner rectangle splits the outer one into nine parts, but when the outer lies strictly
 * inside the inner, the outer piece is shown once in the centre and the ring around it fills the
 * rest. Both layouts hand top-down pieces to Tile, which turns them into storage rows.
 */
#include "guikit/skinbitmap.h"

CSkinBitmap::~CSkinBitmap() { m_image.Free(); }

void CSkinBitmap::SetRects(const RECT* inner, const RECT* outer)
{
    // Needs the loaded image's size, so it runs only after a successful load. With both arguments
    // null the margins are 0 and the whole image is tiled as the middle.
    const RECT whole{0, 0, m_image.Width(), m_image.AbsHeight()};
    m_outer = outer ? IntersectRects(*outer, whole) : whole;
    m_inner = inner ? IntersectRects(*inner, whole) : whole;
}

BOOL CSkinBitmap::Load(UINT id, const RECT* inner, const RECT* outer)
{
    m_image.Free();
    if (!m_image.LoadResource(id, nullptr))
        return FALSE;
    SetRects(inner, outer);
    return TRUE;
}

BOOL CSkinBitmap::Load(const QImage& image, const RECT* inner, const RECT* outer)
{
    m_image.Free();
    if (!m_image.CreateFromBitmap(image, 32, FALSE))
        return FALSE;
    SetRects(inner, outer);
    return TRUE;
}

void CSkinBitmap::Tile(HDC dc, const RECT& area, const RECT& source) const
{
    // A source of zero width or height would give the loops a step of 0 and they would not end.
    if (RectEmpty(area) || RectEmpty(source))
        return;
    const LONG sw = RectWidth(source);
    const LONG sh = RectHeight(source);
    // Needed to turn top-down rows into bottom-up ones: with height 20, source rows 2 to 8 become
    // storage rows 12 to 18.
    const LONG height = m_image.AbsHeight();
    // A 32-bit piece is converted once and each tile copies its share: the first w columns
    // and the lower h rows, exactly what a 1:1 StretchDraw of the tile shows. Tiles that
    // StretchDraw refuses (a negative destination) stay out here too.
    const RECT storage = m_image.TopDown() ? source
                                           : RECT{source.left, height - source.bottom, source.right, height - source.top};
    const QImage piece = dc ? m_image.OpaquePiece(storage) : QImage();
    if (!piece.isNull()) {
        for (LONG x = area.left; x < area.right; x += sw) {
            const LONG w = std::min(sw, area.right - x);
            for (LONG y = area.top; y < area.bottom; y += sh) {
                // A piece 10 high over an area 25 high ends in a tile of h = 5, which shows rows 5
                // to 9 of the piece.
                const LONG h = std::min(sh, area.bottom - y);
                if (x >= 0 && y >= 0)
                    dc->drawImage(QPoint(int(x), int(y)), piece, QRect(0, int(sh - h), int(w), int(h)));
            }
        }
        return;
    }
    for (LONG x = area.left; x < area.right; x += sw) {
        const LONG w = std::min(sw, area.right - x);
        for (LONG y = area.top; y < area.bottom; y += sh) {
            const LONG h = std::min(sh, area.bottom - y);
            // In storage rows (bottom-up): the lower h rows of the piece come first.
            RECT src{source.left, height - source.bottom, source.left + w, height - source.bottom + h};
            if (m_image.TopDown())
                src = RECT{source.left, source.bottom - h, source.left + w, source.bottom};
            m_image.StretchDraw(dc, RECT{x, y, x + w, y + h}, src);
        }
    }
}

BOOL CSkinBitmap::DrawNineSlice(HDC dc, const RECT& d, const RECT& o, const RECT& i) const
{
    // The margins come from the source, so corners are drawn 1:1. An outer width of 30 with inner
    // 10 to 20 gives l = r = 10; a destination 100 wide leaves 80 for the middle, 8 tiles across.
    // A zero margin makes its parts empty and Tile skips them.
    const LONG l = i.left - o.left;
    const LONG r = o.right - i.right;
    const LONG t = i.top - o.top;
    const LONG b = o.bottom - i.bottom;
    // Corners.
    Tile(dc, RECT{d.left, d.top, d.left + l, d.top + t}, RECT{o.left, o.top, i.left, i.top});
    Tile(dc, RECT{d.right - r, d.top, d.right, d.top + t}, RECT{i.right, o.top, o.right, i.top});
    Tile(dc, RECT{d.right - r, d.bottom - b, d.right, d.bottom}, RECT{i.right, i.bottom, o.right, o.bottom});
    Tile(dc, RECT{d.left, d.bottom - b, d.left + l, d.bottom}, RECT{o.left, i.bottom, i.left, o.bottom});
    // Edges.
    Tile(dc, RECT{d.left + l, d.top, d.right - r, d.top + t}, RECT{i.left, o.top, i.right, i.top});
    Tile(dc, RECT{d.right - r, d.top + t, d.right, d.bottom - b}, RECT{i.right, i.top, o.right, i.bottom});
    Tile(dc, RECT{d.left + l, d.bottom - b, d.right - r, d.bottom}, RECT{i.left, i.bottom, i.right, o.bottom});
    Tile(dc, RECT{d.left, d.top + t, d.left + l, d.bottom - b}, RECT{o.left, i.top, i.left, i.bottom});
    // Middle.
    Tile(dc, RECT{d.left + l, d.top + t, d.right - r, d.bottom - b}, i);
    return TRUE;
}

BOOL CSkinBitmap::DrawCentred(HDC dc, const RECT& d) const
{
    const RECT& o = m_outer;
    const RECT& i = m_inner;
    const LONG pw = RectWidth(o);
    const LONG ph = RectHeight(o);
    const RECT placed{d.left + (RectWidth(d) - pw) / 2, d.top + (RectHeight(d) - ph) / 2,
                      d.left + (RectWidth(d) - pw) / 2 + pw, d.top + (RectHeight(d) - ph) / 2 + ph};
    // A destination 0 to 20 and an outer piece 40 wide give placed -10 to 30, so v is 0 to 20 and
    // cut loses 10 columns on each side.
    const RECT v = IntersectRects(placed, d);
    if (RectEmpty(v))
        return TRUE;
    // The part of the outer piece that stays visible.
    const RECT cut{o.left + (v.left - placed.left), o.top + (v.top - placed.top),
                   o.right - (placed.right - v.right), o.bottom - (placed.bottom - v.bottom)};
    // The side bands take the same rows as cut, so they line up with the centre piece. The bands
    // above and below span the full width, so no area is painted twice.
    Tile(dc, RECT{d.left, v.top, v.left, v.bottom}, RECT{i.left, cut.top, o.left, cut.bottom});
    Tile(dc, RECT{v.right, v.top, d.right, v.bottom}, RECT{o.right, cut.top, i.right, cut.bottom});
    Tile(dc, RECT{d.left, d.top, d.right, v.top}, RECT{i.left, i.top, i.right, o.top});
    Tile(dc, RECT{d.left, v.bottom, d.right, d.bottom}, RECT{i.left, o.bottom, i.right, i.bottom});
    Tile(dc, v, cut);
    return TRUE;
}

BOOL CSkinBitmap::Draw(HDC dc, const RECT& destination, const POINT* offset) const
{
    if (dc == nullptr || m_image.IsEmpty())
        return FALSE;
    const bool outerInsideInner = m_outer.left > m_inner.left && m_outer.top > m_inner.top &&
                                  m_outer.right < m_inner.right && m_outer.bottom < m_inner.bottom;
    if (offset == nullptr && outerInsideInner)
        return DrawCentred(dc, destination);
    RECT outer = m_outer;
    RECT inner = m_inner;
    if (offset != nullptr) {
        const RECT whole{0, 0, m_image.Width(), m_image.AbsHeight()};
        const auto move = [&](const RECT& r) {
            return RECT{r.left + offset->x, r.top + offset->y, r.right + offset->x, r.bottom + offset->y};
        };
        // The offset picks a frame of a strip: with rectangles set for the first of several frames
        // 20 wide, x = 40 gives the third. This path uses the nine parts even when the outer lies
        // inside the inner.
        outer = IntersectRects(move(m_outer), whole);
        inner = IntersectRects(move(m_inner), whole);
        // A frame index past the strip's end draws nothing rather than a stray piece.
        if (RectEmpty(outer) || RectEmpty(inner))
            return FALSE;
    }
    return DrawNineSlice(dc, destination, outer, inner);
}
