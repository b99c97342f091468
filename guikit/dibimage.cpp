#include "guikit/dibimage.h"

#include <QPaintDevice>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/ui/resources.h"

namespace guikit_dib {

// A skin image larger than this is a corrupt request, not a picture.
constexpr LONGLONG kMaxImageBytes = 256LL * 1024 * 1024;

std::atomic<HMODULE> g_skinModule{nullptr};

// The top-down row shown at `row` of a rectangle's top-down rows, as a storage row.
LONG StorageRowOf(const CDibImage& image, LONG topDownRow)
{
    return image.TopDown() ? topDownRow : image.AbsHeight() - 1 - topDownRow;
}

// Nearest-neighbour source index of destination index i (colour-on-colour stretching).
LONG NearestIndex(LONG i, LONG sourceSize, LONG destinationSize)
{
    return LONG((LONGLONG(i) * sourceSize) / destinationSize);
}

QRgb ReadRgb(const CDibImage& image, LONG x, LONG row)
{
    const COLORREF c = image.GetPixel(x, row);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

}  // namespace guikit_dib

QImage* PainterImage(HDC dc)
{
    if (dc == nullptr || dc->device() == nullptr || dc->device()->devType() != QInternal::Image)
        return nullptr;
    return static_cast<QImage*>(dc->device());
}

void SetSkinResourceModule(HMODULE module) { guikit_dib::g_skinModule.store(module); }
HMODULE SkinResourceModule() { return guikit_dib::g_skinModule.load(); }

int CDibImage::RoundBitsPerPixel(int bitsPerPixel)
{
    if (bitsPerPixel <= 1)
        return 1;
    if (bitsPerPixel <= 4)
        return 4;
    if (bitsPerPixel <= 8)
        return 8;
    if (bitsPerPixel <= 16)
        return 16;
    if (bitsPerPixel <= 24)
        return 24;
    return 32;
}

LONGLONG CDibImage::StrideFor(LONG width, int bitsPerPixel)
{
    if (width < 0)
        return -1;
    const LONGLONG stride = ((LONGLONG(width) * bitsPerPixel + 31) / 32) * 4;
    return stride > 0x7FFFFFFF ? -1 : stride;
}

BOOL CDibImage::Create(LONG width, LONG height, int bitsPerPixel, BOOL fillAlpha)
{
    Free();
    if (width <= 0 || height == 0 || height == std::numeric_limits<LONG>::min())
        return FALSE;
    const int bits = RoundBitsPerPixel(bitsPerPixel);
    const LONGLONG stride = StrideFor(width, bits);
    const LONGLONG rows = height < 0 ? -LONGLONG(height) : LONGLONG(height);
    if (stride <= 0 || rows > guikit_dib::kMaxImageBytes / stride)
        return FALSE;
    m_bits.assign(std::size_t(stride * rows), 0);
    m_width = width;
    m_height = height;
    m_bitsPerPixel = bits;
    m_stride = int(stride);
    m_bytesPerPixel = bits / 8;
    m_colorCount = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    m_colorTable.assign(std::size_t(m_colorCount) * 4, 0);
    if (bits == 32 && fillAlpha) {
        for (LONG r = 0; r < AbsHeight(); ++r) {
            BYTE* p = Row(r);
            for (LONG x = 0; x < width; ++x)
                p[x * 4 + 3] = 255;
        }
    }
    return TRUE;
}

BOOL CDibImage::CreateFromBitmap(const QImage& bitmap, int bitsPerPixel, BOOL fillAlpha)
{
    if (bitmap.isNull())
        return FALSE;
    const int bits = RoundBitsPerPixel(bitsPerPixel == 0 ? 32 : bitsPerPixel);
    if (bits < 16)
        return FALSE;
    const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB32);
    if (!Create(rgb.width(), rgb.height(), bits, fillAlpha))
        return FALSE;
    for (LONG y = 0; y < AbsHeight(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(int(y)));
        const LONG row = guikit_dib::StorageRowOf(*this, y);
        for (LONG x = 0; x < m_width; ++x)
            SetPixel(x, row, RGB(BYTE(qRed(line[x])), BYTE(qGreen(line[x])), BYTE(qBlue(line[x]))));
    }
    return TRUE;
}

BOOL CDibImage::LoadResource(UINT id, HMODULE module)
{
    if (module == nullptr)
        module = SkinResourceModule();
    const auto resource = LoadBitmapResource(module, id);
    if (!resource)
        return FALSE;
    const QImage decoded = QImage::fromData(resource->bytes.data(), int(resource->bytes.size()));
    if (decoded.isNull())
        return FALSE;
    CDibImage loaded;
    if (!loaded.CreateFromBitmap(decoded, 32, FALSE))
        return FALSE;
    loaded.m_alpha = FALSE;
    Free();
    std::swap(m_bits, loaded.m_bits);
    std::swap(m_colorTable, loaded.m_colorTable);
    m_width = loaded.m_width;
    m_height = loaded.m_height;
    m_bitsPerPixel = loaded.m_bitsPerPixel;
    m_stride = loaded.m_stride;
    m_bytesPerPixel = loaded.m_bytesPerPixel;
    m_colorCount = loaded.m_colorCount;
    m_alpha = FALSE;
    return TRUE;
}

BOOL CDibImage::CaptureFromDC(HDC dc, LONG x, LONG y, LONG width, LONG height, int bitsPerPixel,
                              BOOL fillAlpha)
{
    const QImage* device = PainterImage(dc);
    if (device == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        LONGLONG(x) + width > device->width() || LONGLONG(y) + height > device->height())
        return FALSE;
    // What the painter drew so far is in the image only once it is flushed; a raster
    // painter writes straight through, so the pixels are current.
    const QImage area = device->copy(int(x), int(y), int(width), int(height));
    return CreateFromBitmap(area, bitsPerPixel, fillAlpha);
}

BOOL CDibImage::CopyTo(CDibImage& other) const
{
    if (IsEmpty())
        return FALSE;
    other.m_bits = m_bits;
    other.m_colorTable = m_colorTable;
    other.m_width = m_width;
    other.m_height = m_height;
    other.m_bitsPerPixel = m_bitsPerPixel;
    other.m_stride = m_stride;
    other.m_bytesPerPixel = m_bytesPerPixel;
    other.m_colorCount = m_colorCount;
    other.m_alpha = m_alpha;
    return TRUE;
}

void CDibImage::Free()
{
    m_bits.clear();
    m_bits.shrink_to_fit();
    m_colorTable.clear();
    m_width = m_height = 0;
    m_bitsPerPixel = m_stride = m_bytesPerPixel = 0;
    m_colorCount = 0;
    m_alpha = FALSE;
}

QImage CDibImage::ToQImage() const
{
    if (IsEmpty() || m_bitsPerPixel < 16)
        return {};
    QImage out(int(m_width), int(AbsHeight()), QImage::Format_RGB32);
    for (LONG y = 0; y < AbsHeight(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(int(y)));
        const LONG row = guikit_dib::StorageRowOf(*this, y);
        for (LONG x = 0; x < m_width; ++x)
            line[x] = guikit_dib::ReadRgb(*this, x, row);
    }
    return out;
}

BOOL CDibImage::Draw(HDC dc, LONG x, LONG y) const
{
    if (dc == nullptr || IsEmpty())
        return FALSE;
    const QImage image = ToQImage();
    if (image.isNull())
        return FALSE;
    dc->drawImage(QPoint(int(x), int(y)), image);
    return TRUE;
}

BOOL CDibImage::StretchDraw(HDC dc, const RECT& destination, const RECT& source) const
{
    if (dc == nullptr || IsEmpty() || m_bitsPerPixel < 16)
        return FALSE;
    const RECT& d = destination;
    const RECT& s = source;
    if (d.left < 0 || d.top < 0 || s.left < 0 || s.top < 0 || RectEmpty(d) || RectEmpty(s))
        return FALSE;
    if (s.right > m_width || s.bottom > AbsHeight())
        return FALSE;
    const LONG dw = RectWidth(d);
    const LONG dh = RectHeight(d);
    const LONG sw = RectWidth(s);
    const LONG sh = RectHeight(s);
    if (LONGLONG(dw) * dh * 4 > guikit_dib::kMaxImageBytes)
        return FALSE;
    QImage out(int(dw), int(dh), QImage::Format_RGB32);
    if (dw == sw && dh == sh && m_bitsPerPixel == 32) {
        // 1:1 from 32 bits: blue, green, red, x is the raster's own pixel order; the fourth
        // byte becomes opaque.
        for (LONG y = 0; y < dh; ++y) {
            const LONG row = TopDown() ? s.top + y : s.bottom - 1 - y;
            const BYTE* in = Row(row) + std::size_t(s.left) * 4;
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(int(y)));
            for (LONG x = 0; x < dw; ++x)
                line[x] = qRgb(in[x * 4 + 2], in[x * 4 + 1], in[x * 4]);
        }
        dc->drawImage(QPoint(int(d.left), int(d.top)), out);
        return TRUE;
    }
    for (LONG y = 0; y < dh; ++y) {
        // The rectangle's rows are storage rows; shown top-down, a bottom-up image's piece
        // starts at its last storage row.
        const LONG k = guikit_dib::NearestIndex(y, sh, dh);
        const LONG row = TopDown() ? s.top + k : s.bottom - 1 - k;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(int(y)));
        for (LONG x = 0; x < dw; ++x)
            line[x] = guikit_dib::ReadRgb(*this, s.left + guikit_dib::NearestIndex(x, sw, dw), row);
    }
    dc->drawImage(QPoint(int(d.left), int(d.top)), out);
    return TRUE;
}

QImage CDibImage::OpaquePiece(const RECT& s) const
{
    if (IsEmpty() || m_bitsPerPixel != 32 || RectEmpty(s) || s.left < 0 || s.top < 0 || s.right > m_width ||
        s.bottom > AbsHeight())
        return {};
    const LONG w = RectWidth(s);
    const LONG h = RectHeight(s);
    if (LONGLONG(w) * h * 4 > guikit_dib::kMaxImageBytes)
        return {};
    QImage out(int(w), int(h), QImage::Format_RGB32);
    for (LONG y = 0; y < h; ++y) {
        const LONG row = TopDown() ? s.top + y : s.bottom - 1 - y;
        const BYTE* in = Row(row) + std::size_t(s.left) * 4;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(int(y)));
        for (LONG x = 0; x < w; ++x)
            line[x] = qRgb(in[x * 4 + 2], in[x * 4 + 1], in[x * 4]);
    }
    return out;
}

COLORREF CDibImage::GetPixel(LONG x, LONG row) const
{
    if (IsEmpty() || x < 0 || row < 0 || x >= m_width || row >= AbsHeight())
        return 0;
    const BYTE* p = Row(row);
    switch (m_bitsPerPixel) {
    case 16: {
        WORD v;
        std::memcpy(&v, p + x * 2, 2);
        return Rgb555ToColorRef(v);
    }
    case 24:
    case 32: {
        const BYTE* q = p + x * m_bytesPerPixel;
        return RGB(q[2], q[1], q[0]);
    }
    default:
        return 0;
    }
}

void CDibImage::SetPixel(LONG x, LONG row, COLORREF color)
{
    if (IsEmpty() || x < 0 || row < 0 || x >= m_width || row >= AbsHeight())
        return;
    BYTE* p = Row(row);
    switch (m_bitsPerPixel) {
    case 16: {
        const WORD v = ColorRefToRgb555(color);
        std::memcpy(p + x * 2, &v, 2);
        break;
    }
    case 24:
    case 32: {
        BYTE* q = p + x * m_bytesPerPixel;
        q[0] = GetBValue(color);
        q[1] = GetGValue(color);
        q[2] = GetRValue(color);
        break;
    }
    default:
        break;
    }
}

int CDibImage::ReplaceColor(COLORREF oldColor, COLORREF newColor)
{
    int changed = 0;
    if (IsEmpty())
        return 0;
    if (m_colorCount > 0) {
        for (std::size_t i = 0; i + 3 < m_colorTable.size(); i += 4) {
            BYTE* e = &m_colorTable[i];
            if (e[0] == GetBValue(oldColor) && e[1] == GetGValue(oldColor) && e[2] == GetRValue(oldColor)) {
                e[0] = GetBValue(newColor);
                e[1] = GetGValue(newColor);
                e[2] = GetRValue(newColor);
                ++changed;
            }
        }
        return changed;
    }
    for (LONG row = 0; row < AbsHeight(); ++row) {
        for (LONG x = 0; x < m_width; ++x) {
            if (GetPixel(x, row) == oldColor) {
                SetPixel(x, row, newColor);
                ++changed;
            }
        }
    }
    return changed;
}

BOOL CDibImage::DrawBlended(HDC dc, LONG x, LONG y, const RECT& source, BYTE opacity,
                            COLORREF transparent, BOOL useTransparent, BOOL flip, DWORD) const
{
    const RECT& s = source;
    if (IsEmpty() || dc == nullptr || x < 0 || y < 0 || s.left < 0 || s.top < 0 || RectEmpty(s))
        return FALSE;
    // The whole rectangle must lie in the image, not just fit its size.
    if (s.right > m_width || s.bottom > AbsHeight() || m_bitsPerPixel < 16)
        return FALSE;
    CDibImage area;
    if (!area.CaptureFromDC(dc, x, y, RectWidth(s), RectHeight(s), m_alpha ? 24 : m_bitsPerPixel, FALSE))
        return FALSE;
    BlendDescriptor blend;
    blend.source = this;
    blend.sourceRect = s;
    blend.destination = &area;
    blend.opacity = opacity;
    blend.transparent = transparent;
    blend.useTransparent = useTransparent;
    blend.flip = flip;
    if (!BlendDibRect(blend))
        return FALSE;
    return area.Draw(dc, x, y);
}

int BlendChannel8(int d, int s, int alpha)
{
    const int v = (s - d) * alpha;
    // Rounded to nearest, halves away from zero.
    const int q = v >= 0 ? (2 * v + 255) / 510 : -((-2 * v + 255) / 510);
    return d + q;
}

int BlendChannel5(int d, int s, int alpha)
{
    // Arithmetic shift of a possibly negative product, as the packed-word code does.
    return (d + (((s - d + 64) * alpha) >> 8) - (alpha >> 2)) & 0x1F;
}

BOOL BlendDibRect(const BlendDescriptor& b)
{
    if (b.source == nullptr || b.destination == nullptr || b.source->IsEmpty() || b.destination->IsEmpty())
        return FALSE;
    const CDibImage& src = *b.source;
    CDibImage& dst = *b.destination;
    const RECT& s = b.sourceRect;
    if (s.left < 0 || s.top < 0 || RectEmpty(s) || s.right > src.Width() || s.bottom > src.AbsHeight())
        return FALSE;
    const LONG w = RectWidth(s);
    const LONG h = RectHeight(s);
    if (dst.Width() < w || dst.AbsHeight() < h)
        return FALSE;
    const int sb = src.BitsPerPixel();
    const int db = dst.BitsPerPixel();
    const bool wide = (sb == 24 || sb == 32) && (db == 24 || db == 32);
    const bool narrow = sb == 16 && db == 16;
    if (!wide && !narrow)
        return FALSE;
    const int sbpp = src.BytesPerPixel();
    const int dbpp = dst.BytesPerPixel();
    const WORD key555 = ColorRefToRgb555(b.transparent);
    for (LONG i = 0; i < h; ++i) {
        // Rows of the rectangle top to bottom as shown, or in storage order when flipped.
        const LONG srcRow = b.flip ? (src.TopDown() ? s.top + i : src.AbsHeight() - s.bottom + i)
                                   : guikit_dib::StorageRowOf(src, s.top + i);
        const LONG dstRow = guikit_dib::StorageRowOf(dst, i);
        const BYTE* sp = src.Row(srcRow) + std::size_t(s.left) * std::size_t(sbpp);
        BYTE* dp = dst.Row(dstRow);
        for (LONG x = 0; x < w; ++x) {
            if (narrow) {
                WORD sv;
                WORD dv;
                std::memcpy(&sv, sp + x * 2, 2);
                std::memcpy(&dv, dp + x * 2, 2);
                sv &= 0x7FFF;
                if (b.useTransparent && sv == key555)
                    continue;
                const int a = b.opacity;
                int out = 0;
                for (int shift : {0, 5, 10})
                    out |= BlendChannel5((dv >> shift) & 0x1F, (sv >> shift) & 0x1F, a) << shift;
                const WORD ov = WORD(out);
                std::memcpy(dp + x * 2, &ov, 2);
                continue;
            }
            const BYTE* sq = sp + x * sbpp;
            BYTE* dq = dp + x * dbpp;
            int a;
            if (src.AlphaFlag()) {
                a = sb == 24 ? 255 : sq[3];
                if (b.opacity < 255)
                    a = a == 255 ? b.opacity : (a * b.opacity + 127) / 255;
            } else {
                if (b.useTransparent && sq[0] == GetBValue(b.transparent) &&
                    sq[1] == GetGValue(b.transparent) && sq[2] == GetRValue(b.transparent))
                    continue;
                a = b.opacity;
            }
            for (int c = 0; c < 3; ++c)
                dq[c] = BYTE(BlendChannel8(dq[c], sq[c], a));
        }
    }
    return TRUE;
}
