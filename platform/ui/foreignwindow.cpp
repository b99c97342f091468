/*
 * Models a tree of windows in memory and selects the backend for the running program. Windows live
 * in a map by id, while m_top and the child lists hold ids in stacking order, bottom to top. Hit
 * tests therefore walk these lists backwards, and the visible region loses whatever later entries
 * cover. The simulated follower passes events straight to its stored callback, within the caller's
 * own call.
 */
#include "platform/ui/foreignwindow.h"

#include <QGuiApplication>
#include <algorithm>

void SimForeignWindows::Add(ForeignWindowId window, QRect rect, ForeignWindowId parent, bool visible)
{
    if (window == 0)
        return;
    // Adding a known id again first drops the old window with its whole subtree, so the id is not
    // listed twice and the new window lands on top of its siblings.
    Remove(window);
    m_windows[window] = Window{rect, parent, visible, {}};
    if (parent == 0) {
        m_top.push_back(window);
    } else if (auto found = m_windows.find(parent); found != m_windows.end()) {
        found->second.children.push_back(window);
    }
}

void SimForeignWindows::Remove(ForeignWindowId window)
{
    auto found = m_windows.find(window);
    if (found == m_windows.end())
        return;
    // A copy, because each recursive Remove erases the child from the very list being walked.
    const std::vector<ForeignWindowId> children = found->second.children;
    for (ForeignWindowId child : children)
        Remove(child);
    found = m_windows.find(window);
    // Read before the erase, which destroys the entry that holds it.
    const ForeignWindowId parent = found->second.parent;
    m_windows.erase(found);
    std::erase(m_top, window);
    // Id 0 is not a key of the map, so nothing is found here for a top-level window; that case was
    // handled through m_top.
    if (auto p = m_windows.find(parent); p != m_windows.end())
        std::erase(p->second.children, window);
}

void SimForeignWindows::Raise(ForeignWindowId window)
{
    auto found = m_windows.find(window);
    if (found == m_windows.end())
        return;
    std::vector<ForeignWindowId>* list = &m_top;
    if (found->second.parent != 0)
        list = &m_windows[found->second.parent].children;
    // The end of the list is the top of the stack. Only the order among siblings changes; the
    // window's children stay in its own list.
    std::erase(*list, window);
    list->push_back(window);
}

void SimForeignWindows::SetVisible(ForeignWindowId window, bool visible)
{
    if (auto found = m_windows.find(window); found != m_windows.end())
        found->second.visible = visible;
}

bool SimForeignWindows::Exists(ForeignWindowId window) const
{
    return m_windows.count(window) != 0;
}

// Child rectangles are relative to their parent, so the top-left corners of all ancestors are
// added up: a child at (10, 5) in a top-level window at (100, 50) lands at (110, 55). An unknown
// id on the way up gives an empty rectangle.
QRect SimForeignWindows::ClientRect(ForeignWindowId window) const
{
    QPoint offset;
    QRect rect;
    for (ForeignWindowId w = window; w != 0;) {
        const auto found = m_windows.find(w);
        if (found == m_windows.end())
            return {};
        if (w == window)
            rect = found->second.rect;
        else
            offset += found->second.rect.topLeft();
        w = found->second.parent;
    }
    return rect.translated(offset);
}

QRegion SimForeignWindows::VisibleRegion(ForeignWindowId window) const
{
    const auto found = m_windows.find(window);
    if (found == m_windows.end() || !found->second.visible)
        return {};
    const QRect mine = ClientRect(window);
    QRegion region(mine);
    if (!m_screen.isEmpty())
        region &= m_screen;
    // Covered by the later siblings of the window and of each of its ancestors.
    for (ForeignWindowId w = window; w != 0;) {
        const auto self = m_windows.find(w);
        const std::vector<ForeignWindowId> siblings = Siblings(self->second.parent);
        auto at = std::find(siblings.begin(), siblings.end(), w);
        // Starts one past the window itself, since entries before it lie underneath. A 100 wide
        // window at x = 0 with a later, equally tall sibling from x = 60 keeps its left 60
        // columns.
        for (++at; at != siblings.end(); ++at)
            if (m_windows.at(*at).visible)
                region -= ClientRect(*at);
        w = self->second.parent;
    }
    return region.translated(-mine.topLeft());
}

std::vector<ForeignWindowId> SimForeignWindows::Siblings(ForeignWindowId parent) const
{
    if (parent == 0)
        return m_top;
    const auto found = m_windows.find(parent);
    return found == m_windows.end() ? std::vector<ForeignWindowId>{} : found->second.children;
}

std::vector<ForeignChild> SimForeignWindows::Children(ForeignWindowId window) const
{
    std::vector<ForeignChild> out;
    const auto found = m_windows.find(window);
    if (found == m_windows.end())
        return out;
    for (ForeignWindowId child : found->second.children) {
        const Window& c = m_windows.at(child);
        out.push_back(ForeignChild{child, c.rect, c.visible});
    }
    return out;
}

// The id must be in the map, as at() throws otherwise. The point is relative to this window and is
// shifted at each level: (15, 20) inside a child at (10, 10) becomes (5, 10). Without a visible
// child under the point, the window itself is the answer.
ForeignWindowId SimForeignWindows::Deepest(ForeignWindowId window, QPoint local) const
{
    const Window& w = m_windows.at(window);
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
        const Window& c = m_windows.at(*it);
        if (c.visible && c.rect.contains(local))
            return Deepest(*it, local - c.rect.topLeft());
    }
    return window;
}

ForeignWindowId SimForeignWindows::WindowAt(QPoint screen) const
{
    for (auto it = m_top.rbegin(); it != m_top.rend(); ++it) {
        const Window& w = m_windows.at(*it);
        // A hidden top-level window is passed over with its children, and the search goes on below
        // it.
        if (w.visible && w.rect.contains(screen))
            return Deepest(*it, screen - w.rect.topLeft());
    }
    return 0;
}

bool SimPointerFollower::Start(Callback callback)
{
    m_callback = std::move(callback);
    // Counts each call, including one with an empty callback that returns false.
    ++m_starts;
    return static_cast<bool>(m_callback);
}

void SimPointerFollower::Stop()
{
    m_callback = nullptr;
}

void SimPointerFollower::Move(QPoint screen)
{
    if (m_callback) {
        // A copy: the callback may stop the follower.
        Callback call = m_callback;
        call(PointerEvent{PointerEvent::Move, screen});
    }
}

void SimPointerFollower::ButtonUp(QPoint screen)
{
    if (m_callback) {
        // Copied as in Move: a Stop from within the call would otherwise destroy the function
        // while it runs.
        Callback call = m_callback;
        call(PointerEvent{PointerEvent::ButtonUp, screen});
    }
}

std::unique_ptr<IForeignWindows> CreateForeignWindows()
{
    // A null result from the X11 backend falls through to the null backend, so callers get a
    // usable object either way.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (auto x11 = CreateX11ForeignWindows())
            return x11;
    return std::make_unique<NullForeignWindows>();
}

std::unique_ptr<IPointerFollower> CreatePointerFollower()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (auto x11 = CreateX11PointerFollower())
            return x11;
    return std::make_unique<NullPointerFollower>();
}
