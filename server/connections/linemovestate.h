#pragma once
// Where a camera's commands stand on its line, for the automatic stop of the driver base:
// a movement that has not gone out yet must not be replaced by its own dead-man stop, and
// the stop's delay counts from when the movement went out.

#include <cstdint>
#include <limits>

inline constexpr std::int64_t kNeverOnLine = std::numeric_limits<std::int64_t>::min();

struct LineMoveState {
    bool waiting = false;                  // a command of the camera waits, or is taken but not out yet
    std::int64_t onLineMs = kNeverOnLine;  // when its last command went out (the line's clock)
};
