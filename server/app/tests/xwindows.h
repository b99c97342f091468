#pragma once
// A test's look at the windows of a private X server, kept apart from the tests because
// Xlib's headers define names (None, Status) that other headers use.

#include <string>

// Waits up to timeoutMs for a window titled `title` on `display`, then asks it to close as
// a window manager would (WM_DELETE_WINDOW). False when no such window came.
bool CloseWindowWhenShown(const std::string& display, const std::string& title, int timeoutMs);
