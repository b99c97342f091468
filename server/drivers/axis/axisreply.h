#pragma once
// The Axis camera's answer to "query=position": lines of "key=value", for example
//
//     pan=-12.5
//     tilt=-3.25
//     zoom=1200
//     iris=5000
//
// Read strictly: lines end at carriage returns or line feeds and empty lines are skipped;
// the first three lines must be "pan", "tilt" and "zoom" in that order (keys compared
// without regard to case), each with a non-empty value; the lines after them are
// ignored. The key is the text before the first "=", the value the text after it up to a
// further "=". Pan and tilt are read as atof reads them, zoom as atol reads it (both
// locale-free, stopping at the first character that is not part of the number). A pan
// or tilt too large for a float makes the answer unusable.
//
// Only the `length` bytes given are read; a zero byte among them is an ordinary character.

#include <optional>
#include <string_view>

struct AxisPosition {
    float pan = 0;    // degrees, -180..180 as the camera counts
    float tilt = 0;   // degrees, up positive as the camera counts
    int zoom = 0;     // the camera's own 1..9999 scale
};

std::optional<AxisPosition> ParseAxisPosition(std::string_view text);
