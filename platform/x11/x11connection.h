#pragma once
// A connection of our own to an X server, beside the toolkit's.
//
// Xlib has one I/O error handler per process, and the one the toolkit installs ends the
// program, logging on the way, also while the program is stopping. A connection opened here
// that loses its server is only marked lost instead: Xlib's calls on it return at once,
// reads find nothing, and closing it sends nothing. Connections Xlib opened elsewhere still
// reach the handler that was there before.
//
// Used on the thread that opened it; Lost() may be read from any thread.

#include <atomic>
#include <memory>
#include <string>

struct _XDisplay;

class X11Connection {
public:
    // Opens `display` (empty: $DISPLAY); null when it cannot be opened.
    static std::unique_ptr<X11Connection> Open(const std::string& display);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    _XDisplay* Get() const { return m_display; }
    // True once the server went away (or the connection broke).
    bool Lost() const { return m_lost.load(); }

private:
    explicit X11Connection(_XDisplay* display);
    static void OnLost(_XDisplay* display, void* self);

    _XDisplay* m_display;
    std::atomic<bool> m_lost{false};
};

// The toolkit's own Xlib connection, which the toolkit keeps using and closes itself. Xlib
// cannot go on with it once its server went away: the toolkit's XCB side holds the socket
// between Xlib's requests, taking it back fails, and the next request finds no room and is
// written through a null pointer. So its loss ends the program at once: one line on stderr
// naming the display, status 1, and no destructor runs under threads that still run. Call
// once, after the toolkit opened it, on the GUI thread; `program` begins the line.
void WatchToolkitDisplay(_XDisplay* display, const char* program);

// From here on only the toolkit's close of its connection is left, which needs no room: a
// loss it meets passes quietly, and the program ends as it was going to. Call just before the
// toolkit goes.
void QuietenToolkitDisplay();

// Whether `display` (empty: $DISPLAY) can be opened; on failure `reason` says why.
bool CanOpenX11Display(const std::string& display, std::string* reason);
