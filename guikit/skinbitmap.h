#pragma once
// CSkinBitmap: a rectangle of a skin bitmap (one frame of a button strip, or the whole
// background) drawn into any size: corners copied, edges and middle tiled (nine-slice), or,
// when the outer piece lies strictly inside the inner one, the outer piece centred with
// the inner piece tiled around it.
//
// Rectangles are top-down image coordinates, clipped to the image at load time.

#include "guikit/dibimage.h"

class CSkinBitmap {
public:
    CSkinBitmap() = default;
    virtual ~CSkinBitmap();
    CSkinBitmap(const CSkinBitmap&) = delete;
    CSkinBitmap& operator=(const CSkinBitmap&) = delete;

    // The bitmap resource `id` of the kit's resource module; null rectangles mean the
    // whole image.
    BOOL Load(UINT id, const RECT* inner, const RECT* outer);
    // The same from an image at hand (a resource already decoded).
    BOOL Load(const QImage& image, const RECT* inner, const RECT* outer);
    // False without an image, and when an offset moves the frame off the image.
    BOOL Draw(HDC dc, const RECT& destination, const POINT* offset = nullptr) const;

    const RECT& Outer() const { return m_outer; }
    const RECT& Inner() const { return m_inner; }
    const CDibImage& Image() const { return m_image; }

private:
    void SetRects(const RECT* inner, const RECT* outer);
    // Tiles the top-down piece `source` over `area`; cut rows take the lower rows of the
    // piece, cut columns its first ones.
    void Tile(HDC dc, const RECT& area, const RECT& source) const;
    BOOL DrawNineSlice(HDC dc, const RECT& d, const RECT& outer, const RECT& inner) const;
    BOOL DrawCentred(HDC dc, const RECT& d) const;

    RECT m_outer;
    RECT m_inner;
    CDibImage m_image;
};
