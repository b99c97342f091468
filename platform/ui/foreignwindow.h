#pragma once
// Other programs' windows and the pointer outside our own windows.
//
// IForeignWindows answers questions about a window of another process by its id (on X11
// the X window id): whether it exists, its client area on the screen, the part of it that
// is visible on the screen, its child windows and the window under a screen point.
// IPointerFollower reports pointer moves and releases of the first button wherever the
// pointer is, so a drag that began in another program's window can be followed.
//
// Backends: X11 (an own connection to the display; the follower samples the pointer on a
// timer of the GUI thread, so no event is taken away from the program that owns the
// window), a null backend for displays without such access (Wayland, offscreen: no window
// exists and nothing is followed), and simulators for tests.
//
// Threads: the GUI thread. A follower's callback runs on the GUI thread.

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using ForeignWindowId = std::uint32_t;   // 0: no window

struct ForeignChild {
    ForeignWindowId id = 0;
    QRect rect;            // in the parent's client coordinates
    bool visible = false;  // mapped and viewable
};

class IForeignWindows {
public:
    virtual ~IForeignWindows() = default;
    virtual bool Exists(ForeignWindowId window) const = 0;
    // The client area in screen coordinates; an empty rectangle when the window is gone.
    virtual QRect ClientRect(ForeignWindowId window) const = 0;
    // The part of the window that is visible on the screen, in the window's own coordinates
    // (not covered by windows above it, inside the screen).
    virtual QRegion VisibleRegion(ForeignWindowId window) const = 0;
    virtual std::vector<ForeignChild> Children(ForeignWindowId window) const = 0;
    // The deepest window under a screen point; 0 when none is known.
    virtual ForeignWindowId WindowAt(QPoint screen) const = 0;
};

struct PointerEvent {
    enum Kind { Move, ButtonUp };
    Kind kind = Move;
    QPoint screen;
};

class IPointerFollower {
public:
    using Callback = std::function<void(const PointerEvent&)>;
    virtual ~IPointerFollower() = default;
    // Starts following (replacing an earlier callback); false when this backend cannot.
    virtual bool Start(Callback callback) = 0;
    virtual void Stop() = 0;
    virtual bool Following() const = 0;
};

// The null backend.
class NullForeignWindows final : public IForeignWindows {
public:
    bool Exists(ForeignWindowId) const override { return false; }
    QRect ClientRect(ForeignWindowId) const override { return {}; }
    QRegion VisibleRegion(ForeignWindowId) const override { return {}; }
    std::vector<ForeignChild> Children(ForeignWindowId) const override { return {}; }
    ForeignWindowId WindowAt(QPoint) const override { return 0; }
};

class NullPointerFollower final : public IPointerFollower {
public:
    bool Start(Callback) override { return false; }
    void Stop() override {}
    bool Following() const override { return false; }
};

// Simulated windows. Knobs: Add (a top-level or child window with its client rectangle,
// screen coordinates for a top-level one, parent coordinates for a child), Remove, Raise
// (to the top of its siblings), SetVisible. Later top-level windows lie above earlier ones.
class SimForeignWindows final : public IForeignWindows {
public:
    void Add(ForeignWindowId window, QRect rect, ForeignWindowId parent = 0, bool visible = true);
    void Remove(ForeignWindowId window);
    void Raise(ForeignWindowId window);
    void SetVisible(ForeignWindowId window, bool visible);
    // The screen the visible regions are cut to; empty: no limit.
    void SetScreen(QRect screen) { m_screen = screen; }

    bool Exists(ForeignWindowId window) const override;
    QRect ClientRect(ForeignWindowId window) const override;
    QRegion VisibleRegion(ForeignWindowId window) const override;
    std::vector<ForeignChild> Children(ForeignWindowId window) const override;
    ForeignWindowId WindowAt(QPoint screen) const override;

private:
    struct Window {
        QRect rect;
        ForeignWindowId parent = 0;
        bool visible = true;
        std::vector<ForeignWindowId> children;   // bottom to top
    };
    std::vector<ForeignWindowId> Siblings(ForeignWindowId parent) const;
    ForeignWindowId Deepest(ForeignWindowId window, QPoint local) const;

    std::map<ForeignWindowId, Window> m_windows;
    std::vector<ForeignWindowId> m_top;   // bottom to top
    QRect m_screen;
};

// A simulated follower. Knobs: Move and ButtonUp deliver an event while following.
class SimPointerFollower final : public IPointerFollower {
public:
    bool Start(Callback callback) override;
    void Stop() override;
    bool Following() const override { return static_cast<bool>(m_callback); }

    void Move(QPoint screen);
    void ButtonUp(QPoint screen);
    int Starts() const { return m_starts; }

private:
    Callback m_callback;
    int m_starts = 0;
};

// The X11 backend on the given display ("" for $DISPLAY); null when it cannot be opened.
std::unique_ptr<IForeignWindows> CreateX11ForeignWindows(const std::string& display = {});
// periodMs: how often the pointer is sampled.
std::unique_ptr<IPointerFollower> CreateX11PointerFollower(const std::string& display = {}, int periodMs = 15);
// The backend for this program's display: X11 when the Qt platform is "xcb" and the
// display opens, the null backend otherwise.
std::unique_ptr<IForeignWindows> CreateForeignWindows();
std::unique_ptr<IPointerFollower> CreatePointerFollower();
