#pragma once
// Whether the client can open its display, asked before the toolkit starts: the toolkit
// aborts a start without one, which would leave a crash report for what is no crash.

#include <optional>
#include <string>
#include <vector>

// Nothing when the start can go on; otherwise why not ("DISPLAY and WAYLAND_DISPLAY are
// empty", "the display :5 cannot be opened"). Honours the toolkit's -platform and -display
// options and QT_QPA_PLATFORM; platforms that need no display server (offscreen, minimal,
// vnc...) always pass.
std::optional<std::string> DisplayProblem(const std::vector<std::string>& args);
