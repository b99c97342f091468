#pragma once
// The zoom value in a Brickcom camera's answer to "cgi-bin/ptz.cgi?query=position", a
// text of "key=value" lines such as
//
//     pan=1200
//     tilt=300
//     zoom=4500
//
// The first "zoom=" (letters as shown) is looked up and the decimal integer right after
// it read: an optional sign, then at least one digit; it ends at the first character
// that is not a digit. No digit, or a value outside the int range, is no value at all:
// a camera answer without a zoom number must not count as zoom 0.
//
// Only the bytes of `text` are read; a zero byte among them is an ordinary character.

#include <optional>
#include <string_view>

std::optional<int> ParseBrickcomZoom(std::string_view text);
