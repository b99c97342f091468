/*
 * Places push buttons inside the right end of a line edit and runs the Tab order across them.
 * AttachBuddies takes over the buttons and links each back to the edit; after that every resize
 * lays them out again. Both classes catch Tab in event() and hand it to FocusFromEdit or
 * FocusFromBuddy, which look for a usable buddy first and then walk the window's focus chain past
 * the edit and its children.
 */
#include "client/editwithbuddies.h"

#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// The mask also matches policies that contain TabFocus, such as StrongFocus, while a click-only
// widget is passed over.
bool TakesTab(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// Gives the focus the way the keyboard does and selects the whole text where there is one.
void FocusAndSelect(QWidget* widget, bool forward)
{
    widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->selectAll();
}

// Tab or Shift+Tab without Ctrl or Alt: true and the direction.
bool IsTabKey(QEvent* event, bool& forward)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The cast is valid only because the event type was checked first.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift held; both mean backward.
    if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier))) {
        forward = false;
        return true;
    }
    if (key->key() == Qt::Key_Tab) {
        forward = true;
        return true;
    }
    return false;
}

}   // namespace

// Tab is caught here because QWidget::event would otherwise move the focus by itself before
// keyPressEvent. The key counts as handled even when no target was found; a button not attached to
// an edit behaves as a plain QPushButton.
bool CButtonBuddy::event(QEvent* event)
{
    bool forward = true;
    if (m_edit != nullptr && IsTabKey(event, forward)) {
        m_edit->FocusFromBuddy(this, forward);
        return true;
    }
    return QPushButton::event(event);
}

void CButtonBuddy::focusOutEvent(QFocusEvent* event)
{
    setDefault(false);
    QPushButton::focusOutEvent(event);
}

void CEditWithBuddies::AttachBuddies(CButtonBuddy* first, CButtonBuddy* second)
{
    if (first == nullptr)
        return;
    m_buddies.clear();
    m_buddies.push_back(first);
    if (second != nullptr)
        m_buddies.push_back(second);
    // The edit reaches the right edge of its last buddy, as the dialog laid them out.
    const CButtonBuddy* last = m_buddies.back();
    // The two geometries can be compared only while edit and buddy share a parent, so this comes
    // before the reparenting below. With the edit at x 10 and the last buddy at x 200, 30 wide,
    // the edit becomes 230 - 10 = 220 wide.
    if (last->parentWidget() == parentWidget()) {
        const int right = last->geometry().x() + last->geometry().width();
        if (right > geometry().x())
            setGeometry(geometry().x(), geometry().y(), right - geometry().x(), geometry().height());
    }
    for (CButtonBuddy* buddy : m_buddies) {
        buddy->m_edit = this;
        buddy->setParent(this);
        // setParent hides a widget, so each buddy has to be shown again.
        buddy->show();
    }
    // The buddies sit after the edit in the tab order.
    QWidget* previous = this;
    for (CButtonBuddy* buddy : m_buddies) {
        setTabOrder(previous, buddy);
        previous = buddy;
    }
    // Needed even when the width did not change and no resize event follows.
    PlaceBuddies();
}

void CEditWithBuddies::PlaceBuddies()
{
    if (m_buddies.empty())
        return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    const QRect inside = rect().adjusted(frame, frame, -frame, -frame);
    int right = inside.x() + inside.width();
    int total = 0;
    // Goes from the last buddy to the first, moving the right edge leftward. With the inside
    // ending at 202 and widths 30 and 40, the second buddy starts at 162, the first at 132, and
    // the text margin becomes 70.
    for (auto it = m_buddies.rbegin(); it != m_buddies.rend(); ++it) {
        const int width = (*it)->width();
        right -= width;
        (*it)->setGeometry(right, inside.y(), width, inside.height());
        total += width;
    }
    QMargins margins = textMargins();
    margins.setRight(total);
    setTextMargins(margins);
}

void CEditWithBuddies::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    PlaceBuddies();
}

QWidget* CEditWithBuddies::DialogNeighbour(bool forward) const
{
    const QWidget* self = this;
    QWidget* candidate = forward ? nextInFocusChain() : previousInFocusChain();
    // The focus chain is a ring, so coming back to the edit means that no control qualified.
    // Children of the edit, the buddies among them, are skipped.
    while (candidate != nullptr && candidate != self) {
        if (!isAncestorOf(candidate) && candidate->window() == window() && TakesTab(candidate))
            return candidate;
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    }
    return nullptr;
}

bool CEditWithBuddies::FocusFromEdit(bool forward)
{
    QWidget* target = nullptr;
    // Going backward leaves the buddies out, since they come after the edit.
    if (forward) {
        for (CButtonBuddy* buddy : m_buddies) {
            if (TakesTab(buddy)) {
                target = buddy;
                break;
            }
        }
    }
    if (target == nullptr)
        target = DialogNeighbour(forward);
    if (target == nullptr)
        return false;
    FocusAndSelect(target, forward);
    return true;
}

bool CEditWithBuddies::FocusFromBuddy(CButtonBuddy* buddy, bool forward)
{
    QWidget* target = nullptr;
    const auto at = std::find(m_buddies.begin(), m_buddies.end(), buddy);
    if (at != m_buddies.end()) {
        if (forward) {
            for (auto it = at + 1; it != m_buddies.end() && target == nullptr; ++it)
                target = TakesTab(*it) ? *it : nullptr;
        } else {
            // A reverse iterator made from `at` starts at the element before it, so the buddy
            // itself is never its own target. For the first buddy the loop is empty and the focus
            // goes to the control before the edit, not to the edit.
            for (auto it = std::make_reverse_iterator(at); it != m_buddies.rend() && target == nullptr; ++it)
                target = TakesTab(*it) ? *it : nullptr;
        }
    }
    if (target == nullptr)
        target = DialogNeighbour(forward);
    if (target == nullptr)
        return false;
    FocusAndSelect(target, forward);
    return true;
}

bool CEditWithBuddies::event(QEvent* event)
{
    bool forward = true;
    if (!m_buddies.empty() && IsTabKey(event, forward)) {
        // Tab characters never reach the text.
        FocusFromEdit(forward);
        return true;
    }
    return QLineEdit::event(event);
}
