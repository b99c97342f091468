/*
 * Edits a row whose value is one entry of a fixed list. A hidden combo box on the grid's list pane
 * holds the entries and the selection, and the row draws the current text whenever the box lacks
 * the focus. CreateEditor must come before the entries are added, since AddString and the
 * selection calls return -1 without a box. Enter is caught by an event filter and ends the editing
 * by moving the focus to the list pane.
 */
#include "configuration/optiontree/grid/optiontreeitemcombobox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>

#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreeeditor.h"
#include "configuration/optiontree/grid/optiontreelist.h"

namespace {

// Sees Enter before the box or its list view does.
class ComboEnterFilter : public QObject {
public:
    // The box is the parent, so the filter is destroyed together with it and does not outlive the
    // item it points at.
    ComboEnterFilter(COptionTreeItemComboBox* item, QObject* parent)
        : QObject(parent),
          m_item(item)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_item->OnEnter();
                // Swallows the key, so neither the box nor its list acts on it; OnEnter has to
                // take over the highlighted row itself.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    COptionTreeItemComboBox* m_item;
};

}   // namespace

COptionTreeItemComboBox::~COptionTreeItemComboBox()
{
    delete m_box.data();
}

BOOL COptionTreeItemComboBox::CreateEditor(DWORD)
{
    COptionTreeCtrl* grid = GetGrid();
    if (grid == nullptr || m_box != nullptr)
        return FALSE;
    auto* box = new QComboBox(grid->GetListWindow());
    box->setEditable(false);
    box->setObjectName(QString::number(GetID()));
    box->setFont(GetItemFont());
    auto* filter = new ComboEnterFilter(this, box);
    box->installEventFilter(filter);
    // An open drop-down list receives the keys in its own view, so the filter is needed there as
    // well as on the box.
    box->view()->installEventFilter(filter);
    m_box = box;
    WatchEditorFocus(box, this, &m_hasFocus);
    PlaceEditor(box, this);
    box->hide();
    return TRUE;
}

int COptionTreeItemComboBox::AddString(const QString& text)
{
    if (m_box == nullptr)
        return -1;
    m_box->addItem(text);
    return m_box->count() - 1;
}

// Selects the first entry that starts with the prefix, ignoring case: with "Red", "Green" and
// "Grey", "gr" gives 1. Without a match the selection stays and the result is -1.
int COptionTreeItemComboBox::SelectString(const QString& prefix)
{
    if (m_box == nullptr)
        return -1;
    const int index = m_box->findText(prefix, Qt::MatchStartsWith);
    if (index >= 0)
        m_box->setCurrentIndex(index);
    return index;
}

int COptionTreeItemComboBox::SetCurSel(int index)
{
    // With three entries 0 to 2 are accepted and 3 is refused. An index of -1 is valid too and
    // clears the selection, so that call also returns -1.
    if (m_box == nullptr || index >= m_box->count() || index < -1)
        return -1;
    m_box->setCurrentIndex(index);
    return index;
}

int COptionTreeItemComboBox::GetCurSel() const
{
    return m_box != nullptr ? m_box->currentIndex() : -1;
}

QString COptionTreeItemComboBox::GetWindowText() const
{
    return m_box != nullptr ? m_box->currentText() : QString();
}

void COptionTreeItemComboBox::OnEnter()
{
    if (m_box == nullptr)
        return;
    // Moving through an open list changes only the view's current row, so that row is copied to
    // the box before the list closes.
    if (m_box->view()->isVisible()) {
        const int row = m_box->view()->currentIndex().row();
        if (row >= 0)
            m_box->setCurrentIndex(row);
        m_box->hidePopup();
    }
    OnDeselect();
    if (GetGrid() != nullptr)
        GetGrid()->GetListWindow()->setFocus();   // the focus rule commits
}

void COptionTreeItemComboBox::DrawValue(QPainter* dc, const QRect& cell)
{
    // The focused box covers the cell and shows the text itself.
    if (m_hasFocus || GetGrid() == nullptr || m_box == nullptr)
        return;
    PlaceEditor(m_box, this);
    DrawCellText(dc, cell, GetWindowText(), ValueTextColor(this));
}

void COptionTreeItemComboBox::OnActivate()
{
    if (m_box == nullptr)
        return;
    PlaceEditor(m_box, this);
    m_box->show();
    m_box->setFocus();
}

void COptionTreeItemComboBox::OnRefresh()
{
    if (m_box == nullptr)
        return;
    PlaceEditor(m_box, this);
    // Keeps the box on screen during a refresh only while the user is working in it.
    if (!m_hasFocus)
        m_box->hide();
}

void COptionTreeItemComboBox::OnMove()
{
    PlaceEditor(m_box, this);
}

void COptionTreeItemComboBox::OnCommit()
{
    if (m_box != nullptr) {
        // The focus goes to the list pane before the box is hidden; otherwise Qt would hand it to
        // the next widget in the tab order.
        if (IsInsideWidget(QApplication::focusWidget(), m_box) && GetGrid() != nullptr)
            GetGrid()->GetListWindow()->setFocus();
        m_box->hide();
    }
    COptionTreeItem::OnCommit();
}

void COptionTreeItemComboBox::OnDelete()
{
    // Clears the QPointer as well, so the destructor's delete then finds null and the other
    // methods see that there is no box.
    delete m_box.data();
}

void COptionTreeItemComboBox::OnDeselect()
{
    if (m_box != nullptr)
        m_box->hide();
}
