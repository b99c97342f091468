#pragma once
// The answer of an Evidence or Beward (BD) camera to "query=position": text lines such as
// "pan = 12.5", "tilt = 30", "zoom = 700". Each key is searched for in the whole answer
// (any order); pan is a decimal number, tilt and zoom are integers.

#include <optional>
#include <string_view>

struct EvidencePosition {
    double pan = 0;   // degrees as the camera counts them
    int tilt = 0;
    int zoom = 0;     // the camera's zoom units
};

// Nothing when a key is missing, or not followed by its number (an optional sign, then at
// least one digit; a pan may go on with a fraction) in range: the integers must fit 32
// bits, the pan a finite double. Reads nothing beyond `answer`.
std::optional<EvidencePosition> ParseEvidencePosition(std::string_view answer);
