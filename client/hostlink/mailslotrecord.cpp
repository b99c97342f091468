/*
 * Converts pointing records between their datagram bytes and the struct, in a 324-byte and a
 * 336-byte layout. Numbers are assembled byte by byte, so the result does not depend on the
 * machine's byte order or alignment. Parsing chooses the layout by length alone, after the magic
 * has matched. Text fields get a zero in their last byte on every path here, because the struct's
 * text views read up to the first zero.
 */
#include "client/hostlink/mailslotrecord.h"

#include <algorithm>
#include <cstring>

namespace {

// Each byte is widened before its shift, so the top byte never reaches a sign bit. The bytes 01 02
// 00 00 give 1 + 2 * 256 = 513, a button press.
std::uint32_t RecordU32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void PutRecordU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies the whole field, so the source must have N readable bytes. The forced last zero ends a
// text whose writer filled the field completely.
template <std::size_t N>
void CopyRecordText(std::array<char, N>& field, const std::uint8_t* from)
{
    std::memcpy(field.data(), from, N);
    field[N - 1] = '\0';
}

template <std::size_t N>
void SetRecordText(std::array<char, N>& field, std::string_view text)
{
    // Clearing first leaves nothing of a longer earlier text behind a shorter one. At most N - 1
    // bytes are kept: a 40-byte name is cut to 31 in the 32-byte field.
    field.fill('\0');
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field.data(), text.data(), n);
    // A text with a zero inside ends there, as the reader sees it.
}

constexpr std::uint8_t kMagic[4] = {'V', 'S', 'K', '1'};

}   // namespace

void SMailslotRecord::SetMoniker(std::string_view text)
{
    SetRecordText(moniker, text);
}

void SMailslotRecord::SetName(std::string_view text)
{
    SetRecordText(name, text);
}

std::optional<SMailslotRecord> ParseMailslotRecord(const std::uint8_t* data, std::size_t length)
{
    // The length test comes before the comparison, which reads four bytes.
    if (data == nullptr || length < 4 || std::memcmp(data, kMagic, 4) != 0)
        return std::nullopt;
    SMailslotRecord record;
    // Must precede the upper length check below, which would reject 336 bytes as longer than 324.
    if (length == kMailslotRecordSize64) {
        const std::uint8_t* p = data;
        record.message = RecordU32(p + 4);
        // Only the low half of each widened field is read: bytes 12 to 15 are skipped here, as are
        // 20 to 23 and 332 to 335.
        record.wParam = RecordU32(p + 8);
        record.lParam = RecordU32(p + 16);
        record.left = static_cast<std::int32_t>(RecordU32(p + 24));
        record.top = static_cast<std::int32_t>(RecordU32(p + 28));
        record.right = static_cast<std::int32_t>(RecordU32(p + 32));
        record.bottom = static_cast<std::int32_t>(RecordU32(p + 36));
        CopyRecordText(record.moniker, p + 40);
        CopyRecordText(record.name, p + 296);
        record.window = RecordU32(p + 328);
        return record;
    }
    if (length > kMailslotRecordSize)
        return std::nullopt;
    // The zeroed copy lets the fixed offsets below be read for any accepted length. A 40-byte
    // message yields the rectangle, the first 8 moniker bytes, an empty name and window 0.
    std::array<std::uint8_t, kMailslotRecordSize> full{};
    std::memcpy(full.data(), data, length);
    const std::uint8_t* p = full.data();
    record.message = RecordU32(p + 4);
    record.wParam = RecordU32(p + 8);
    record.lParam = RecordU32(p + 12);
    // The corners are signed, so FFFFFFF6 becomes -10 for a window partly off the screen.
    record.left = static_cast<std::int32_t>(RecordU32(p + 16));
    record.top = static_cast<std::int32_t>(RecordU32(p + 20));
    record.right = static_cast<std::int32_t>(RecordU32(p + 24));
    record.bottom = static_cast<std::int32_t>(RecordU32(p + 28));
    CopyRecordText(record.moniker, p + 32);
    CopyRecordText(record.name, p + 288);
    record.window = RecordU32(p + 320);
    return record;
}

std::array<std::uint8_t, kMailslotRecordSize> WriteMailslotRecord(const SMailslotRecord& record)
{
    std::array<std::uint8_t, kMailslotRecordSize> out{};
    std::uint8_t* p = out.data();
    std::memcpy(p, kMagic, 4);
    PutRecordU32(p + 4, record.message);
    PutRecordU32(p + 8, record.wParam);
    PutRecordU32(p + 12, record.lParam);
    PutRecordU32(p + 16, static_cast<std::uint32_t>(record.left));
    PutRecordU32(p + 20, static_cast<std::uint32_t>(record.top));
    PutRecordU32(p + 24, static_cast<std::uint32_t>(record.right));
    PutRecordU32(p + 28, static_cast<std::uint32_t>(record.bottom));
    std::memcpy(p + 32, record.moniker.data(), kMailslotMonikerSize);
    std::memcpy(p + 288, record.name.data(), kMailslotNameSize);
    // The struct's arrays are public and may have been filled without the setters, so the
    // terminators are written again.
    p[32 + kMailslotMonikerSize - 1] = 0;
    p[288 + kMailslotNameSize - 1] = 0;
    PutRecordU32(p + 320, record.window);
    return out;
}

std::array<std::uint8_t, kMailslotRecordSize64> WriteMailslotRecord64(const SMailslotRecord& record)
{
    // The zeroed buffer supplies the upper halves of the widened fields, which are not written
    // below.
    std::array<std::uint8_t, kMailslotRecordSize64> out{};
    std::uint8_t* p = out.data();
    std::memcpy(p, kMagic, 4);
    PutRecordU32(p + 4, record.message);
    PutRecordU32(p + 8, record.wParam);
    PutRecordU32(p + 16, record.lParam);
    PutRecordU32(p + 24, static_cast<std::uint32_t>(record.left));
    PutRecordU32(p + 28, static_cast<std::uint32_t>(record.top));
    PutRecordU32(p + 32, static_cast<std::uint32_t>(record.right));
    PutRecordU32(p + 36, static_cast<std::uint32_t>(record.bottom));
    std::memcpy(p + 40, record.moniker.data(), kMailslotMonikerSize);
    std::memcpy(p + 296, record.name.data(), kMailslotNameSize);
    p[40 + kMailslotMonikerSize - 1] = 0;
    p[296 + kMailslotNameSize - 1] = 0;
    PutRecordU32(p + 328, record.window);
    return out;
}

// Cuts both sides to 255 bytes, since a record cannot carry more. A stored text of 300 bytes thus
// matches its truncated copy, while shorter texts must be equal in full.
bool SameRecordMoniker(std::string_view mk, std::string_view recordMk)
{
    return mk.substr(0, kMailslotMonikerSize - 1) == recordMk.substr(0, kMailslotMonikerSize - 1);
}
