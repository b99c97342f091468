#pragma once
// CDibImage: an in-memory device-independent image of 1, 4, 8, 16, 24 or 32 bits per
// pixel, rows bottom row first unless the height is negative, each row padded to 4 bytes.
//
// - Pixel rows are addressed in storage order (row 0 = the first row stored).
// - 16-bit pixels are 5-5-5 (bit 15 unused); 24/32-bit pixels are blue, green, red (and a
//   fourth byte, an opacity when the alpha flag is set).
// - Source rectangles of StretchDraw are in storage row coordinates; those of DrawBlended
//   are top-down (row 0 = the top row as shown).
// - Every routine that reads or writes a rectangle refuses one that does not lie inside
//   the image, and the buffer size is computed in 64 bits and bounded.

#include <QImage>
#include <vector>

#include "guikit/skintypes.h"
#include "platform/base/wintypes.h"
#include "platform/ui/resources.h"

constexpr COLORREF Rgb555ToColorRef(WORD pixel)
{
    return RGB(BYTE(((pixel >> 10) & 0x1F) << 3), BYTE(((pixel >> 5) & 0x1F) << 3),
               BYTE((pixel & 0x1F) << 3));
}

constexpr WORD ColorRefToRgb555(COLORREF color)
{
    return WORD(((GetRValue(color) >> 3) << 10) | ((GetGValue(color) >> 3) << 5) |
                (GetBValue(color) >> 3));
}

class CDibImage {
public:
    CDibImage() = default;
    CDibImage(const CDibImage&) = delete;
    CDibImage& operator=(const CDibImage&) = delete;

    // The depth a request is rounded up to: 1, 4, 8, 16, 24 or 32.
    static int RoundBitsPerPixel(int bitsPerPixel);
    // ((width × bits + 31) / 32) × 4, or -1 when it does not fit.
    static LONGLONG StrideFor(LONG width, int bitsPerPixel);

    BOOL Create(LONG width, LONG height, int bitsPerPixel, BOOL fillAlpha);
    // The image's pixels converted to the depth (0 = 32); 16, 24 and 32 only.
    BOOL CreateFromBitmap(const QImage& bitmap, int bitsPerPixel, BOOL fillAlpha);
    // The bitmap resource `id` of `module` (null: the kit's resource module), at 32 bits.
    BOOL LoadResource(UINT id, HMODULE module = nullptr);
    // The area of the image under the painter; false when the painter draws on no image or
    // the area does not lie inside it.
    BOOL CaptureFromDC(HDC dc, LONG x, LONG y, LONG width, LONG height, int bitsPerPixel,
                       BOOL fillAlpha);
    BOOL CopyTo(CDibImage& other) const;
    void Free();

    BOOL Draw(HDC dc, LONG x, LONG y) const;
    BOOL StretchDraw(HDC dc, const RECT& destination, const RECT& source) const;
    // The piece source (storage rows, as StretchDraw takes it) of a 32-bit image as an
    // opaque RGB32 picture in display order: the pixels a 1:1 StretchDraw of it shows.
    // A null image for another depth or a piece outside the image.
    QImage OpaquePiece(const RECT& source) const;

    COLORREF GetPixel(LONG x, LONG row) const;
    void SetPixel(LONG x, LONG row, COLORREF color);
    // The number of table entries or pixels changed.
    int ReplaceColor(COLORREF oldColor, COLORREF newColor);

    BOOL DrawBlended(HDC dc, LONG x, LONG y, const RECT& source, BYTE opacity,
                     COLORREF transparent, BOOL useTransparent, BOOL flip, DWORD rop = 0) const;

    // The whole image as shown (top row first), 32 bits without alpha; null when empty or
    // of a depth below 16.
    QImage ToQImage() const;

    bool IsEmpty() const { return m_bits.empty(); }
    LONG Width() const { return m_width; }
    LONG Height() const { return m_height; }   // negative for a top-down image
    LONG AbsHeight() const { return m_height < 0 ? -m_height : m_height; }
    bool TopDown() const { return m_height < 0; }
    int BitsPerPixel() const { return m_bitsPerPixel; }
    int Stride() const { return m_stride; }
    int BytesPerPixel() const { return m_bytesPerPixel; }
    WORD ColorCount() const { return m_colorCount; }
    BOOL AlphaFlag() const { return m_alpha; }
    void SetAlphaFlag(BOOL alpha) { m_alpha = alpha; }
    BYTE* Row(LONG row) { return m_bits.data() + std::size_t(row) * std::size_t(m_stride); }
    const BYTE* Row(LONG row) const { return m_bits.data() + std::size_t(row) * std::size_t(m_stride); }
    // Colour table entries: blue, green, red, 0.
    std::vector<BYTE>& ColorTable() { return m_colorTable; }

private:
    std::vector<BYTE> m_bits;
    std::vector<BYTE> m_colorTable;
    LONG m_width = 0;
    LONG m_height = 0;
    int m_bitsPerPixel = 0;
    int m_stride = 0;
    int m_bytesPerPixel = 0;
    WORD m_colorCount = 0;
    BOOL m_alpha = FALSE;
};

// The blending engine of DrawBlended: mixes `sourceRect` (top-down rows) of `source` into
// `destination` (same size as the rectangle, same depth, or 24/32 for an alpha source).
struct BlendDescriptor {
    const CDibImage* source = nullptr;
    RECT sourceRect;
    CDibImage* destination = nullptr;
    BYTE opacity = 255;
    COLORREF transparent = 0;
    BOOL useTransparent = FALSE;
    BOOL flip = FALSE;
};
BOOL BlendDibRect(const BlendDescriptor& blend);

// One channel mixed at opacity alpha, rounded to nearest (8-bit channels).
int BlendChannel8(int d, int s, int alpha);
// One 5-bit channel mixed by the 16-bit formula.
int BlendChannel5(int d, int s, int alpha);

// The module skin images are loaded from; set once at a component's start.
void SetSkinResourceModule(HMODULE module);
HMODULE SkinResourceModule();
