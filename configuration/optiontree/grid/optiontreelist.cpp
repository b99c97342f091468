/*
 * Paints the grid's rows and turns mouse, wheel and key input into calls on the grid, reached
 * through m_grid. The grid owns the focus, splitter and scroll positions; this pane keeps the
 * scroll bar, the drag state and a content height it sums afresh for each scroll calculation.
 * Whatever opens or closes a row goes on to recompute the scroll range, ask for a repaint and drop
 * a focus that is no longer displayed, in that order. Input handlers return early unless a grid is
 * set and enabled, and rows are drawn only after the grid's layout pass has run.
 */
#include "configuration/optiontree/grid/optiontreelist.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>

#include "configuration/optiontree/grid/optiontreecodes.h"
#include "configuration/optiontree/grid/optiontreeitem.h"

using namespace OptionTree;

namespace {

constexpr int kListSysWindow = 5;
constexpr int kListSysButtonFace = 15;
constexpr int kListSysButtonShadow = 16;
constexpr int kListSysButtonHighlight = 20;

// Walks only the root's direct children, so deeper rows count only through the displayed height
// their top-level ancestor reports. A root without children gives 0.
int TotalHeight(IOptionTreeListOwner* grid)
{
    int total = 0;
    for (COptionTreeItem* c = grid->GetRootItem()->GetChild(); c != nullptr; c = c->GetSibling())
        total += c->GetDisplayedHeight();
    return total;
}

}   // namespace

COptionTreeList::COptionTreeList(QWidget* parent)
    : QWidget(parent),
      m_bar(new QScrollBar(Qt::Vertical, this))
{
    m_bar->hide();
    m_bar->setSingleStep(kScrollLine);
    // A click on the bar must not take the keyboard focus away from the pane.
    m_bar->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    // Moves have to arrive with no button held, or UpdateCursor would not run while the mouse
    // merely hovers.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole client area itself
    // before it draws rows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Setting the bar's range or value from code also emits valueChanged. The m_syncingBar flag
    // keeps those changes from re-entering OnVScroll, which would take the focus as well as
    // scroll; only the user's own moves get through.
    QObject::connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_syncingBar)
            OnVScroll(kThumbTrack, value);
    });
}

// Tests isHidden rather than isVisible, because a bar meant to be shown still counts as not
// visible until the pane itself is on screen. With a pane 300 wide and a bar 16 wide the result is
// 284 wide.
QRect COptionTreeList::ClientRect() const
{
    QRect r = rect();
    if (!m_bar->isHidden())
        r.setWidth(std::max(0, r.width() - m_bar->width()));
    return r;
}

void COptionTreeList::PlaceScrollBar()
{
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    m_bar->setGeometry(width() - w, 0, w, height());
}

bool COptionTreeList::InputAllowed() const
{
    return m_grid != nullptr && m_grid->IsGridEnabled();
}

// Brings bar visibility, scroll position and bar range in line with the content height. For a
// height of 200 and content of 500, page is 201 and maxPos 299, so a position of 350 is pulled
// back to 299. Call it after anything that changes row heights or the pane's size.
void COptionTreeList::RecalcScrollRange()
{
    if (m_grid == nullptr)
        return;
    m_total = TotalHeight(m_grid);
    const int clientHeight = height();
    const int page = clientHeight + 1;
    const bool needBar = m_total > clientHeight;
    // True just when the bar's state is wrong: needed but hidden, or shown but not needed. An
    // unchanged bar is not moved here, which is why resizeEvent places it separately.
    if (needBar == m_bar->isHidden()) {
        PlaceScrollBar();
        m_bar->setVisible(needBar);
    }
    const int maxPos = std::max(0, m_total - page);
    if (m_total < page || m_grid->GetScrollPosition() < 0)
        m_grid->SetScrollPosition(0);
    else if (m_grid->GetScrollPosition() > maxPos)
        m_grid->SetScrollPosition(maxPos);
    // setRange may itself change the value to fit the new limits, so the guard has to cover it as
    // well as setValue.
    m_syncingBar = true;
    m_bar->setRange(0, maxPos);
    m_bar->setPageStep(page);
    m_bar->setValue(m_grid->GetScrollPosition());
    m_syncingBar = false;
    // Set again to its own value only now, because showing or hiding the bar has changed the width
    // that ClientRect reports.
    m_grid->SetSplitterPosition(m_grid->GetSplitterPosition(), FALSE);
}

// Clears the focus when its row is no longer displayed, for instance after an ancestor was closed.
// The focus is already null when the owner is notified. A focused row that is still displayed is
// left alone.
void COptionTreeList::DropHiddenFocus()
{
    if (m_grid == nullptr)
        return;
    COptionTreeItem* focused = m_grid->GetFocusedItem();
    if (focused == nullptr || m_grid->IsItemDisplayed(focused))
        return;
    focused->Select(FALSE);
    m_grid->SetFocusedItem(nullptr);
    m_grid->NotifyOwner(kNotifyFocusChanged, nullptr);
    update();
}

// Works from the grid's position, not the bar's, and p counts only for kThumbTrack. With content
// of 500 and a height of 200, a page down from 250 asks for 451 and ends at 299. kOther moves
// nothing but still applies the limits.
void COptionTreeList::OnVScroll(ScrollCode code, int p)
{
    if (m_grid == nullptr)
        return;
    setFocus();
    m_total = TotalHeight(m_grid);
    const int h = height() + 1;
    int s = m_grid->GetScrollPosition();
    switch (code) {
    case kLineUp: s -= kScrollLine; break;
    case kLineDown: s += kScrollLine; break;
    case kPageUp: s -= h; break;
    case kPageDown: s += h; break;
    case kThumbTrack: s = p; break;
    case kOther: break;
    }
    // Upper bound first, then the lower: content shorter than the page stays at 0.
    s = std::max(0, std::min(s, std::max(0, m_total - h)));
    m_grid->SetScrollPosition(s);
    m_syncingBar = true;
    m_bar->setValue(s);
    m_syncingBar = false;
    update();
}

bool COptionTreeList::event(QEvent* event)
{
    // The grid keeps Tab and the arrows for itself instead of moving the dialog's focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Called directly because QWidget::event would use Tab to move the focus between
            // widgets before keyPressEvent saw it.
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void COptionTreeList::paintEvent(QPaintEvent*)
{
    if (m_grid == nullptr)
        return;
    // Must come before the row loop, which starts from the item this layout pass found.
    m_grid->UpdateLayout();
    QPainter dc(this);
    const QRect client = ClientRect();
    const bool enabled = m_grid->IsGridEnabled();
    const QColor face = OptionTreeColor(OptionTreeSysColor(kListSysButtonFace));
    const QColor window = OptionTreeColor(OptionTreeSysColor(kListSysWindow));
    const QColor shadow = OptionTreeColor(OptionTreeSysColor(kListSysButtonShadow));

    if (const QBrush* brush = m_grid->GetBackgroundBrush())
        dc.fillRect(client, *brush);
    else
        dc.fillRect(client, face);
    // Leaves the background brush showing only in a rim two pixels wide. The gutter fill and the
    // frame lines drawn later cover parts of that rim too.
    dc.fillRect(client.adjusted(2, 2, -2, -2), enabled ? window : face);
    const bool plainGutter = (m_grid->GetOptions() & kOptionShadeGutter) == 0 && enabled;
    dc.fillRect(QRect(0, 0, kGutterWidth, client.height()), plainGutter ? window : face);

    // Keeps rows from painting outside the client area. The clip is lifted before the divider and
    // frame, which come after the rows so that no row covers them.
    dc.setClipRect(client);
    for (COptionTreeItem* d = m_grid->LaidOutFirstDisplayedItem(); d != nullptr; d = d->GetNextDisplayed())
        d->DrawRow(&dc, client);
    dc.setClipping(false);

    dc.setPen(shadow);
    dc.drawLine(kGutterWidth, 0, kGutterWidth, client.height() - 1);
    const int r = client.width() - 1, b = client.height() - 1;
    dc.drawLine(0, 0, r, 0);
    dc.drawLine(0, 0, 0, b);
    dc.setPen(OptionTreeColor(OptionTreeSysColor(kListSysButtonHighlight)));
    dc.drawLine(0, b, r, b);
    dc.drawLine(r, 0, r, b);

    if (m_dragging) {
        // The drag bar: a checkerboard inverted onto what lies below.
        dc.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // Ties the pattern to the bar so that it travels with it. At m_dragPos 120 the bar covers
        // x 118 to 121. It is drawn last because it inverts the finished picture, and each move
        // repaints the pane, so no old bar needs erasing.
        dc.setBrushOrigin(m_dragPos - 2, 0);
        dc.fillRect(QRect(m_dragPos - 2, 0, 4, client.height()), QBrush(Qt::white, Qt::Dense4Pattern));
    }
}

void COptionTreeList::resizeEvent(QResizeEvent* event)
{
    // Needed on every resize, since RecalcScrollRange positions the bar only when its visibility
    // flips. The item windows are refreshed after the range, which may have moved the scroll
    // position.
    PlaceScrollBar();
    if (m_grid != nullptr) {
        RecalcScrollRange();
        m_grid->RefreshItemWindows();
        update();
    }
    QWidget::resizeEvent(event);
}

void COptionTreeList::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void COptionTreeList::wheelEvent(QWheelEvent* event)
{
    if (!InputAllowed())
        return;
    // Accepted before the height test, so a wheel turn over content that already fits ends here
    // and does not go on to the parent.
    event->accept();
    m_total = TotalHeight(m_grid);
    if (m_total < ClientRect().height())
        return;
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    setFocus();
    // Only the sign of the delta counts: each event scrolls one kScrollLine step, however large
    // the turn.
    OnVScroll(delta > 0 ? kLineUp : kLineDown, 0);
}

// The caller's old pointer may dangle after a handler, so only the saved id and generation are
// used. A changed generation gives null without a lookup, because the id is valid only in the
// generation it was read in.
COptionTreeItem* COptionTreeList::StillThere(UINT id, unsigned generation)
{
    if (m_grid->GetItemGeneration() != generation)
        return nullptr;
    return m_grid->FindItemById(id);
}

// The owner is notified before the state flips, so it still sees the old one. With invert false
// the row's state is left as it is, but range, picture and focus are brought up to date all the
// same.
void COptionTreeList::Toggle(COptionTreeItem* item, bool invert)
{
    m_grid->NotifyOwner(kNotifyToggling, item);
    if (invert)
        item->SetExpanded(!item->IsExpanded());
    RecalcScrollRange();
    update();
    DropHiddenFocus();
}

// The row's extra handler runs first, whatever part was hit. Splitter, expand box and glyph hits
// then return without touching the selection; any other hit selects the row, or clears selection
// and focus where there is no row.
void COptionTreeList::mousePressEvent(QMouseEvent* event)
{
    if (!InputAllowed() || event->button() != Qt::LeftButton)
        return;
    setFocus();
    const QPoint pt = event->position().toPoint();
    const int hit = m_grid->HitTest(pt);
    COptionTreeItem* item = m_grid->ItemAtPoint(pt);
    if (item != nullptr && item->GetExtraHandler() != nullptr) {
        // The handler may remove rows, this one included.
        const UINT id = item->GetID();
        const unsigned generation = m_grid->GetItemGeneration();
        item->ExtraClick(FALSE, hit);
        item = StillThere(id, generation);
        if (item == nullptr) {
            update();
            return;
        }
    }

    switch (hit) {
    case kHitSplitter:
        m_grid->NotifyOwner(kNotifySplitterDrag, nullptr);
        m_dragging = true;
        // The bar starts on the splitter itself, not under the mouse, and follows the mouse from
        // the first move on.
        m_dragPos = m_grid->GetSplitterPosition();
        update();
        return;
    case kHitExpandBox:
        if (item != nullptr && item->GetChild() != nullptr)
            Toggle(item, true);
        return;
    case kHitGlyph:
        if (item != nullptr)
            Toggle(item, false);
        return;
    default:
        break;
    }

    if (item != nullptr) {
        COptionTreeItem* before = m_grid->GetFocusedItem();
        // Clearing has to come before Select, or it would undo the new row's selection.
        m_grid->SelectItems(nullptr, FALSE);
        item->Select(TRUE);
        if (item != before)
            m_grid->NotifyOwner(kNotifyFocusChanged, item);
        m_grid->SetFocusedItem(item);
        // The owner hears of the activation for read-only rows too; only the opening of the editor
        // is held back.
        if (hit == kHitValue) {
            m_grid->NotifyOwner(kNotifyActivating, item);
            if (!item->IsReadOnly())
                item->Activate();
        }
    } else {
        m_grid->SelectItems(nullptr, FALSE);
        m_grid->SetFocusedItem(nullptr);
        m_grid->NotifyOwner(kNotifyFocusChanged, nullptr);
    }
    update();
}

void COptionTreeList::UpdateCursor(QPoint pt)
{
    const int hit = m_grid->HitTest(pt);
    if (hit == kHitSplitter)
        setCursor(Qt::SplitHCursor);
    else if (hit == kHitExpandBox || hit == kHitGlyph)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void COptionTreeList::mouseMoveEvent(QMouseEvent* event)
{
    if (!InputAllowed())
        return;
    if (m_dragging) {
        // Only the drawn bar moves during a drag. The grid's splitter stays put until the button
        // is released.
        m_dragPos = event->position().toPoint().x();
        update();
        return;
    }
    UpdateCursor(event->position().toPoint());
}

void COptionTreeList::mouseReleaseEvent(QMouseEvent* event)
{
    if (!InputAllowed() || event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    int x = event->position().toPoint().x();
    // The right-hand limit is applied last and so wins in a narrow pane. In a client area 300
    // wide, a release at 10 gives 41 and one at 290 gives 275; in one 60 wide the result is 35.
    x = std::max(x, 41);
    x = std::min(x, ClientRect().width() - 25);
    m_grid->SetSplitterPosition(x, FALSE);
    m_grid->RefreshItemWindows();
    update();
}

// Fits the splitter to the widest label among displayed rows that lie below the top level under an
// expanded parent. A label at x 30 with width 90 gives an edge of 120 and a splitter at 125,
// capped at 25 short of the client width.
void COptionTreeList::AutoFitSplitter()
{
    COptionTreeItem* root = m_grid->GetRootItem();
    int edge = 0;
    for (COptionTreeItem* d = m_grid->GetFirstDisplayedItem(); d != nullptr; d = d->GetNextDisplayed()) {
        COptionTreeItem* parent = d->GetParent();
        if (parent == nullptr || parent == root || !parent->IsExpanded())
            continue;
        const QRect label = d->GetLabelRect();
        if (!label.isEmpty())
            edge = std::max(edge, label.x() + label.width());
    }
    m_grid->SetSplitterPosition(std::min(edge + 5, ClientRect().width() - 25), FALSE);
    m_grid->RefreshItemWindows();
    update();
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so the first
// press has already had its effect. On an expand box the first press toggles the row and this one
// toggles it back. Rows without children react only to splitter and glyph hits.
void COptionTreeList::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!InputAllowed() || event->button() != Qt::LeftButton)
        return;
    const QPoint pt = event->position().toPoint();
    const int hit = m_grid->HitTest(pt);
    COptionTreeItem* item = m_grid->ItemAtPoint(pt);
    if (item != nullptr && item->GetChild() != nullptr) {
        if (item->GetExtraHandler() != nullptr) {
            const UINT id = item->GetID();
            const unsigned generation = m_grid->GetItemGeneration();
            item->ExtraClick(TRUE, hit);
            item = StillThere(id, generation);
            if (item == nullptr) {
                update();
                return;
            }
        }
        if (hit == kHitSplitter) {
            AutoFitSplitter();
            return;
        }
        // The first press has already selected the row and dealt with its editor, so the row must
        // not also open or close.
        if (hit == kHitValue)
            return;
        if (hit != kHitExpandBox) {
            COptionTreeItem* before = m_grid->GetFocusedItem();
            m_grid->SelectItems(nullptr, FALSE);
            m_grid->SetFocusedItem(item);
            item->Select(TRUE);
            if (item != before)
                m_grid->NotifyOwner(kNotifyFocusChanged, item);
        }
        Toggle(item, true);
        return;
    }
    if (hit == kHitSplitter)
        AutoFitSplitter();
    else if (hit == kHitGlyph)
        Toggle(item, false);
}

COptionTreeItem* COptionTreeList::LastDisplayed()
{
    COptionTreeItem* last = nullptr;
    for (COptionTreeItem* d = m_grid->GetFirstDisplayedItem(); d != nullptr; d = d->GetNextDisplayed())
        last = d;
    return last;
}

// With rows A, B, C displayed, B yields C or A. Going back from A or on from C yields null, which
// MoveFocusTo takes as no move. After a full loop without a match, previous holds the last row.
COptionTreeItem* COptionTreeList::DisplayedNeighbour(COptionTreeItem* from, bool next)
{
    COptionTreeItem* previous = nullptr;
    for (COptionTreeItem* d = m_grid->GetFirstDisplayedItem(); d != nullptr; d = d->GetNextDisplayed()) {
        if (d == from)
            return next ? d->GetNextDisplayed() : previous;
        previous = d;
    }
    // The focused row is not among the displayed rows (scrolled away): start from the edge.
    return next ? m_grid->GetFirstDisplayedItem() : previous;
}

// A null target leaves the focus where it is unless always is set; Down on the last row therefore
// keeps that row selected and sends no notice. Callers must read before ahead of the call, as it
// decides whether the focus changed.
void COptionTreeList::MoveFocusTo(COptionTreeItem* target, COptionTreeItem* before, bool always)
{
    if (target != nullptr || always)
        m_grid->SetFocusedItem(target);
    COptionTreeItem* focused = m_grid->GetFocusedItem();
    if (focused != nullptr) {
        m_grid->SelectItems(nullptr, FALSE);
        focused->Select(TRUE);
    }
    if (focused != before)
        m_grid->NotifyOwner(kNotifyFocusChanged, focused);
    update();
}

void COptionTreeList::keyPressEvent(QKeyEvent* event)
{
    if (!InputAllowed()) {
        QWidget::keyPressEvent(event);
        return;
    }
    COptionTreeItem* before = m_grid->GetFocusedItem();
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (before != nullptr) {
            // Shift+Tab can arrive as Key_Backtab or as Tab with the shift modifier; both go
            // backwards.
            const bool backwards = shift || event->key() == Qt::Key_Backtab;
            MoveFocusTo(DisplayedNeighbour(before, !backwards), before, false);
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (before != nullptr && !before->IsReadOnly()) {
            before->Select(TRUE);
            before->Activate();
        }
        break;
    case Qt::Key_Home:
        // The one call with always set: when no row is displayed, Home clears the focus instead of
        // keeping it.
        MoveFocusTo(m_grid->GetFirstDisplayedItem(), before, true);
        break;
    case Qt::Key_End:
        MoveFocusTo(LastDisplayed(), before, false);
        break;
    case Qt::Key_Up:
        MoveFocusTo(before != nullptr ? DisplayedNeighbour(before, false) : LastDisplayed(), before, false);
        break;
    case Qt::Key_Down:
        MoveFocusTo(before != nullptr ? DisplayedNeighbour(before, true) : m_grid->GetFirstDisplayedItem(), before,
                    false);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (before != nullptr) {
            const bool right = event->key() == Qt::Key_Right;
            // Sent for every Left or Right on a focused row, even when the key then only moves the
            // focus.
            m_grid->NotifyOwner(kNotifyToggling, before);
            // Right opens a closed parent and Left closes an open one. Otherwise the key moves the
            // focus: Right on an open or childless row goes to the next row, Left on a closed or
            // childless one to the previous.
            if (before->GetChild() != nullptr && before->IsExpanded() != right) {
                before->SetExpanded(right);
                RecalcScrollRange();
                update();
                DropHiddenFocus();
            } else {
                MoveFocusTo(DisplayedNeighbour(before, right), before, false);
            }
        }
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Handled keys end here even when they changed nothing, such as Tab with no focused row;
    // unknown keys went to the base class above.
    event->accept();
}
