/*
 * Implements one row of the option tree: its links, its expand, select and commit state, its
 * layout and its painting. Hooks such as DrawValue and OnActivate are empty here, for typed items
 * to fill in. LayoutRow measures a row and its open children and appends them to the grid's
 * displayed list; DrawRow paints from the geometry stored there, so a layout pass must come first.
 * Scroll and splitter positions come from the host, and an item without one is neither laid out
 * nor drawn.
 */
#include "configuration/optiontree/grid/optiontreeitem.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include "configuration/optiontree/grid/optiontreecodes.h"

namespace {

constexpr int kSysWindow = 5;
constexpr int kSysHighlight = 13;
constexpr int kSysButtonFace = 15;
constexpr int kSysButtonShadow = 16;
constexpr int kSysGrayText = 17;
constexpr int kSysButtonText = 18;
constexpr int kSysButtonHighlight = 20;
constexpr int kMaxShortenedChars = 256;

bool IsBlank(const QString& text)
{
    for (QChar c : text) {
        if (c != u' ')
            return false;
    }
    return true;
}

}   // namespace

COLORREF OptionTreeSysColor(int index)
{
    return QColorToColorRef(OleColorToQColor(kOleSystemColorFlag | OLE_COLOR(index)));
}

QColor OptionTreeColor(COLORREF color)
{
    // A COLORREF keeps red in its lowest byte: 0x00FF8000 gives red 0x00, green 0x80 and blue
    // 0xFF.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

QString ShortenLabel(const QString& text, int width, const QFontMetrics& metrics)
{
    constexpr int kMargin = 1;
    if (text.isEmpty() || metrics.horizontalAdvance(text) + kMargin <= width)
        return text;
    const QString kept = text.left(kMaxShortenedChars);
    const QString dots = QStringLiteral("...");
    const int room = width - metrics.horizontalAdvance(dots) - kMargin;
    // Prefix widths grow with their length, so the longest prefix that fits is found by
    // halving; one character stays whatever the width.
    qsizetype lo = 1, hi = kept.size();
    // With characters 7 wide, dots 9 wide and a width of 60, room is 60 - 9 - 1 = 50. For 20
    // characters the tries are 11 (77, too wide), 6 (42, fits), 8 (56, too wide) and 7 (49, fits),
    // so 7 stay. Rounding mid up is needed: with lo 6 and hi 7, rounding down would try 6 forever.
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(kept.left(mid)) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    qsizetype n = lo;
    if (n > 1 && kept.at(n - 1).isHighSurrogate())
        --n;   // never split a surrogate pair
    else if (n == 1 && kept.size() > 1 && kept.at(0).isHighSurrogate())
        n = 2;
    return kept.left(n) + dots;
}

COptionTreeItem::COptionTreeItem()
    : m_height(OptionTree::kDefaultRowHeight),
      m_valueBack(OptionTreeSysColor(kSysWindow)),
      m_valueText(OptionTreeSysColor(kSysButtonText)),
      m_rootBack(OptionTreeSysColor(kSysButtonFace)),
      m_labelText(OptionTreeSysColor(kSysButtonText)),
      m_labelBack(OptionTreeSysColor(kSysWindow)),
      m_font(OptionTreeNormalFont())
{
}

COptionTreeItem::~COptionTreeItem()
{
    if (m_element != nullptr)
        m_element->Release();
}

void COptionTreeItem::DrawValue(QPainter*, const QRect&) {}
void COptionTreeItem::OnRowHidden() {}
void COptionTreeItem::OnActivate() {}
void COptionTreeItem::OnRefresh() {}
void COptionTreeItem::OnMove() {}

void COptionTreeItem::OnCommit()
{
    if (m_parent != nullptr)
        m_parent->OnChildCommitted(this);
}

void COptionTreeItem::OnDelete()
{
    m_id = 0;
}

void COptionTreeItem::OnDeselect() {}
void COptionTreeItem::OnSelect() {}
void COptionTreeItem::OnExpandChange(BOOL) {}
void COptionTreeItem::OnChildCommitted(COptionTreeItem*) {}

void COptionTreeItem::SetDataElement(IUnknown* element)
{
    if (element == m_element)
        return;
    // The new reference is taken before the old one is released, because the old element may be
    // what keeps the new one alive.
    if (element != nullptr)
        element->AddRef();
    IUnknown* old = m_element;
    m_element = element;
    if (old != nullptr)
        old->Release();
}

IExtraFunctional* COptionTreeItem::SetExtraHandler(IExtraFunctional* handler)
{
    IExtraFunctional* previous = m_extra;
    m_extra = handler;
    return previous;
}

BOOL COptionTreeItem::IsLocked() const
{
    return m_extra != nullptr && (m_extra->GetFlags() & IExtraFunctional::kLocked) != 0;
}

// Ignored for an item without a host and for a locked one. The subtree hears of the call even if
// the state did not change, and the caller must refresh the list, as EnsureItemVisible does.
void COptionTreeItem::SetExpanded(BOOL expanded)
{
    if (m_host == nullptr || IsLocked())
        return;
    m_expanded = expanded;
    m_host->ExpandBroadcast(this, expanded);
}

void COptionTreeItem::Select(BOOL select)
{
    m_selected = select;
    if (select)
        OnSelect();
    else
        OnDeselect();
}

void COptionTreeItem::Activate()
{
    m_committed = FALSE;
    OnActivate();
}

// Commits once per Activate: the flag is set before the hooks run, so a nested or repeated call
// returns at once. The order is the item's own OnCommit, then the owner, then the refresh. The
// refresh still uses this item, so the owner must not delete it inside the notification.
void COptionTreeItem::Commit()
{
    if (m_committed)
        return;
    m_committed = TRUE;
    if (m_host == nullptr)
        return;
    IOptionTreeItemHost* host = m_host;
    OnCommit();
    host->NotifyOwner(OptionTree::kNotifyCommitted, this);
    host->CommitRefresh(this);
}

int COptionTreeItem::GetDisplayedHeight() const
{
    int height = m_height;
    if (m_expanded) {
        for (const COptionTreeItem* c = m_child; c != nullptr; c = c->m_sibling)
            height += c->GetDisplayedHeight();
    }
    return height;
}

BOOL COptionTreeItem::HitExpandBox(QPoint documentPoint) const
{
    return m_expandBox.contains(documentPoint) && !IsLocked();
}

BOOL COptionTreeItem::HitGlyph(QPoint documentPoint) const
{
    return m_glyphBox.contains(documentPoint);
}

void COptionTreeItem::ExtraClick(BOOL doubleClick, int hitCode)
{
    if (m_extra != nullptr)
        m_extra->OnClick(this, doubleClick, hitCode);
}

QFont COptionTreeItem::LabelFont() const
{
    return m_boldLabel ? OptionTreeBoldFont() : OptionTreeNormalFont();
}

int COptionTreeItem::LayoutRow(const QRect& client, int indent, int y, COptionTreeItem**& tail)
{
    if (m_host == nullptr)
        return 0;
    const int s = m_host->GetScrollPosition();
    const int p = m_host->GetSplitterPosition();
    const int h = m_height;
    const int right = client.x() + client.width();
    m_location = QPoint(indent, y);
    m_valueCell = RectFromEdges(p + 5, y - s, right, y + h - 1 - s);
    m_screenTop = y - s;
    const bool open = m_child != nullptr && m_expanded;
    // Later siblings are still visited by the caller, but y only grows, so they end here too.
    // Descendants that were displayed before are told by UpdateLayout.
    if (m_screenTop > client.y() + client.height()) {
        // Below the pane: no later row is displayed either, so the height (a walk of the
        // subtree) matters to nobody; the caller stops adding.
        if (m_valueColumn)
            OnRowHidden();
        return h;
    }
    const int used = open ? GetDisplayedHeight() : h;
    // Skips the row only if its whole open subtree lies above the pane. At scroll 100 and y 20 the
    // top is -80: a used height of 60 ends at -20 and is skipped, while 100 ends at 20, so the row
    // joins the list, though itself out of sight, to reach its visible children.
    if (m_screenTop + used < client.y()) {
        if (m_valueColumn)
            OnRowHidden();
        return used;
    }

    m_nextVisible = nullptr;
    *tail = this;
    tail = &m_nextVisible;

    const int sy = m_screenTop;
    m_labelCell = RectFromEdges(indent + OptionTree::kGutterWidth, sy, m_valueColumn ? p : right, sy + h);
    // Both boxes are in document coordinates for HitTest, unlike the label and value cells, which
    // have the scroll subtracted. A row has an expand box or a glyph box, never both.
    if (m_child != nullptr) {
        m_expandBox = RectFromEdges(4, y + 5, 12, y + 13);
        m_glyphBox = QRect();
    } else {
        m_expandBox = QRect();
        m_glyphBox = m_extra != nullptr ? RectFromEdges(4, y + 5, 12, y + 13) : QRect();
    }

    m_labelShown.clear();
    m_labelRect = QRect();
    if (!m_label.isEmpty() && !IsBlank(m_label)) {
        const QRect textRect = m_labelCell.adjusted(5, 0, 0, 0);
        // Shaping text is the dearest step of a layout pass; a row keeps its cut label until
        // the text, the width or the font changes.
        if (m_fit.label != m_label || m_fit.width != textRect.width() || m_fit.bold != m_boldLabel) {
            const QFontMetrics metrics(LabelFont());
            m_fit.label = m_label;
            m_fit.width = textRect.width();
            m_fit.bold = m_boldLabel;
            m_fit.shown = ShortenLabel(m_label, textRect.width(), metrics);
            m_fit.shownWidth = metrics.horizontalAdvance(m_fit.shown);
            m_fit.height = metrics.height();
        }
        m_labelShown = m_fit.shown;
        m_labelRect = QRect(textRect.left(), textRect.top() + (textRect.height() - m_fit.height) / 2, m_fit.shownWidth,
                            m_fit.height);
    }

    if (!open)
        return h;
    // Children follow directly below the row, one gutter further in. For y 40, a height of 20 and
    // two leaf children of 20, next runs 60, 80, 100 and the result is 60.
    int next = y + h;
    for (COptionTreeItem* c = m_child; c != nullptr; c = c->m_sibling)
        next += c->LayoutRow(client, indent + OptionTree::kGutterWidth, next, tail);
    return next - y;
}

void COptionTreeItem::DrawRow(QPainter* dc, const QRect& client)
{
    if (m_host == nullptr)
        return;
    const int p = m_host->GetSplitterPosition();
    const int h = m_height;
    const int sy = m_screenTop;
    const int right = client.x() + client.width();
    const QColor shadow = OptionTreeColor(OptionTreeSysColor(kSysButtonShadow));

    dc->fillRect(RectFromEdges(p, sy, right - 2, sy + h - 1), OptionTreeColor(m_valueBack));

    if (m_child != nullptr) {
        if (!IsLocked()) {
            const int left = 4, top = sy + 5;
            dc->fillRect(QRect(left, top, 9, 9), OptionTreeColor(OptionTreeSysColor(kSysWindow)));
            dc->setPen(shadow);
            dc->drawRect(QRect(left, top, 8, 8));   // outline covers 9 x 9 pixels
            dc->setPen(Qt::black);
            dc->drawLine(left + 2, top + 4, left + 6, top + 4);
            if (!m_expanded)
                dc->drawLine(left + 4, top + 2, left + 4, top + 6);
        }
    } else if (m_extra != nullptr) {
        // The same box as m_glyphBox, but in pane coordinates, so a click lands where the glyph is
        // drawn.
        m_extra->DrawGlyph(dc, RectFromEdges(4, sy + 5, 12, sy + 13));
    }

    dc->save();
    // ShortenLabel keeps at least one character and the dots however narrow the cell is, so the
    // clip stops the text from running into the value. It also trims the highlight below, which is
    // wider than the cell.
    dc->setClipRect(m_labelCell);
    dc->fillRect(m_labelCell, OptionTreeColor(m_labelBack));
    if (!m_labelShown.isEmpty()) {
        QColor text = OptionTreeColor(m_labelText);
        if (m_selected) {
            dc->fillRect(RectFromEdges(OptionTree::kGutterWidth, m_labelCell.top(), m_labelCell.right() + 1 + 5,
                                       m_labelCell.bottom() + 1),
                         OptionTreeColor(OptionTreeSysColor(kSysHighlight)));
            text = OptionTreeColor(OptionTreeSysColor(kSysButtonHighlight));
        }
        // Tested after the selection, so a disabled grid shows grey text even on a highlighted
        // row.
        if (!m_host->IsGridEnabled())
            text = OptionTreeColor(OptionTreeSysColor(kSysGrayText));
        dc->setPen(text);
        const QFont font = LabelFont();
        dc->setFont(font);
        // drawText with a point expects the baseline, hence the ascent added to the top of the
        // label rectangle.
        dc->drawText(QPoint(m_labelRect.left(), m_labelRect.top() + QFontMetrics(font).ascent()), m_labelShown);
    }
    dc->restore();

    dc->setPen(shadow);
    dc->drawLine(OptionTree::kGutterWidth, sy + h - 1, OptionTree::kGutterWidth + right, sy + h - 1);
    if (m_valueColumn) {
        dc->drawLine(p, m_labelCell.top(), p, m_labelCell.bottom());
        dc->save();
        dc->setClipRect(m_valueCell);
        DrawValue(dc, m_valueCell);
        dc->restore();
    }
}

// The menu font is read on the first call, so the QApplication must exist by then, and a later
// change of that font is not picked up. The bold font is copied from this one.
const QFont& OptionTreeNormalFont()
{
    // Kept for the life of the process: fonts outlive every grid and item.
    static const QFont* font = new QFont(QApplication::font("QMenu"));
    return *font;
}

const QFont& OptionTreeBoldFont()
{
    static const QFont* font = [] {
        auto* bold = new QFont(OptionTreeNormalFont());
        bold->setWeight(QFont::Bold);
        return bold;
    }();
    return *font;
}
