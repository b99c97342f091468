#pragma once
// The camera model names, by camera type code. A type's entry is its section name in
// tweaks.ini and its name on the options pages.

#include <string_view>

// The model name of a camera type; empty for a code outside 0..48, negative ones included.
std::string_view CameraModelName(int camType);
