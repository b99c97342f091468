#pragma once
// The Samsung network cameras' answers that the drivers read.
//
// Capability answer (first generation, "about.cgi?msubmenu=capability"): usable when it
// holds "PanTilt.Speed", a line feed after it, and a "," between the two (the line ends
// with the camera's highest speed step after its last comma).
//
// Position answer, first generation ("ptz.cgi?query=ptz"): lines cut at CR and LF, empty
// lines skipped, each "name:value"; the first three must be named pan, tilt and zoom in
// that order (compared without regard to case), each with a non-empty value.
//
// Position answer, second generation ("ptzcontrol.cgi?msubmenu=query"): the numbers after
// the first "Pan=", "Tilt=" and "Zoom=" (case as written), wherever they stand.
//
// Numbers are read locale-free as atof reads them (stopping at the first character that
// is not part of the number); an answer whose pan, tilt or zoom is not finite or
// does not fit a float is refused.
// Only the bytes of `text` are read; a zero byte among them is an ordinary character.

#include <optional>
#include <string_view>

struct SamsungIPPosition {
    double pan = 0;    // degrees
    double tilt = 0;   // degrees
    double zoom = 0;   // zoom factor as the camera gives it
};

bool ReadSamsungIPCapability(std::string_view text);
std::optional<SamsungIPPosition> ReadSamsungIPPosition(std::string_view text);
std::optional<SamsungIPPosition> ReadSamsungIP2Position(std::string_view text);
