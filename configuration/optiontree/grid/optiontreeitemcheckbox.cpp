/*
 * Draws and edits a boolean row of the option tree. CreateEditor puts a hidden button on the
 * grid's list pane, and that button holds both the value and the options, which the row reads back
 * when it draws itself. Activating the row shows the button, flips it and gives the focus back, so
 * one press changes and commits the value. The row needs its grid before CreateEditor; until a
 * button exists it draws nothing and reads as unchecked.
 */
#include "configuration/optiontree/grid/optiontreeitemcheckbox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreeeditor.h"
#include "configuration/optiontree/grid/optiontreelist.h"

namespace {

constexpr int kCheckSysWindow = 5;
constexpr int kCheckSysWindowText = 8;
constexpr int kCheckSysButtonFace = 15;
constexpr int kCheckSysButtonShadow = 16;

// Fourteen pixels square: the edges are exclusive, so the last column is 14 and the last row 17.
// Painting and hit testing share it, which keeps the clickable area on the drawn box.
QRect ButtonBox()
{
    return RectFromEdges(1, 4, 15, 18);
}

}   // namespace

COptionTreeCheckButton::COptionTreeCheckButton(QWidget* parent)
    : QWidget(parent)
{
    // Qt does not clear the background under this attribute, so paintEvent has to fill the whole
    // widget before it draws.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

// Stores any non-zero value as TRUE and schedules a repaint. Nothing is committed here; that is up
// to the item.
void COptionTreeCheckButton::SetCheck(BOOL checked)
{
    m_checked = checked ? TRUE : FALSE;
    update();
}

// The text option stretches the area to the widget's right edge but keeps rows 4 to 17. In a
// widget 100 pixels wide it covers x from 1 to 99.
QRect COptionTreeCheckButton::ClickArea() const
{
    QRect area = ButtonBox();
    if (m_options & kOptionText)
        area.setRight(width() - 1);
    return area;
}

void COptionTreeCheckButton::ReleaseAt(QPoint pt)
{
    if (pt == QPoint(-1, -1) || ClickArea().contains(pt))
        SetCheck(!m_checked);
}

void COptionTreeCheckButton::paintEvent(QPaintEvent*)
{
    if (m_grid == nullptr)
        return;
    QPainter dc(this);
    dc.fillRect(rect(), OptionTreeColor(OptionTreeSysColor(m_grid->isEnabled() ? kCheckSysWindow : kCheckSysButtonFace)));
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = ButtonBox();
    option.state |= m_checked ? QStyle::State_On : QStyle::State_Off;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &dc, this);
    if (m_options & kOptionText) {
        dc.setPen(OptionTreeColor(OptionTreeSysColor(kCheckSysWindowText)));
        dc.setFont(COptionTreeCtrl::GetNormalFont());
        // right() is the last pixel inside the box, 14, so the text starts at 14 + 1 + 5 = 20.
        dc.drawText(RectFromEdges(ButtonBox().right() + 1 + 5, 0, width(), height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, StateText());
    }
}

void COptionTreeCheckButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ReleaseAt(event->position().toPoint());
    // The base handler ignores the event, so Qt offers it to the parent widget too.
    QWidget::mouseReleaseEvent(event);
}

// ---- item ----

COptionTreeItemCheckBox::~COptionTreeItemCheckBox()
{
    // The QPointer is null once OnDelete or the list pane has destroyed the button, and deleting
    // null does nothing.
    delete m_button.data();
}

// Returns FALSE for a row without a grid and on a second call, leaving an existing button as it
// is. The object name is taken from the row's id now, so the id must be set first.
BOOL COptionTreeItemCheckBox::CreateEditor(BOOL checked, DWORD options)
{
    COptionTreeCtrl* grid = GetGrid();
    if (grid == nullptr || m_button != nullptr)
        return FALSE;
    auto* button = new COptionTreeCheckButton(grid->GetListWindow());
    button->setObjectName(QString::number(GetID()));
    button->setFont(GetItemFont());
    button->SetOptions(options);
    button->SetCheck(checked);
    button->SetGrid(grid);
    m_button = button;
    WatchEditorFocus(button, this, &m_hasFocus);
    PlaceEditor(button, this);
    button->hide();
    return TRUE;
}

BOOL COptionTreeItemCheckBox::IsChecked() const
{
    return m_button != nullptr ? m_button->GetCheck() : FALSE;
}

void COptionTreeItemCheckBox::SetChecked(BOOL checked)
{
    if (m_button != nullptr)
        m_button->SetCheck(checked);
}

QString COptionTreeItemCheckBox::GetWindowText() const
{
    return m_button != nullptr ? m_button->StateText() : QString();
}

void COptionTreeItemCheckBox::DrawValue(QPainter* dc, const QRect& cell)
{
    // A focused button shows the value itself, so the row leaves the cell to it.
    if (m_hasFocus || GetGrid() == nullptr || m_button == nullptr)
        return;
    PlaceEditor(m_button, this);
    const QColor color = ValueTextColor(this);
    int textLeft = cell.left();
    if (m_button->GetOptions() & COptionTreeCheckButton::kOptionBox) {
        // A flat box: one-pixel frame, a tick while checked.
        const QRect box = RectFromEdges(cell.left(), cell.top() + 3, cell.left() + 14, cell.top() + 17);
        dc->save();
        dc->fillRect(box, OptionTreeColor(OptionTreeSysColor(kCheckSysWindow)));
        dc->setPen(OptionTreeColor(OptionTreeSysColor(kCheckSysButtonShadow)));
        // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the
        // inset.
        dc->drawRect(box.adjusted(0, 0, -1, -1));
        if (IsChecked()) {
            dc->setPen(QPen(color, 2));
            dc->drawPolyline(QPolygon({box.topLeft() + QPoint(3, 7), box.topLeft() + QPoint(6, 10),
                                       box.topLeft() + QPoint(11, 4)}));
        }
        dc->restore();
        // For a cell starting at x = 100 the box covers 100 to 113 and the text starts at 119.
        textLeft = box.right() + 1 + 5;
    }
    if (m_button->GetOptions() & COptionTreeCheckButton::kOptionText)
        DrawCellText(dc, RectFromEdges(textLeft, cell.top(), cell.right() + 1, cell.bottom() + 1), GetWindowText(), color);
}

void COptionTreeItemCheckBox::OnActivate()
{
    if (m_button == nullptr)
        return;
    // Must be read before the button takes the focus, because giving the focus back is what
    // normally commits the flip.
    QWidget* before = QApplication::focusWidget();
    PlaceEditor(m_button, this);
    m_button->show();
    m_button->setFocus();
    m_button->ReleaseAt(QPoint(-1, -1));
    if (before != nullptr && before != m_button)
        before->setFocus();   // the focus rule commits the item
    if (!IsCommitted()) {
        // The focus did not come back into the grid (an inactive window, say): the flip
        // commits all the same.
        m_hasFocus = FALSE;
        Commit();
    }
}

void COptionTreeItemCheckBox::OnRefresh()
{
    if (m_button == nullptr)
        return;
    PlaceEditor(m_button, this);
    if (!m_hasFocus)
        m_button->hide();
}

void COptionTreeItemCheckBox::OnMove()
{
    PlaceEditor(m_button, this);
}

void COptionTreeItemCheckBox::OnCommit()
{
    if (m_button != nullptr) {
        // Qt passes the focus of a widget being hidden to the next one in the tab order. Moving it
        // to the list pane first keeps it in the grid.
        if (IsInsideWidget(QApplication::focusWidget(), m_button) && GetGrid() != nullptr)
            GetGrid()->GetListWindow()->setFocus();
        m_button->hide();
    }
    COptionTreeItem::OnCommit();
}

void COptionTreeItemCheckBox::OnDelete()
{
    delete m_button.data();
}

void COptionTreeItemCheckBox::OnSelect()
{
    Commit();
}

void COptionTreeItemCheckBox::OnDeselect()
{
    Commit();
}
