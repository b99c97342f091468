/*
 * Maintains a tree of property rows and shows it through a list pane with an optional info pane.
 * Items hang in parent, child and sibling links under m_root, which gets no row and is skipped by
 * the walks. UpdateLayout combines the tree with the scroll and splitter positions into a linked
 * list of displayed rows; hit testing and visibility checks run that pass first and then read the
 * list. InsertItem and DeleteItem change the tree, and the owner hears of it through NotifyOwner
 * once Create has run.
 */
#include "configuration/optiontree/grid/optiontreectrl.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <vector>

#include "configuration/optiontree/grid/optiontreelist.h"

using namespace OptionTree;

namespace {

constexpr int kGridSysButtonFace = 15;
constexpr int kGridSysButtonShadow = 16;
constexpr int kGridSysGrayText = 17;
constexpr int kGridSysButtonText = 18;
constexpr int kGridSysButtonHighlight = 20;

// Pre-order walk below (and including) start, calling act for each item; the root item
// itself is skipped. Follows the tree links, so it allocates nothing; act must not unlink
// items.
template <class Act>
void WalkItems(COptionTreeItem* start, COptionTreeItem* root, Act act)
{
    COptionTreeItem* item = start;
    while (item != nullptr) {
        if (item != root)
            act(item);
        if (COptionTreeItem* child = item->GetChild()) {
            item = child;
            continue;
        }
        // Climbs out of a finished subtree until an ancestor has a next sibling. Stopping at start
        // keeps the walk inside its subtree: from A with children A1 and A2 the order is A, A1,
        // A2, and the climb from A2 ends at A without visiting A's siblings.
        while (item != start && item->GetSibling() == nullptr)
            item = item->GetParent();
        item = item == start ? nullptr : item->GetSibling();
    }
}

// Document y of target in display order (rows above it, descending into expanded rows);
// false when target is not reachable through expanded rows.
bool FindDocumentY(COptionTreeItem* parent, COptionTreeItem* target, int& y)
{
    // The caller passes y as 0 and the recursion adds to it in place. With three top rows 20 high,
    // the second expanded over one child of 20, the third is found at 20 + 20 + 20 = 60. After a
    // false result y is only the height of the rows passed.
    for (COptionTreeItem* c = parent->GetChild(); c != nullptr; c = c->GetSibling()) {
        if (c == target)
            return true;
        y += c->GetRowHeight();
        if (c->IsExpanded() && c->GetChild() != nullptr && FindDocumentY(c, target, y))
            return true;
    }
    return false;
}

}   // namespace

// ---- info pane ----

COptionTreeInfo::COptionTreeInfo(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString COptionTreeInfo::Title() const
{
    if (m_grid == nullptr)
        return {};
    if (COptionTreeItem* focused = m_grid->GetFocusedItem())
        return focused->GetLabel();
    if (m_grid->GetOptions() & kOptionDefaultInfoText)
        return QStringLiteral("No Item Selected");
    return {};
}

QString COptionTreeInfo::Body() const
{
    if (m_grid == nullptr)
        return {};
    if (COptionTreeItem* focused = m_grid->GetFocusedItem())
        return focused->GetInfoText();
    if (m_grid->GetOptions() & kOptionDefaultInfoText)
        return QStringLiteral("Select an item to see its description.");
    return {};
}

void COptionTreeInfo::paintEvent(QPaintEvent*)
{
    if (m_grid == nullptr)
        return;
    QPainter dc(this);
    const QRect client = rect();
    if (const QBrush* brush = m_grid->GetBackgroundBrush())
        dc.fillRect(client, *brush);
    else
        dc.fillRect(client, OptionTreeColor(OptionTreeSysColor(kGridSysButtonFace)));
    // Sunken outer edge: shadow above and left, highlight below and right.
    const QColor shadow = OptionTreeColor(OptionTreeSysColor(kGridSysButtonShadow));
    const QColor light = OptionTreeColor(OptionTreeSysColor(kGridSysButtonHighlight));
    const int r = client.width() - 1, b = client.height() - 1;
    dc.setPen(shadow);
    dc.drawLine(0, 0, r, 0);
    dc.drawLine(0, 0, 0, b);
    dc.setPen(light);
    dc.drawLine(0, b, r, b);
    dc.drawLine(r, 0, r, b);

    const QRect inner = client.adjusted(4, 4, -4, -4);
    dc.setPen(OptionTreeColor(OptionTreeSysColor(m_grid->isEnabled() ? kGridSysButtonText : kGridSysGrayText)));
    dc.setFont(COptionTreeCtrl::GetBoldFont());
    QRect titleRect;
    dc.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Title(), &titleRect);
    QRect bodyRect = inner;
    bodyRect.setTop(Title().isEmpty() ? inner.top() : titleRect.bottom() + 1);
    dc.setFont(COptionTreeCtrl::GetNormalFont());
    dc.drawText(bodyRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Body());
}

// ---- grid ----

COptionTreeCtrl::COptionTreeCtrl(QWidget* parent)
    : QWidget(parent),
      m_info(new COptionTreeInfo(this)),
      m_list(new COptionTreeList(this))
{
    m_info->SetOptionsOwner(this);
    m_list->SetOptionsOwner(this);
    m_info->hide();
    hide();   // shown by Create
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// While this body runs the object is already a plain COptionTreeCtrl, so OnItemNotify resolves to
// the empty body here and a derived owner hears nothing of these deletions.
COptionTreeCtrl::~COptionTreeCtrl()
{
    // Items delete their editors, which are children of the list pane: they must go before
    // QWidget's destructor deletes the panes.
    DeleteAllItems();
    m_created = false;
}

// The options go in first because LayoutPanes reads kOptionInfoPane. The panes are placed directly
// instead of waiting for a resize event, which Qt holds back while the widget is hidden.
BOOL COptionTreeCtrl::Create(DWORD, const QRect& rect, QWidget* parent, DWORD options, UINT id)
{
    if (m_created)
        return FALSE;
    m_options = options;
    m_ctrlId = id;
    if (parent != nullptr && parent != parentWidget())
        setParent(parent);
    setGeometry(rect);
    m_created = true;
    m_info->setVisible((options & kOptionInfoPane) != 0);
    m_list->show();
    LayoutPanes(width(), height());
    show();
    Repaint();
    return TRUE;
}

void COptionTreeCtrl::OnItemNotify(int, COptionTreeItem*) {}

void COptionTreeCtrl::LayoutPanes(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    if (m_options & kOptionInfoPane) {
        m_info->setGeometry(0, h - kInfoPaneHeight, w, kInfoPaneHeight);
        m_list->setGeometry(0, 0, w, h - kInfoPaneHeight);
    } else {
        m_list->setGeometry(0, 0, w, h);
    }
    Repaint();
}

void COptionTreeCtrl::Repaint()
{
    update();
    m_list->update();
    m_info->update();
}

// Appends item as the last child of parent, or of the root when parent is null, and takes
// ownership. Before Create, or while the grid is hidden, the item is linked and numbered but
// raises no notification and leaves the scroll range alone; RefreshList can recompute it later.
COptionTreeItem* COptionTreeCtrl::InsertItem(COptionTreeItem* item, COptionTreeItem* parent)
{
    if (item == nullptr)
        return nullptr;
    COptionTreeItem* under = parent != nullptr ? parent : &m_root;
    item->SetSibling(nullptr);
    if (COptionTreeItem* last = under->GetChild()) {
        while (last->GetSibling() != nullptr)
            last = last->GetSibling();
        last->SetSibling(item);
    } else {
        under->SetChild(item);
    }
    item->SetParent(under);
    item->SetID(++m_lastId);
    item->SetHost(this);
    if (!m_created || !isVisible())
        return item;
    NotifyOwner(kNotifyInserted, item);
    m_list->RecalcScrollRange();
    Repaint();
    return item;
}

void COptionTreeCtrl::DeleteItem(COptionTreeItem* item)
{
    // One recomputation and one scheduled repaint for the whole subtree: per-child refreshes
    // make a large deletion quadratic.
    DeleteTree(item);
    if (m_created) {
        m_list->RecalcScrollRange();
        Repaint();
    }
}

// Deletes item and its subtree, children before parents; null means everything under the root. The
// owner is told first, while the item is still linked and has its children, and receives null when
// the whole tree goes. m_root is a member, so it is emptied but never deleted.
void COptionTreeCtrl::DeleteTree(COptionTreeItem* item)
{
    ClearDisplayed();
    NotifyOwner(kNotifyDeleting, item);
    COptionTreeItem* target = item != nullptr ? item : &m_root;
    // Each recursive call unlinks the child it is given, so rereading the head moves the loop on.
    while (COptionTreeItem* child = target->GetChild())
        DeleteTree(child);
    if (COptionTreeItem* parent = target->GetParent()) {
        if (parent->GetChild() == target) {
            parent->SetChild(target->GetSibling());
        } else {
            COptionTreeItem* before = parent->GetChild();
            while (before != nullptr && before->GetSibling() != target)
                before = before->GetSibling();
            if (before != nullptr)
                before->SetSibling(target->GetSibling());
        }
        target->SetParent(nullptr);
        target->SetSibling(nullptr);
    }
    if (target == &m_root)
        return;
    if (m_focused == target)
        SetFocusedItem(nullptr);
    target->OnDelete();
    delete target;
}

void COptionTreeCtrl::DeleteAllItems()
{
    DeleteItem(nullptr);
    m_lastId = 1;
    ++m_generation;
}

BOOL COptionTreeCtrl::ForEachItem(COptionTreeItem* start, ItemCallback callback, LPARAM param)
{
    if (start == nullptr || callback == nullptr)
        return FALSE;
    return Walk(start, callback, param);
}

// Runs in pre-order. A callback that returns FALSE cuts off only its own item's subtree: with A
// over A1, followed by B, refusing A skips A1, still visits B and makes the result FALSE. The next
// sibling is read after the callback, which therefore must not delete its item.
BOOL COptionTreeCtrl::Walk(COptionTreeItem* item, ItemCallback callback, LPARAM param)
{
    if (item != &m_root && !callback(this, item, param))
        return FALSE;
    BOOL result = TRUE;
    for (COptionTreeItem* c = item->GetChild(); c != nullptr; c = c->GetSibling()) {
        if (!Walk(c, callback, param))
            result = FALSE;
    }
    return result;
}

COptionTreeItem* COptionTreeCtrl::FindItemById(UINT id)
{
    COptionTreeItem* found = nullptr;
    WalkItems(&m_root, &m_root, [&](COptionTreeItem* item) {
        if (found == nullptr && item->GetID() == id)
            found = item;
    });
    return found;
}

void COptionTreeCtrl::SetFocusedItem(COptionTreeItem* item)
{
    m_focused = item;
    EnsureItemVisible(item, FALSE);
    if (m_created)
        Repaint();
}

void COptionTreeCtrl::ClearDisplayed()
{
    // Only displayed rows get a label rectangle, and every deletion empties the list first,
    // so the list holds every item whose rectangle needs clearing.
    for (COptionTreeItem* d = m_firstDisplayed; d != nullptr; d = d->GetNextDisplayed())
        d->SetLabelRect(QRect());
    m_firstDisplayed = nullptr;
}

// Rebuilds the displayed list from nothing. LayoutRow appends through tail, which points at the
// link to fill next, and returns the height that places the following sibling. One pass can send a
// row OnRowHidden twice, from LayoutRow and from the last loop, so overrides must accept repeated
// calls.
void COptionTreeCtrl::UpdateLayout()
{
    // Rows displayed before and not now hear OnRowHidden even where the pass does not reach
    // them (under a row that left the pane), so no editor stays shown at a stale place.
    std::vector<COptionTreeItem*> before;
    for (COptionTreeItem* d = m_firstDisplayed; d != nullptr; d = d->GetNextDisplayed())
        before.push_back(d);
    ClearDisplayed();
    const QRect client = m_list->ClientRect();
    COptionTreeItem** tail = &m_firstDisplayed;
    int y = 0;
    for (COptionTreeItem* c = m_root.GetChild(); c != nullptr; c = c->GetSibling())
        y += c->LayoutRow(client, 0, y, tail);
    // The new stamp marks the rows of this pass, so the check below is one comparison and not a
    // list search. When it goes from 7 to 8, a row that dropped out still carries 7 and is told it
    // is hidden.
    ++m_layoutStamp;
    for (COptionTreeItem* d = m_firstDisplayed; d != nullptr; d = d->GetNextDisplayed())
        d->SetLayoutStamp(m_layoutStamp);
    for (COptionTreeItem* gone : before) {
        if (gone->GetLayoutStamp() != m_layoutStamp && gone->HasValueColumn())
            gone->OnRowHidden();
    }
}

COptionTreeItem* COptionTreeCtrl::GetFirstDisplayedItem()
{
    UpdateLayout();
    return m_firstDisplayed;
}

COptionTreeItem* COptionTreeCtrl::LaidOutFirstDisplayedItem() const
{
    return m_firstDisplayed;
}

BOOL COptionTreeCtrl::IsItemDisplayed(COptionTreeItem* item)
{
    if (item == nullptr)
        return FALSE;
    for (COptionTreeItem* d = GetFirstDisplayedItem(); d != nullptr; d = d->GetNextDisplayed()) {
        if (d == item)
            return TRUE;
    }
    return FALSE;
}

int COptionTreeCtrl::DocumentY(COptionTreeItem* item)
{
    int y = 0;
    return FindDocumentY(&m_root, item, y) ? y : -1;
}

// Opens the ancestors of a row that is not displayed, then scrolls if needed. Without force, a row
// still outside the pane after the ancestors are open is not scrolled to.
void COptionTreeCtrl::EnsureItemVisible(COptionTreeItem* item, BOOL force)
{
    if (item == nullptr)
        return;
    if (!IsItemDisplayed(item)) {
        for (COptionTreeItem* a = item->GetParent(); a != nullptr; a = a->GetParent())
            a->SetExpanded(TRUE);
        m_list->RecalcScrollRange();
        Repaint();
        if (!IsItemDisplayed(item) && !force)
            return;
    }
    const int y = DocumentY(item);
    if (y < 0)
        return;   // under a collapsed (locked) row: no scroll position shows it
    const int clientHeight = m_list->ClientRect().height();
    const int h = item->GetRowHeight();
    const int top = m_scroll;
    const int bottom = m_scroll + clientHeight - h;
    if (y >= top && y < bottom)
        return;
    // A row above the pane goes to the top edge; one too low ends with a spare row height beneath
    // it. With a pane of 200, rows of 20, scroll 0 and y 190, bottom is 180, the target is 190 +
    // 40 - 200 = 30, and the row then starts at 160.
    const int target = y < top ? y : y + 2 * h - clientHeight;
    m_list->OnVScroll(COptionTreeList::kThumbTrack, target);
}

void COptionTreeCtrl::SetSplitterPosition(int x, BOOL percent)
{
    const int w = width();
    if (percent)
        x = int((long long)x * w / 100);
    // A grid without a size has no usable right limit, so only the left one applies. Otherwise the
    // splitter keeps one gutter width from either edge, and the right limit wins if both cannot
    // hold.
    if (rect().isEmpty())
        m_splitter = std::max(x, kGutterWidth);
    else
        m_splitter = std::max(x, kGutterWidth) < w - kGutterWidth ? std::max(x, kGutterWidth) : w - kGutterWidth;
    Repaint();
}

// Row positions are kept in document coordinates, so the scroll is added: at scroll 40 a point at
// y 10 becomes 50 and hits a row covering 40 up to, but not including, 60. Null means no displayed
// row covers the point.
COptionTreeItem* COptionTreeCtrl::ItemAtPoint(QPoint pt)
{
    const int docY = pt.y() + m_scroll;
    for (COptionTreeItem* d = GetFirstDisplayedItem(); d != nullptr; d = d->GetNextDisplayed()) {
        const int y = d->GetPosition().y();
        if (docY >= y && docY < y + d->GetRowHeight())
            return d;
    }
    return nullptr;
}

// The order of the tests settles overlaps. With the splitter at 150, x from 145 to 155 is the
// splitter and 156 onwards the value; rows without a value column skip both.
int COptionTreeCtrl::HitTest(QPoint pt)
{
    COptionTreeItem* item = ItemAtPoint(pt);
    if (item == nullptr)
        return kHitNothing;
    if (item->HasValueColumn() && std::abs(pt.x() - m_splitter) <= 5)
        return kHitSplitter;
    if (item->HasValueColumn() && pt.x() > m_splitter + 5)
        return kHitValue;
    // The boxes are stored in document coordinates. A locked row's expand box never hits and a row
    // with children has no glyph box, so a click there counts as the label.
    const QPoint doc(pt.x(), pt.y() + m_scroll);
    if (item->HitExpandBox(doc))
        return kHitExpandBox;
    if (item->HitGlyph(doc))
        return kHitGlyph;
    return kHitLabel;
}

void COptionTreeCtrl::RefreshList()
{
    if (!m_created)
        return;
    m_list->RecalcScrollRange();
    Repaint();
}

void COptionTreeCtrl::CommitRefresh(COptionTreeItem* start)
{
    UpdateLayout();   // editors follow the value cells of the current layout
    WalkItems(start != nullptr ? start : &m_root, &m_root, [](COptionTreeItem* item) { item->OnMove(); });
    if (m_created) {
        m_list->RecalcScrollRange();
        Repaint();
    }
}

void COptionTreeCtrl::RefreshItemWindows()
{
    UpdateLayout();
    WalkItems(&m_root, &m_root, [](COptionTreeItem* item) { item->OnRefresh(); });
}

void COptionTreeCtrl::SelectItems(COptionTreeItem* start, BOOL select)
{
    WalkItems(start != nullptr ? start : &m_root, &m_root, [select](COptionTreeItem* item) { item->Select(select); });
}

void COptionTreeCtrl::ExpandBroadcast(COptionTreeItem* item, BOOL expanded)
{
    if (item == nullptr)
        return;
    WalkItems(item, &m_root, [expanded](COptionTreeItem* i) { i->OnExpandChange(expanded); });
}

// Drops everything before Create, codes outside the closed range from kNotifyActivating to
// kNotifyInserted, and the single value -1104.
void COptionTreeCtrl::NotifyOwner(int code, COptionTreeItem* item)
{
    if (!m_created || code < kNotifyActivating || code > kNotifyInserted || code == -1104)
        return;
    OnItemNotify(code, item);
}

BOOL COptionTreeCtrl::SetBackgroundBitmap(const QPixmap& bitmap)
{
    if (bitmap.isNull())
        return FALSE;
    m_backBitmap = bitmap;
    m_backBrush = QBrush(bitmap);
    Repaint();
    return TRUE;
}

BOOL COptionTreeCtrl::SetBackgroundColor(COLORREF color)
{
    m_backBrush = QBrush(OptionTreeColor(color));
    Repaint();
    return TRUE;
}

void COptionTreeCtrl::resizeEvent(QResizeEvent* event)
{
    LayoutPanes(event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

// The info pane and the row labels choose their text colour by the enabled state, so the panes
// must repaint along with the grid.
void COptionTreeCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        Repaint();
    QWidget::changeEvent(event);
}

void COptionTreeCtrl::focusInEvent(QFocusEvent* event)
{
    Repaint();
    QWidget::focusInEvent(event);
}

void COptionTreeCtrl::paintEvent(QPaintEvent*)
{
    // The panes cover the grid; whatever they leave shows the button face.
    QPainter dc(this);
    dc.fillRect(rect(), OptionTreeColor(OptionTreeSysColor(kGridSysButtonFace)));
}
