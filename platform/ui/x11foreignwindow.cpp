// The X11 backend of foreign windows and of the pointer follower, each on a connection of
// its own, which a lost X server only marks lost. A window may vanish between two
// requests; the errors that causes are trapped and turn into "no window".
#include "platform/ui/foreignwindow.h"

#include <QTimer>
#include <mutex>
#include <vector>

#include "platform/x11/x11connection.h"

// Xlib's macros (Status, None, Bool...) would break Qt's headers: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Xlib has one error handler for the whole process, not one per connection, so all traps share
// this lock whatever display they use.
std::mutex g_x11TrapLock;
int g_x11Errors = 0;

// Xlib ignores the returned value. Its default handler would print the error and exit.
int CountX11Error(Display*, XErrorEvent*)
{
    ++g_x11Errors;
    return 0;
}

// Runs requests with X errors counted instead of ending the program; true when none came.
template <typename F>
bool TrapX11(Display* display, F&& requests)
{
    // Held until the old handler is back. The mutex is not recursive, so the requests passed in
    // must not call TrapX11 themselves.
    std::lock_guard guard(g_x11TrapLock);
    // Errors of earlier requests are still on their way; this brings them in under the old
    // handler, so they are not counted here.
    XSync(display, False);
    g_x11Errors = 0;
    XErrorHandler previous = XSetErrorHandler(CountX11Error);
    requests();
    // Requests without a reply report their errors later. This waits for them while the counting
    // handler is still in place.
    XSync(display, False);
    XSetErrorHandler(previous);
    return g_x11Errors == 0;
}


// Keeps no picture of the windows: each call asks the server afresh, in several separate requests.
// Any of them may find the window gone, so each step has its own way out.
class X11ForeignWindows final : public IForeignWindows {
public:
    explicit X11ForeignWindows(std::unique_ptr<X11Connection> connection)
        : m_connection(std::move(connection)), m_display(m_connection->Get()), m_root(DefaultRootWindow(m_display))
    {
    }

    bool Exists(ForeignWindowId window) const override
    {
        XWindowAttributes attributes{};
        return Attributes(window, attributes);
    }

    QRect ClientRect(ForeignWindowId window) const override
    {
        XWindowAttributes attributes{};
        if (!Attributes(window, attributes))
            return {};
        int x = 0;
        int y = 0;
        Window child = 0;
        bool ok = false;
        // The position in the attributes is relative to the parent, so the window's origin is
        // translated to the root to get screen coordinates. The window may vanish after its
        // attributes were read, hence the second check.
        if (!TrapX11(m_display, [&] { ok = XTranslateCoordinates(m_display, window, m_root, 0, 0, &x, &y, &child); }) ||
            !ok)
            return {};
        return QRect(x, y, attributes.width, attributes.height);
    }

    // Starts from the whole window in screen coordinates, cuts it to the screen, then takes away
    // what lies above it at each level up to the root. The window's own children are not taken
    // away.
    QRegion VisibleRegion(ForeignWindowId window) const override
    {
        XWindowAttributes attributes{};
        // Viewable means that the window and all its ancestors are mapped; otherwise nothing of it
        // can be seen.
        if (!Attributes(window, attributes) || attributes.map_state != IsViewable)
            return {};
        const QRect mine = ClientRect(window);
        XWindowAttributes rootAttributes{};
        QRegion region(mine);
        if (Attributes(m_root, rootAttributes))
            region &= QRect(0, 0, rootAttributes.width, rootAttributes.height);
        // Every window on the way up is covered by its later (higher) mapped siblings.
        Window current = window;
        // The walk ends at the root, which has no siblings. The depth limit keeps it finite even
        // if windows are moved between parents meanwhile. If a level cannot be read, the region
        // found so far is returned.
        for (int depth = 0; depth < 64 && current != m_root && current != 0; ++depth) {
            const Window parent = Parent(current);
            if (parent == 0)
                break;
            std::vector<Window> siblings;
            if (!QueryChildren(parent, siblings))
                break;
            // The list runs from bottom to top, so only siblings that come after the current
            // window can cover it.
            bool seen = false;
            for (Window sibling : siblings) {
                if (sibling == current) {
                    seen = true;
                    continue;
                }
                XWindowAttributes a{};
                // InputOnly windows show nothing and hide nothing. A sibling that vanishes after
                // this check gives an empty rect and so takes nothing away.
                if (seen && Attributes(sibling, a) && a.map_state == IsViewable && a.c_class == InputOutput)
                    region -= ClientRect(static_cast<ForeignWindowId>(sibling));
            }
            current = parent;
        }
        // Back to the window's own coordinates: a window at 100, 100 covered from 350, 250 on
        // loses the part that starts at 250, 150.
        return region.translated(-mine.topLeft());
    }

    std::vector<ForeignChild> Children(ForeignWindowId window) const override
    {
        std::vector<ForeignChild> out;
        std::vector<Window> children;
        if (window == 0 || !QueryChildren(window, children))
            return out;
        for (Window child : children) {
            XWindowAttributes attributes{};
            // A child destroyed since the list was read is left out; unmapped children stay in,
            // marked as not visible.
            if (!Attributes(child, attributes))
                continue;
            out.push_back(ForeignChild{static_cast<ForeignWindowId>(child),
                                       QRect(attributes.x, attributes.y, attributes.width, attributes.height),
                                       attributes.map_state == IsViewable});
        }
        return out;
    }

    // Goes down from the root, one level per round, and returns the deepest mapped window under
    // the point, or 0 if only the root is there. With a host at 100, 100 and its child at 10, 20,
    // the point 115, 125 becomes 15, 25 in the host and 5, 5 in the child, where the search ends.
    ForeignWindowId WindowAt(QPoint screen) const override
    {
        Window from = m_root;
        int x = screen.x();
        int y = screen.y();
        Window found = 0;
        for (int depth = 0; depth < 64; ++depth) {
            Window child = 0;
            int cx = 0;
            int cy = 0;
            bool ok = false;
            // Source and destination are the same window, so the coordinates stay as they are; the
            // call is made for the child it reports under the point.
            if (!TrapX11(m_display, [&] { ok = XTranslateCoordinates(m_display, from, from, x, y, &cx, &cy, &child); }) ||
                !ok || child == 0)
                break;
            int lx = 0;
            int ly = 0;
            Window unused = 0;
            // Turns the point into the child's coordinates for the next round. If the child is
            // gone by now, the last window found stands.
            if (!TrapX11(m_display, [&] { ok = XTranslateCoordinates(m_display, from, child, x, y, &lx, &ly, &unused); }) ||
                !ok)
                break;
            found = child;
            from = child;
            x = lx;
            y = ly;
        }
        return static_cast<ForeignWindowId>(found);
    }

private:
    // The children in stacking order, bottom to top.
    bool QueryChildren(Window window, std::vector<Window>& out) const
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        bool ok = false;
        if (!TrapX11(m_display, [&] { ok = XQueryTree(m_display, window, &root, &parent, &children, &count); }) || !ok)
            return false;
        out.assign(children, children + count);
        // Xlib allocates the list and the caller frees it; it is null for a window without
        // children.
        if (children)
            XFree(children);
        return true;
    }

    // Gives 0 for the root, which has no parent, and also when the request fails; VisibleRegion
    // stops its walk on either.
    Window Parent(Window window) const
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        bool ok = false;
        if (!TrapX11(m_display, [&] { ok = XQueryTree(m_display, window, &root, &parent, &children, &count); }) || !ok)
            return 0;
        if (children)
            XFree(children);
        return parent;
    }

    bool Attributes(ForeignWindowId window, XWindowAttributes& attributes) const
    {
        // Id 0 names no window, and a lost connection must get no more requests. Exists,
        // ClientRect and VisibleRegion all pass through here first.
        if (window == 0 || m_connection->Lost())
            return false;
        Status status = 0;
        return TrapX11(m_display, [&] { status = XGetWindowAttributes(m_display, window, &attributes); }) &&
               status != 0;
    }

    // Must stay declared before the display and the root, which are initialised from it in this
    // order.
    std::unique_ptr<X11Connection> m_connection;
    Display* m_display;
    Window m_root;
};

// Samples the pointer: a changed position is a move, the first button going up a release.
class X11PointerFollower final : public IPointerFollower {
public:
    X11PointerFollower(std::unique_ptr<X11Connection> connection, int periodMs)
        : m_connection(std::move(connection)), m_display(m_connection->Get())
    {
        m_timer.setInterval(periodMs);
        // The lambda holds a bare pointer to this object. That works because the timer is a
        // member, so the connection ends together with the follower.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Sample(); });
    }
    ~X11PointerFollower() override
    {
        m_timer.stop();
    }

    bool Start(Callback callback) override
    {
        m_callback = std::move(callback);
        if (!m_callback)
            return false;
        // Makes the next sample report a move even if the pointer rests, and keeps a button state
        // left from an earlier run from counting as a release.
        m_first = true;
        m_timer.start();
        return true;
    }

    void Stop() override
    {
        // May be called from inside the callback: Sample runs a copy, so clearing the member does
        // not destroy the function being executed.
        m_timer.stop();
        m_callback = nullptr;
    }

    bool Following() const override { return static_cast<bool>(m_callback); }

private:
    void Sample()
    {
        Window root = 0;
        Window child = 0;
        int x = 0;
        int y = 0;
        int wx = 0;
        int wy = 0;
        unsigned mask = 0;
        if (m_connection->Lost())
            return;
        // False means that the pointer is on another screen than this root; the sample is dropped
        // and the last state kept.
        if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask))
            return;
        const QPoint at(x, y);
        const bool down = (mask & Button1Mask) != 0;
        const bool moved = m_first || at != m_last;
        // Needs a sample with the button down before one with it up, so a click that fits between
        // two samples goes unnoticed.
        const bool released = !m_first && m_down && !down;
        // The new state is stored before any callback runs, so a callback that calls Start again
        // does not have its fresh m_first overwritten.
        m_first = false;
        m_last = at;
        m_down = down;
        // The callback may stop the follower: work on a copy.
        Callback call = m_callback;
        if (moved && call)
            call(PointerEvent{PointerEvent::Move, at});
        // The move callback just before may have stopped the follower; checking the member again
        // then holds the release back.
        if (released && call && m_callback)
            call(PointerEvent{PointerEvent::ButtonUp, at});
    }

    std::unique_ptr<X11Connection> m_connection;
    Display* m_display;
    QTimer m_timer;
    Callback m_callback;
    QPoint m_last;
    bool m_down = false;
    bool m_first = true;
};

}   // namespace

std::unique_ptr<IForeignWindows> CreateX11ForeignWindows(const std::string& display)
{
    // Without a connection the caller gets null, so the classes can count on a valid one in their
    // constructors.
    std::unique_ptr<X11Connection> connection = X11Connection::Open(display);
    if (!connection)
        return nullptr;
    return std::make_unique<X11ForeignWindows>(std::move(connection));
}

std::unique_ptr<IPointerFollower> CreateX11PointerFollower(const std::string& display, int periodMs)
{
    std::unique_ptr<X11Connection> connection = X11Connection::Open(display);
    if (!connection)
        return nullptr;
    // At least one millisecond: a timer with interval 0 would fire on each pass of the event loop
    // and keep it busy.
    return std::make_unique<X11PointerFollower>(std::move(connection), periodMs < 1 ? 1 : periodMs);
}
