#pragma once
// The tray mode's stop when its display goes away (the X server ends, the session logs out,
// the display manager restarts): an ordinary event for a server that lives in the tray,
// which must not leave a dome turning.
//
// Qt's X11 platform notices the broken connection in its event dispatch on the GUI thread,
// says "The X11 connection broke" as a warning and ends the process with exit(1) at once.
// While a DisplayLossStop lives, Qt's warnings pass through it first: a warning on the
// GUI thread while the toolkit's X connection has broken runs `stop` (the ordered stop
// SIGTERM runs, which must not touch the toolkit) and ends the process with status 0.
// Every other message goes on to the handler that was there before.
//
// Threads: made and destroyed on the GUI thread; one at a time.

#include <functional>

class DisplayLossStop {
public:
    explicit DisplayLossStop(std::function<void()> stop);
    ~DisplayLossStop();
    DisplayLossStop(const DisplayLossStop&) = delete;
    DisplayLossStop& operator=(const DisplayLossStop&) = delete;
};

// Whether the application's X connection has broken; false on other platforms.
bool ToolkitDisplayLost();
