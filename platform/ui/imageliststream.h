#pragma once
// The image-list stream: how a list of equal-sized icons is stored in a byte stream (the
// toolbar buttons' icon data of the settings file). A 28-byte header (magic "IL", version
// 0x101, current and allocated image counts, growth, icon width and height, background
// colour, flags, four overlay indexes; little-endian), then the colour bitmap and, with the
// mask flag, the monochrome mask, each as a bitmap file (file header, info header, palette,
// bottom-up rows padded to 4 bytes) that lays the icons out four to a row.
//
// The reader takes 24- and 32-bit colour with or without a mask and checks every count and
// size against the bytes present before it reads or allocates; any fault gives nothing.
//
// Pure byte work, safe on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One icon: width x height pixels, row by row from the top, as 0xAARRGGBB. A pixel the
// mask hides is 0 (transparent).
struct SListIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

inline constexpr int kImageListMaxSide = 256;
inline constexpr int kImageListMaxImages = 4096;

// Every icon of a stream; nothing when the stream is not a sound image list.
std::optional<std::vector<SListIcon>> ReadImageListStream(std::span<const std::uint8_t> stream);
// A stream of equal-sized icons (32-bit colour with a mask: pixels of alpha 0 are masked).
// Empty when the icons are none, of different sizes or outside 1..256 pixels a side.
std::vector<std::uint8_t> WriteImageListStream(const std::vector<SListIcon>& icons);
