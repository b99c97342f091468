#pragma once
// Whether the client can open its display, asked before the toolkit starts: the toolkit
// aborts a start without one, which would leave a crash report for what is no crash.
//
// The toolkit's own choice is followed (toolkitchoice.h): its platform list in order, its
// options as it reads them, and the platform plugins it has. A platform without a plugin is
// passed over; the X11 platform needs its display to open, a Wayland one its display's
// socket to answer; the other platforms draw without a display server (offscreen, minimal,
// vnc...) and start. Those that draw on a graphics device (eglfs, minimalegl) are left to
// the toolkit, which ends a start without one itself.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/app/toolkitchoice.h"

// Nothing when the start can go on; otherwise why not, naming each platform tried and the
// display it needed ("DISPLAY and WAYLAND_DISPLAY are empty", "the display :5 cannot be
// opened", "the toolkit has no platform \"nonsense\"").
std::optional<std::string> DisplayProblem(const std::vector<std::string>& args);

// The same against the given environment and the names of the platform plugins there are.
std::optional<std::string> DisplayProblem(const std::vector<std::string>& args, const SToolkitEnvironment& env,
                                          const std::set<std::string>& installed);

// The names (keys, lower case) of the toolkit's platform plugins: in `pluginPath` when not
// empty, and in the "platforms" folder of each plugin folder (QT_PLUGIN_PATH, the
// toolkit's own, the program's folder).
std::set<std::string> InstalledPlatforms(const std::string& pluginPath);
