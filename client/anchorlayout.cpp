/*
 * Notes how far controls stand from their parent's edges or centre and puts them back by those
 * numbers when the parent's size has changed. AddControl runs Measure once per axis, and Apply
 * runs its inverse, Place, with the same flags; the stored pair means nothing without them. Apply
 * does not renew the numbers, so rounding does not build up over many resizes, but a control must
 * stand in its intended place when it is added.
 */
#include "client/anchorlayout.h"

CAnchorLayout::CAnchorLayout(QWidget* parent) : m_parent(parent) {}

// Right flag alone, parent 0 to 200, control 150 to 190: gives 50 and 10. Place in a parent of 300
// then yields 250 to 290.
CAnchorLayout::Axis CAnchorLayout::Measure(int parentLow, int parentHigh, int low, int high, bool lowFlag,
                                           bool highFlag, bool centre)
{
    // Centring overrides the edge flags. Parent 200, control 80 to 140: offset -10, size 60; a
    // negative offset lies right of the centre.
    if (centre)
        return Axis{(parentHigh - low - high) / 2, high - low};
    return Axis{lowFlag ? low - parentLow : parentHigh - low, highFlag ? parentHigh - high : high - parentLow};
}

std::pair<int, int> CAnchorLayout::Place(const Axis& axis, int parentLow, int parentHigh, bool lowFlag,
                                         bool highFlag, bool centre)
{
    if (centre) {
        // Continuing that example in a parent 300 wide: 150 + 10 - 30 = 130, so the control spans
        // 130 to 190.
        const int low = parentHigh / 2 - axis.first - axis.second / 2;
        return {low, low + axis.second};
    }
    return {lowFlag ? parentLow + axis.first : parentHigh - axis.first,
            highFlag ? parentHigh - axis.second : parentLow + axis.second};
}

bool CAnchorLayout::AddControl(QWidget* child, UINT flags)
{
    if (child == nullptr || m_parent == nullptr)
        return false;
    // Rectangles with exclusive right and bottom edges, in the parent's client coordinates.
    const QRect p = m_parent->rect();
    const QRect c = child->geometry();
    Entry entry;
    entry.child = child;
    entry.flags = flags;
    // The sum x + width gives the exclusive edge; QRect::right() would be one less.
    entry.horizontal = Measure(p.x(), p.x() + p.width(), c.x(), c.x() + c.width(), flags & kAnchorLeft,
                               flags & kAnchorRight, flags & kAnchorCentreH);
    entry.vertical = Measure(p.y(), p.y() + p.height(), c.y(), c.y() + c.height(), flags & kAnchorTop,
                             flags & kAnchorBottom, flags & kAnchorCentreV);
    m_entries.push_back(entry);
    return true;
}

void CAnchorLayout::Apply()
{
    if (!m_enabled || m_parent == nullptr)
        return;
    const QRect p = m_parent->rect();
    for (const Entry& entry : m_entries) {
        // The QPointer turns null when the widget is destroyed, so entries may outlive their
        // controls.
        if (!entry.active || entry.child.isNull())
            continue;
        const auto [left, right] = Place(entry.horizontal, p.x(), p.x() + p.width(), entry.flags & kAnchorLeft,
                                         entry.flags & kAnchorRight, entry.flags & kAnchorCentreH);
        const auto [top, bottom] = Place(entry.vertical, p.y(), p.y() + p.height(), entry.flags & kAnchorTop,
                                         entry.flags & kAnchorBottom, entry.flags & kAnchorCentreV);
        // A stretched control with distances 10 and 10 in a parent 15 wide would get width -5; it
        // gets 0.
        entry.child->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
    }
}
