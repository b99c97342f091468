#pragma once
// The Panasonic WV camera's answer to "cgi-bin/absget": a page that holds "PAN=<int>",
// "TILT=<int>" and "ZOOM=<int>" somewhere (keys case-sensitive, any order), each value in
// tenths (of a degree, of the zoom factor).

#include <optional>
#include <string_view>

struct PanasonicWVPosition {
    double pan = 0;    // degrees
    double tilt = 0;   // degrees
    double zoom = 0;   // factor
};

// The shortest answer the camera's page can be; anything shorter is not read.
inline constexpr std::size_t kPanasonicWVMinAnswer = 35;

// Reads the three values; nothing when the answer is shorter than the page, or a key is
// missing or not followed by an integer (an optional sign and at least one digit) that
// fits 32 bits. Reads nothing beyond `answer`.
std::optional<PanasonicWVPosition> ParsePanasonicWVPosition(std::string_view answer);
