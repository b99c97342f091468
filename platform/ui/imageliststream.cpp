/*
 * Converts between a binary image list stream and a vector of equally sized 32-bit icons. The
 * stream is a fixed header, a colour bitmap and an optional one-bit mask, and both bitmaps lay the
 * icons out in the same grid. Reading moves one shared cursor through these parts in order, and a
 * failed check gives up the whole stream. Writing fills both bitmaps in memory first, then appends
 * them behind the header in the order the reader expects.
 */
#include "platform/ui/imageliststream.h"

#include <algorithm>
#include <cstdlib>

namespace imagelistcodec {

constexpr std::uint16_t kMagic = 0x4C49;   // "IL"
constexpr std::uint16_t kVersion = 0x101;
constexpr std::uint16_t kFlagMask = 0x0001;
constexpr std::uint16_t kFlagColor32 = 0x0020;
constexpr std::size_t kHeaderSize = 28;
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// Icons per grid row: icon 5 sits in column 5 % 4 = 1 of row 5 / 4 = 1.
constexpr int kColumns = 4;

// A little-endian cursor over borrowed bytes. The reading methods do not check bounds themselves,
// so a caller must cover them with Has first.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    // Subtracting from the size, rather than adding to the position, keeps a huge count from
    // wrapping around. This needs m_at to stay within the size, which holds while each advance was
    // covered by Has.
    bool Has(std::size_t count) const { return count <= m_bytes.size() - m_at; }
    std::uint32_t U16()
    {
        const std::uint32_t v = m_bytes[m_at] | (m_bytes[m_at + 1] << 8);
        m_at += 2;
        return v;
    }
    std::uint32_t U32()
    {
        // Read in a statement of its own, because the operands of | have no fixed order and the
        // low half must come first.
        const std::uint32_t v = U16();
        return v | (U16() << 16);
    }
    std::int32_t S32() { return static_cast<std::int32_t>(U32()); }
    // The signed view turns 0xFFFF into -1, so the range checks on counts and sizes can reject it.
    std::int16_t S16() { return static_cast<std::int16_t>(U16()); }
    void Skip(std::size_t count) { m_at += count; }
    std::span<const std::uint8_t> Take(std::size_t count)
    {
        const auto part = m_bytes.subspan(m_at, count);
        m_at += count;
        return part;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// A view, not a copy: rows points into the stream passed to ReadImageListStream and is valid only
// as long as those bytes are.
struct Bitmap {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bits = 0;
    std::size_t stride = 0;
    std::span<const std::uint8_t> rows;

    // Row y counted from the top.
    const std::uint8_t* Row(int y) const
    {
        // Bottom-up bitmaps store the last row first: with height 32, row 0 is stored row 31.
        const int stored = topDown ? y : height - 1 - y;
        return rows.data() + static_cast<std::size_t>(stored) * stride;
    }
};

// A bitmap file of `bits` (24 or 32 for colour, 1 for the mask) at least width x height.
std::optional<Bitmap> ReadBitmap(Reader& in, bool mask, int minWidth, int minHeight)
{
    // Covers all 54 bytes of the two fixed headers, so the reads and skips up to the extra header
    // bytes need no check of their own.
    if (!in.Has(kFileHeaderSize + kInfoHeaderSize))
        return std::nullopt;
    if (in.U16() != 0x4D42)   // "BM"
        return std::nullopt;
    // The pixel offset is among the skipped bytes; rows are taken to follow the palette directly.
    in.Skip(12);
    const std::uint32_t infoSize = in.U32();
    const std::int32_t width = in.S32();
    const std::int32_t height = in.S32();
    const std::uint32_t planes = in.U16();
    const std::uint32_t bits = in.U16();
    const std::uint32_t compression = in.U32();
    in.Skip(12);
    const std::uint32_t colorsUsed = in.U32();
    in.Skip(4);
    if (infoSize < kInfoHeaderSize || planes != 1 || compression != 0)
        return std::nullopt;
    if (mask ? bits != 1 : (bits != 24 && bits != 32))
        return std::nullopt;
    // INT32_MIN has no positive counterpart in 32 bits, so it is turned away before std::abs sees
    // it.
    if (height == INT32_MIN || width < 0 || width < minWidth || std::abs(height) < minHeight)
        return std::nullopt;
    const std::int64_t rowsCount = std::abs(static_cast<std::int64_t>(height));
    if (width > kImageListMaxSide * kColumns || rowsCount > std::int64_t{kImageListMaxSide} * kImageListMaxImages)
        return std::nullopt;
    // An info header larger than the basic one carries fields this reader does not use.
    const std::size_t extra = infoSize - kInfoHeaderSize;
    std::size_t palette = 0;
    // For one-bit data a count of zero stands for the full two entries, 8 bytes. For 24 and 32
    // bits zero means no palette at all.
    if (bits == 1)
        palette = 4u * (colorsUsed == 0 ? 2u : std::min<std::uint32_t>(colorsUsed, 2u));
    else if (colorsUsed > 256)
        return std::nullopt;
    else
        palette = 4u * colorsUsed;
    if (!in.Has(extra) )
        return std::nullopt;
    in.Skip(extra);
    if (!in.Has(palette))
        return std::nullopt;
    in.Skip(palette);
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = static_cast<int>(rowsCount);
    bitmap.topDown = height < 0;
    bitmap.bits = static_cast<int>(bits);
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, so 16 bytes for 15 bytes of pixels.
    bitmap.stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    const std::uint64_t size = static_cast<std::uint64_t>(bitmap.stride) * static_cast<std::uint64_t>(rowsCount);
    if (!in.Has(size))
        return std::nullopt;
    bitmap.rows = in.Take(size);
    return bitmap;
}

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// The rows must arrive already padded and bottom-up, since they are appended unchanged and a
// positive height announces that order.
void PutBitmap(std::vector<std::uint8_t>& out, int width, int height, int bits, const std::vector<std::uint8_t>& rows)
{
    const std::uint32_t palette = bits == 1 ? 8 : 0;
    // 14 + 40 = 54 bytes before the pixels, or 62 with the two palette entries of a mask.
    const std::uint32_t offset = static_cast<std::uint32_t>(kFileHeaderSize + kInfoHeaderSize) + palette;
    PutU16(out, 0x4D42);
    PutU32(out, offset + static_cast<std::uint32_t>(rows.size()));
    PutU32(out, 0);
    PutU32(out, offset);
    PutU32(out, kInfoHeaderSize);
    PutU32(out, static_cast<std::uint32_t>(width));
    PutU32(out, static_cast<std::uint32_t>(height));
    PutU16(out, 1);
    PutU16(out, static_cast<std::uint32_t>(bits));
    PutU32(out, 0);
    PutU32(out, static_cast<std::uint32_t>(rows.size()));
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, bits == 1 ? 2 : 0);
    PutU32(out, 0);
    if (bits == 1) {
        PutU32(out, 0x00000000);
        PutU32(out, 0x00FFFFFF);
    }
    out.insert(out.end(), rows.begin(), rows.end());
}

}   // namespace imagelistcodec

std::optional<std::vector<SListIcon>> ReadImageListStream(std::span<const std::uint8_t> stream)
{
    using namespace imagelistcodec;
    Reader in(stream);
    // One check for the whole header: the reads and skips down to the flags and the 8 bytes after
    // them add up to exactly 28.
    if (!in.Has(kHeaderSize))
        return std::nullopt;
    if (in.U16() != kMagic || in.U16() != kVersion)
        return std::nullopt;
    const int count = in.S16();
    const int allocated = in.S16();
    in.Skip(2);
    const int cx = in.S16();
    const int cy = in.S16();
    in.Skip(4);
    const std::uint32_t flags = in.U16();
    in.Skip(8);
    // A count of zero passes and ends in an empty vector, though a readable colour bitmap must
    // still follow.
    if (count < 0 || count > kImageListMaxImages || allocated < count || cx < 1 || cy < 1 ||
        cx > kImageListMaxSide || cy > kImageListMaxSide)
        return std::nullopt;
    // Rounds up to full grid rows: 6 icons need (6 + 3) / 4 = 2. A list of 3 icons only needs a
    // bitmap three icons wide.
    const int rowsOfIcons = std::max(1, (count + kColumns - 1) / kColumns);
    const int minWidth = count == 0 ? 0 : cx * std::min(count, kColumns);
    const int minHeight = count == 0 ? 0 : cy * rowsOfIcons;
    const std::optional<Bitmap> color = ReadBitmap(in, false, minWidth, minHeight);
    if (!color)
        return std::nullopt;
    std::optional<Bitmap> mask;
    if (flags & kFlagMask) {
        // The cursor stands right behind the colour bitmap here, which is where the mask begins.
        mask = ReadBitmap(in, true, minWidth, minHeight);
        if (!mask)
            return std::nullopt;
    }
    // 32-bit colour without any alpha is opaque where the mask shows it.
    bool anyAlpha = false;
    // Every fourth byte from index 3 is an alpha byte; 32-bit rows have no padding that could
    // shift this step.
    if (color->bits == 32)
        for (std::size_t i = 3; i < color->rows.size(); i += 4)
            anyAlpha = anyAlpha || color->rows[i] != 0;

    std::vector<SListIcon> icons;
    icons.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        // With 16 x 16 icons, index 5 starts at left 16, top 16.
        const int left = (index % kColumns) * cx;
        const int top = (index / kColumns) * cy;
        SListIcon icon;
        icon.width = cx;
        icon.height = cy;
        icon.pixels.resize(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy));
        for (int y = 0; y < cy; ++y) {
            const std::uint8_t* row = color->Row(top + y);
            const std::uint8_t* maskRow = mask ? mask->Row(top + y) : nullptr;
            for (int x = 0; x < cx; ++x) {
                const int column = left + x;
                const std::size_t bytes = static_cast<std::size_t>(color->bits / 8);
                const std::uint8_t* p = row + static_cast<std::size_t>(column) * bytes;
                std::uint32_t alpha = 0xFF;
                if (color->bits == 32 && anyAlpha)
                    alpha = p[3];
                // Bytes are stored blue, green, red: 10 20 30 (hex) with alpha FF gives
                // 0xFF302010.
                std::uint32_t pixel = (alpha << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
                // The leftmost pixel is the highest bit: column 10 is bit 0x20 of byte 1. A set
                // bit makes the pixel fully transparent and drops its colour as well.
                if (maskRow && (maskRow[column / 8] & (0x80 >> (column % 8))))
                    pixel = 0;
                icon.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(cx) + static_cast<std::size_t>(x)] =
                    pixel;
            }
        }
        icons.push_back(std::move(icon));
    }
    return icons;
}

std::vector<std::uint8_t> WriteImageListStream(const std::vector<SListIcon>& icons)
{
    using namespace imagelistcodec;
    // An empty vector is the only sign of refusal, for no icons, too many, or icons that break the
    // size rules below.
    if (icons.empty() || icons.size() > static_cast<std::size_t>(kImageListMaxImages))
        return {};
    const int cx = icons[0].width;
    const int cy = icons[0].height;
    // The first icon sets the size for the rest. It goes through the loop too, so its own limits
    // and pixel count are checked before anything is allocated.
    for (const SListIcon& icon : icons)
        if (icon.width != cx || icon.height != cy || cx < 1 || cy < 1 || cx > kImageListMaxSide ||
            cy > kImageListMaxSide ||
            icon.pixels.size() != static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy))
            return {};
    const int count = static_cast<int>(icons.size());
    // The grid is four icons wide even for a single icon: 5 icons of 16 x 16 make a 64 x 32
    // bitmap.
    const int width = cx * kColumns;
    const int height = cy * ((count + kColumns - 1) / kColumns);
    const std::size_t colorStride = static_cast<std::size_t>(width) * 4;
    const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    std::vector<std::uint8_t> color(colorStride * static_cast<std::size_t>(height), 0);
    // Starts with all bits set, meaning transparent, so unused grid cells and row padding stay
    // masked out.
    std::vector<std::uint8_t> mask(maskStride * static_cast<std::size_t>(height), 0xFF);
    for (int index = 0; index < count; ++index) {
        const SListIcon& icon = icons[static_cast<std::size_t>(index)];
        const int left = (index % kColumns) * cx;
        const int top = (index / kColumns) * cy;
        for (int y = 0; y < cy; ++y) {
            // Stores rows bottom-up, the order that Row undoes for a bitmap with positive height.
            const std::size_t stored = static_cast<std::size_t>(height - 1 - (top + y));
            for (int x = 0; x < cx; ++x) {
                const std::uint32_t pixel =
                    icon.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(cx) + static_cast<std::size_t>(x)];
                const int column = left + x;
                std::uint8_t* p = &color[stored * colorStride + static_cast<std::size_t>(column) * 4];
                p[0] = static_cast<std::uint8_t>(pixel);
                p[1] = static_cast<std::uint8_t>(pixel >> 8);
                p[2] = static_cast<std::uint8_t>(pixel >> 16);
                p[3] = static_cast<std::uint8_t>(pixel >> 24);
                // Any alpha above zero clears the mask bit, and the exact value stays in the
                // colour bitmap. A pixel with zero alpha stays masked and reads back as 0,
                // whatever its colour was.
                if ((pixel >> 24) != 0)
                    mask[stored * maskStride + static_cast<std::size_t>(column / 8)] &=
                        static_cast<std::uint8_t>(~(0x80 >> (column % 8)));
            }
        }
    }
    std::vector<std::uint8_t> out;
    // The fields up to the first bitmap must keep the order and the 28 bytes that
    // ReadImageListStream expects.
    PutU16(out, kMagic);
    PutU16(out, kVersion);
    PutU16(out, static_cast<std::uint32_t>(count));
    // The allocated count equals the icon count, the smallest value the reader accepts.
    PutU16(out, static_cast<std::uint32_t>(count));
    PutU16(out, 4);
    PutU16(out, static_cast<std::uint32_t>(cx));
    PutU16(out, static_cast<std::uint32_t>(cy));
    PutU32(out, 0xFFFFFFFF);   // no background colour
    PutU16(out, kFlagMask | kFlagColor32);
    for (int i = 0; i < 4; ++i)
        PutU16(out, 0xFFFF);
    PutBitmap(out, width, height, 32, color);
    PutBitmap(out, width, height, 1, mask);
    return out;
}
