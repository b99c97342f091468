/*
 * Shows a colour as a swatch with text and lets the user change it through a popup. Activating the
 * row shows its small window for a moment, then OpenPopupAt replaces that window with the popup.
 * The popup reports back to the window, which writes the item's colour directly and redraws the
 * list; a chosen colour is also committed, a highlighted or cancelled one is not. The window and
 * the row paint through the same DrawColorValue, so both look alike.
 */
#include "configuration/optiontree/grid/optiontreeitemcolor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "configuration/optiontree/grid/optiontreecolorpopup.h"
#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreeeditor.h"
#include "configuration/optiontree/grid/optiontreelist.h"

namespace {

constexpr int kColorSysButtonShadow = 16;

}   // namespace

// For 0x00112233 the decimal form is "RGB (51, 34, 17)", as red is the lowest byte, and the
// hexadecimal form is "#112233". Six digits is a minimum: a word with a non-zero top byte gives a
// longer text.
QString FormatColorText(COLORREF color, bool hex)
{
    if (hex)
        return QStringLiteral("#%1").arg(qulonglong(color), 6, 16, QChar(u'0')).toUpper();
    return QStringLiteral("RGB (%1, %2, %3)").arg(color & 0xFF).arg((color >> 8) & 0xFF).arg((color >> 16) & 0xFF);
}

// ---- window ----

COptionTreeColorWnd::COptionTreeColorWnd(COptionTreeItemColor* item, QWidget* parent)
    : ColorPopupOwner(parent),
      m_item(item)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void COptionTreeColorWnd::paintEvent(QPaintEvent*)
{
    if (m_item->GetGrid() == nullptr)
        return;
    QPainter dc(this);
    dc.fillRect(rect(), OptionTreeColor(m_item->GetBackgroundColor()));
    m_item->DrawColorValue(&dc, rect());
}

void COptionTreeColorWnd::mouseReleaseEvent(QMouseEvent* event)
{
    // OpenPopupAt expects list-pane coordinates, while the event's position is relative to this
    // window.
    OpenPopupAt(mapToParent(event->position().toPoint()));
}

void COptionTreeColorWnd::OpenPopupAt(QPoint listPoint)
{
    // Hidden first, so the cell is free for the row's own drawing while the popup is open.
    hide();
    COptionTreeCtrl* grid = m_item->GetGrid();
    if (grid == nullptr)
        return;
    const QPoint screen = grid->GetListWindow()->mapToGlobal(listPoint);
    auto* popup = new COptionTreeColorPopUp(screen.x(), screen.y(), m_item->GetColor(), m_item->GetAutomaticColor(),
                                            this, QStringLiteral("Automatic"), QStringLiteral("More Colors..."));
    m_popup = popup;
    popup->setFocus();
    grid->RefreshList();
}

void COptionTreeColorWnd::OnHighlightColor(COLORREF color)
{
    // The preview overwrites the item's real colour, not a copy, so GetColor returns the
    // highlighted colour in the meantime.
    if (m_item->m_options & COptionTreeItemColor::kOptionLivePreview)
        m_item->m_color = color;
    hide();
    if (COptionTreeCtrl* grid = m_item->GetGrid())
        grid->RefreshList();
}

void COptionTreeColorWnd::OnColorChosen(COLORREF color)
{
    // Stored before the commit, so that a parent told of the commit already reads the new colour.
    m_item->m_color = color;
    m_item->Commit();
    if (COptionTreeCtrl* grid = m_item->GetGrid())
        grid->RefreshList();
}

void COptionTreeColorWnd::OnColorCancelled(COLORREF color)
{
    // A preview may have changed the item's colour, so the one handed over with the cancel is
    // written back, without a commit.
    m_item->m_color = color;
    hide();
    if (COptionTreeCtrl* grid = m_item->GetGrid())
        grid->RefreshList();
}

// ---- item ----

COptionTreeItemColor::~COptionTreeItemColor()
{
    delete m_wnd.data();
}

// Fails without a grid or when the window already exists, and then leaves colour and options
// untouched.
BOOL COptionTreeItemColor::CreateEditor(DWORD options, COLORREF color, COLORREF automaticColor)
{
    COptionTreeCtrl* grid = GetGrid();
    if (grid == nullptr || m_wnd != nullptr)
        return FALSE;
    auto* wnd = new COptionTreeColorWnd(this, grid->GetListWindow());
    wnd->setObjectName(QString::number(GetID()));
    wnd->setFont(GetItemFont());
    m_color = color;
    m_options = options;
    m_automatic = automaticColor;
    m_wnd = wnd;
    // The focus only tells whether the window holds it; the item commits on a chosen colour.
    QObject::connect(qApp, &QApplication::focusChanged, wnd, [this](QWidget*, QWidget* now) {
        // The popup's focus does not count, so the row keeps drawing its value, previews included,
        // while the popup is open. The connection ends with the window, which the item deletes, so
        // the captured item is still there when this runs.
        m_hasFocus = (now != nullptr && now == m_wnd.data()) ? TRUE : FALSE;
    });
    PlaceEditor(wnd, this);
    wnd->hide();
    return TRUE;
}

QString COptionTreeItemColor::GetWindowText() const
{
    return FormatColorText(m_color, (m_options & kOptionHexText) != 0);
}

void COptionTreeItemColor::DrawColorValue(QPainter* dc, const QRect& rect) const
{
    dc->save();
    // The frame is a filled 16-pixel square with the colour laid over its inner 14 pixels. The
    // text starts at 20, four pixels after the swatch.
    const QRect square(rect.left(), rect.top() + 2, 16, 16);
    dc->fillRect(square, OptionTreeColor(OptionTreeSysColor(kColorSysButtonShadow)));
    dc->fillRect(square.adjusted(1, 1, -1, -1), OptionTreeColor(m_color));
    dc->restore();
    DrawCellText(dc, RectFromEdges(rect.left() + 20, rect.top(), rect.right() + 1, rect.bottom() + 1), GetWindowText(),
                 ValueTextColor(this));
}

void COptionTreeItemColor::DrawValue(QPainter* dc, const QRect& cell)
{
    if (m_hasFocus || GetGrid() == nullptr || m_wnd == nullptr)
        return;
    PlaceEditor(m_wnd, this);
    DrawColorValue(dc, cell);
}

void COptionTreeItemColor::OnActivate()
{
    if (m_wnd == nullptr)
        return;
    PlaceEditor(m_wnd, this);
    m_wnd->show();
    m_wnd->setFocus();
    // Opened from the keyboard or a press alike, the popup is placed at the cell's top left
    // corner.
    m_wnd->OpenPopupAt(GetValueCell().topLeft());
}

void COptionTreeItemColor::OnRefresh()
{
    if (m_wnd == nullptr)
        return;
    PlaceEditor(m_wnd, this);
    // Without the focus the window would only cover the value that the row draws.
    if (!m_hasFocus)
        m_wnd->hide();
}

void COptionTreeItemColor::OnMove()
{
    PlaceEditor(m_wnd, this);
}

void COptionTreeItemColor::OnCommit()
{
    if (m_wnd != nullptr)
        m_wnd->hide();
    COptionTreeItem::OnCommit();
}

void COptionTreeItemColor::OnDelete()
{
    delete m_wnd.data();
}

// Only hides the window: leaving the row is not a choice of colour, so nothing is committed.
void COptionTreeItemColor::OnDeselect()
{
    if (m_wnd != nullptr)
        m_wnd->hide();
}
