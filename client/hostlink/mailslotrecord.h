#pragma once
// The pointing record: what a window showing camera pictures writes to the client's "vesk"
// channel for a button press or release or a wheel turn. 324 bytes, little-endian, UTF-8
// texts:
//   0 magic "VSK1" | 4 message (513 press, 514 release, 522 wheel) | 8 wParam | 12 lParam
//   (x low 16 bits, y high 16 bits, unsigned, client coordinates) | 16 client rectangle
//   left, top, right, bottom (signed 32-bit) | 32 moniker text, 256 bytes, zero-terminated |
//   288 camera short name, 32 bytes, zero-terminated | 320 window id (the X11 window or 0).
// A 64-bit writer's 336-byte form widens wParam, lParam and the window to 8 bytes (magic 0,
// message 4, wParam 8, lParam 16, rectangle 24, moniker 40, name 296, window 328); the
// reader keeps their low 32 bits.
//
// Threads: any.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kMailslotRecordSize = 324;
inline constexpr std::size_t kMailslotRecordSize64 = 336;
inline constexpr std::size_t kMailslotBufferSize = 424;   // longer datagrams are dropped unread
inline constexpr std::size_t kMailslotMonikerSize = 256;
inline constexpr std::size_t kMailslotNameSize = 32;
inline constexpr std::uint32_t kMsgButtonDown = 513;
inline constexpr std::uint32_t kMsgButtonUp = 514;
inline constexpr std::uint32_t kMsgWheel = 522;
inline constexpr std::uint32_t kMsgMouseMove = 512;

struct SMailslotRecord {
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::array<char, kMailslotMonikerSize> moniker{};   // always zero-terminated
    std::array<char, kMailslotNameSize> name{};         // always zero-terminated
    std::uint32_t window = 0;

    int X() const { return static_cast<int>(lParam & 0xFFFF); }
    int Y() const { return static_cast<int>(lParam >> 16); }
    // Width and height in 64 bits: a rectangle of extreme corners does not wrap.
    std::int64_t Width() const { return std::int64_t{right} - left; }
    std::int64_t Height() const { return std::int64_t{bottom} - top; }
    // An empty or inverted rectangle gives no position to act on.
    bool HasArea() const { return Width() > 0 && Height() > 0; }
    // The wheel's signed delta (high 16 bits of wParam); the whole wParam as signed 32-bit.
    std::int32_t SignedWParam() const { return static_cast<std::int32_t>(wParam); }
    std::string_view Moniker() const { return moniker.data(); }
    std::string_view Name() const { return name.data(); }

    void SetMoniker(std::string_view text);
    void SetName(std::string_view text);
};

// The record of a message, or nothing: fewer than 4 bytes, another magic, or a length
// above 324 other than 336. A shorter message counts as zero-filled up to 324 bytes. Both
// texts are cut to their fields and terminated.
std::optional<SMailslotRecord> ParseMailslotRecord(const std::uint8_t* data, std::size_t length);

// The 324-byte and 336-byte forms of a record.
std::array<std::uint8_t, kMailslotRecordSize> WriteMailslotRecord(const SMailslotRecord& record);
std::array<std::uint8_t, kMailslotRecordSize64> WriteMailslotRecord64(const SMailslotRecord& record);

// A stored moniker text against a record's, up to the 255 characters a record carries.
bool SameRecordMoniker(std::string_view mk, std::string_view recordMk);

// lParam of a position.
inline std::uint32_t MakeRecordLParam(int x, int y)
{
    return (static_cast<std::uint32_t>(y) & 0xFFFF) << 16 | (static_cast<std::uint32_t>(x) & 0xFFFF);
}
