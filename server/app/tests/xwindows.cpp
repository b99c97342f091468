/*
 * Finds a window by its title in the tree of an X display and asks it to close. The search is
 * repeated from the root window until it succeeds or the time runs out, since the window may not
 * exist yet. The display connection is private to one call.
 */
#include "server/app/tests/xwindows.h"

#include <X11/Xlib.h>

#include "testsupport/waitfor.h"

namespace {

// The window with this title below `parent`, or 0.
Window FindWindow(Display* display, Window parent, const std::string& title)
{
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        // XFetchName returns 0 for a window without a name; a name it does return belongs to the
        // caller and needs XFree.
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
        // Goes deeper because a window manager may have put the titled window inside a frame of
        // its own.
        if (found == 0)
            found = FindWindow(display, children[i], title);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

}   // namespace

bool CloseWindowWhenShown(const std::string& display, const std::string& title, int timeoutMs)
{
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr)
        return false;
    Window window = 0;
    // The lambda leaves the match in window, which is therefore nonzero whenever shown is true.
    const bool shown =
        WaitFor([&] { return (window = FindWindow(x, DefaultRootWindow(x), title)) != 0; }, timeoutMs);
    if (shown) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        // Format 32 means the data is read as longs, here the protocol atom and a timestamp.
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the event goes to the client that created the window.
        XSendEvent(x, window, False, NoEventMask, &close);
        XFlush(x);
    }
    XCloseDisplay(x);
    // True means the request was sent, not that the window has closed.
    return shown;
}
