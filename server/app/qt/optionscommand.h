#pragma once
// QVVeyraSrv --options: the Options sheet in a window of its own on any display (a tray is
// not needed, ssh -X will do), for the server's configuration file (optionsedit.h). It
// needs a display: without one (no DISPLAY or WAYLAND_DISPLAY, or an X display that cannot
// be opened) one line says so and points to the file and --scramble. Returns the exit
// status.
//
// Threads: the main thread; the QApplication is made here.

#include "server/app/serverparts.h"

int RunOptionsCommand(int& argc, char** argv, IServerConfigStore& store, const std::string& lockName);
