/*
 * Shows a date or time value as a row of the grid and edits it in a picker placed over the value
 * cell. CreateEditor builds the picker as a child of the list pane; OnActivate shows it, while
 * OnCommit, OnDeselect and a refresh without focus hide it, and DrawValue then paints the text
 * instead. The value is m_given until the user changes the picker; from then on m_edited makes the
 * picker's own text the value.
 */
#include "configuration/optiontree/grid/optiontreeitemdate.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QTimeEdit>

#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreeeditor.h"
#include "configuration/optiontree/grid/optiontreelist.h"

namespace {

const QString kDefaultDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");

}   // namespace

COptionTreeItemDate::~COptionTreeItemDate()
{
    // Does nothing if OnDelete or the list pane has already destroyed the picker, because the
    // QPointer is null by then.
    delete m_picker.data();
}

BOOL COptionTreeItemDate::CreateEditor(const char* format, DWORD style)
{
    COptionTreeCtrl* grid = GetGrid();
    if (grid == nullptr || m_picker != nullptr)
        return FALSE;
    QDateTimeEdit* picker = nullptr;
    // Both bits of 0x0009 must be set: 0x0001 or 0x0008 alone still gives a date edit.
    if ((style & kStyleTime) == kStyleTime) {
        picker = new QTimeEdit(grid->GetListWindow());
        picker->setDisplayFormat(kTimeFormat);
    } else {
        picker = new QDateEdit(grid->GetListWindow());
        const QString given = format != nullptr ? QString::fromUtf8(format) : QString();
        picker->setDisplayFormat(given.isEmpty() ? kDefaultDateFormat : given);
        picker->setCalendarPopup(true);
    }
    picker->setObjectName(QString::number(GetID()));
    picker->setFont(GetItemFont());
    // The signal also fires for changes made by SetWindowText, so m_setting keeps those from
    // counting as the user's.
    QObject::connect(picker, &QDateTimeEdit::dateTimeChanged, picker, [this] {
        if (!m_setting)
            m_edited = true;
    });
    m_picker = picker;
    WatchEditorFocus(picker, this, &m_hasFocus);
    // Loads a text set before the picker existed; m_picker must be assigned by now, or
    // SetWindowText would stop after storing it.
    SetWindowText(m_given);
    PlaceEditor(picker, this);
    picker->hide();
    return TRUE;
}

QString COptionTreeItemDate::GetWindowText() const
{
    if (!m_edited || m_picker == nullptr)
        return m_given;
    return m_picker->text();
}

void COptionTreeItemDate::SetWindowText(const QString& text)
{
    m_given = text;
    m_edited = false;
    if (m_picker == nullptr)
        return;
    m_setting = true;
    // Under "yyyy-MM-dd" the text "2024-02-30" fits none of the three parses: the picker keeps
    // what it showed, and GetWindowText still returns the text given.
    const QDateTime parsed = QDateTime::fromString(text, m_picker->displayFormat());
    if (parsed.isValid()) {
        m_picker->setDateTime(parsed);
    } else {
        const QTime time = QTime::fromString(text, m_picker->displayFormat());
        const QDate date = QDate::fromString(text, m_picker->displayFormat());
        if (time.isValid())
            m_picker->setTime(time);
        else if (date.isValid())
            m_picker->setDate(date);
    }
    m_setting = false;
}

void COptionTreeItemDate::DrawValue(QPainter* dc, const QRect& cell)
{
    if (m_hasFocus || GetGrid() == nullptr || m_picker == nullptr)
        return;
    PlaceEditor(m_picker, this);
    DrawCellText(dc, cell, GetWindowText(), ValueTextColor(this));
}

void COptionTreeItemDate::OnActivate()
{
    if (m_picker == nullptr)
        return;
    m_picker->show();
    PlaceEditor(m_picker, this);
    m_picker->setFocus();
}

void COptionTreeItemDate::OnRefresh()
{
    if (m_picker == nullptr)
        return;
    PlaceEditor(m_picker, this);
    if (!m_hasFocus)
        m_picker->hide();
}

void COptionTreeItemDate::OnMove()
{
    PlaceEditor(m_picker, this);
}

void COptionTreeItemDate::OnCommit()
{
    if (m_picker != nullptr) {
        // Qt passes the focus on when a focused widget is hidden, so the list pane takes it first.
        if (IsInsideWidget(QApplication::focusWidget(), m_picker) && GetGrid() != nullptr)
            GetGrid()->GetListWindow()->setFocus();
        m_picker->hide();
    }
    COptionTreeItem::OnCommit();
}

void COptionTreeItemDate::OnDelete()
{
    delete m_picker.data();
}

void COptionTreeItemDate::OnDeselect()
{
    if (m_picker != nullptr)
        m_picker->hide();
}
