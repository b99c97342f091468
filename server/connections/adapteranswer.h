#pragma once
// The answer of an HTTP serial adapter (Axis, Quorvel IP, Kestrix-II servers): "#", two
// hexadecimal digits per camera byte, "#", read as exactly 2 × n + 2 characters for a
// request of n answer bytes. An adapter that got fewer bytes from the camera fills the
// text up with a line end after the closing "#", so the closing "#" is the last or the
// third-last character.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

// The camera bytes of an answer to a request of replyLength bytes; none when the text
// has another length, does not start with "#", has its next "#" anywhere but last or
// third-last, or holds anything but an even number of hexadecimal digits (either case)
// between the two.
std::optional<std::vector<BYTE>> DecodeAdapterAnswer(std::string_view text, int replyLength);
