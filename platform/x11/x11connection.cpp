#include "platform/x11/x11connection.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include <X11/Xlib.h>

namespace {

std::mutex g_ownLock;
std::set<Display*> g_own;
XIOErrorHandler g_previous = nullptr;
std::atomic<bool> g_toolkitClosing{false};
const char* g_toolkitProgram = "";

// Returns for our connections (Xlib then calls the connection's exit handler, which marks
// it lost); hands every other connection to the handler it replaced.
int OnIoError(Display* display)
{
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard hold(g_ownLock);
        if (g_own.count(display) != 0)
            return 0;
        previous = g_previous;
    }
    return previous ? previous(display) : 0;
}

void Own(Display* display)
{
    std::lock_guard hold(g_ownLock);
    // Installed again when another handler took the place since: the toolkit may set its
    // own after our first connection.
    XIOErrorHandler current = XSetIOErrorHandler(&OnIoError);
    if (current != &OnIoError)
        g_previous = current;
    g_own.insert(display);
}

void Disown(Display* display)
{
    std::lock_guard hold(g_ownLock);
    g_own.erase(display);
}

}   // namespace

std::unique_ptr<X11Connection> X11Connection::Open(const std::string& display)
{
    Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!connection)
        return nullptr;
    return std::unique_ptr<X11Connection>(new X11Connection(connection));
}

X11Connection::X11Connection(_XDisplay* display) : m_display(display)
{
    Own(m_display);
    XSetIOErrorExitHandler(m_display, &X11Connection::OnLost, this);
}

X11Connection::~X11Connection()
{
    // On a lost connection Xlib sends nothing more: its closing requests and sync return at
    // once, and only the memory is freed. Our handler stays in charge until then.
    XCloseDisplay(m_display);
    Disown(m_display);
}

void X11Connection::OnLost(_XDisplay*, void* self)
{
    static_cast<X11Connection*>(self)->m_lost.store(true);
}

// Xlib returns from here into the request that met the loss, which has no room to go on.
void OnToolkitLost(Display* display, void*)
{
    if (g_toolkitClosing.load())
        return;
    std::fprintf(stderr, "%s: the X server of display %s went away\n", g_toolkitProgram, DisplayString(display));
    std::fflush(stdout);
    ::_exit(1);
}

void WatchToolkitDisplay(_XDisplay* display, const char* program)
{
    if (!display)
        return;
    g_toolkitProgram = program;
    Own(display);
    XSetIOErrorExitHandler(display, &OnToolkitLost, nullptr);
}

void QuietenToolkitDisplay()
{
    g_toolkitClosing.store(true);
}

bool CanOpenX11Display(const std::string& display, std::string* reason)
{
    Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!connection) {
        if (reason)
            *reason = "the display " + std::string(XDisplayName(display.empty() ? nullptr : display.c_str())) +
                      " cannot be opened";
        return false;
    }
    XCloseDisplay(connection);
    return true;
}
