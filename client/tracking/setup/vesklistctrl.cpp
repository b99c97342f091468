/*
 * Shows rows with a check box, a calibration box and an Auto box, and reports changes through
 * onItemChanged. The items hold the state: the check under kCheckRole in column 0, the other two
 * boxes as the texts 1 and 0 in columns 1 and 2. RowDelegate paints from that state, while BoxRect
 * repeats its geometry to test clicks, so the two must be changed together. Clicks and F2 go
 * through SetCheck or SetItemText, which call Changed only for a real change.
 */
#include "client/tracking/setup/vesklistctrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace vesklistctrl_detail {

// Kept apart from Qt::CheckStateRole, because the delegate's inherited event handling toggles a
// box stored there by itself.
constexpr int kCheckRole = Qt::UserRole + 1;

// Draws the rows: window colour (highlight when selected), the boxes through the style,
// the texts single-line with an ellipsis, and the focus rectangle.
class RowDelegate final : public QStyledItemDelegate {
public:
    explicit RowDelegate(CVeskListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        // The base paint is not called, so the cell's background has to be filled here before the
        // box or text.
        painter->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        const int column = index.column();
        const QString text = index.data(Qt::DisplayRole).toString();
        QStyle* style = m_list->style();
        auto drawBox = [&](const QRect& box, bool checked, bool enabled) {
            QStyleOptionButton box_option;
            box_option.rect = box;
            box_option.state = (checked ? QStyle::State_On : QStyle::State_Off) |
                               (enabled ? QStyle::State_Enabled : QStyle::State_None);
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box_option, painter, m_list);
        };
        const QRect r = option.rect;
        if (column == 0) {
            const QRect box(r.left() + 6, r.top() + 2, CVeskListCtrl::kBoxSize, CVeskListCtrl::kBoxSize);
            drawBox(box, index.data(kCheckRole).toBool(), true);
            // QRect::right() is left + width - 1, so the text starts kBoxSize + 10 pixels into the
            // cell: 6 + kBoxSize - 1 + 5.
            const QRect textRect(box.right() + 5, r.top() + 1, r.right() - box.right() - 5, r.height() - 1);
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        } else if (column == 1 || column == 2) {
            const QRect box(r.left() + (r.width() - CVeskListCtrl::kBoxSize) / 2, r.top() + 2, CVeskListCtrl::kBoxSize,
                            CVeskListCtrl::kBoxSize);
            // Any text other than 1 is drawn unchecked; column 1 is drawn disabled because it
            // cannot be toggled.
            drawBox(box, text == QLatin1String("1"), column == 2);
        } else {
            const QRect textRect = r.adjusted(4, 1, 0, 0);
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        }
        if (column == 0 && (option.state & QStyle::State_HasFocus) && m_list->hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.rect = QRect(r.left(), r.top(), m_list->viewport()->width(), r.height());
            focus.palette = pal;
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_list);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The box starts two pixels below the row's top, so four extra pixels leave the same gap
        // beneath it.
        size.setHeight(std::max(size.height(), CVeskListCtrl::kBoxSize + 4));
        return size;
    }

private:
    CVeskListCtrl* m_list;
};

}   // namespace vesklistctrl_detail

using vesklistctrl_detail::kCheckRole;

CVeskListCtrl::CVeskListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    // Without this the view would indent column 0, and the painted box would no longer lie where
    // BoxRect expects it.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new vesklistctrl_detail::RowDelegate(this));
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
        // Both rows are reported, first the one left and then the one entered.
        if (previous)
            Changed(indexOfTopLevelItem(previous));
        if (current)
            Changed(indexOfTopLevelItem(current));
    });
}

int CVeskListCtrl::InsertRow(int row, const QString& name, const QString& calibration, const QString& autoText,
                             bool checked)
{
    // In a list of three rows, -1 becomes 0 and 10 becomes 3, which appends; the caller gets the
    // row really used.
    row = std::clamp(row, 0, RowCount());
    auto* item = new QTreeWidgetItem({name, calibration, autoText});
    item->setData(0, kCheckRole, checked);
    m_quiet = true;
    insertTopLevelItem(row, item);
    m_quiet = false;
    return row;
}

void CVeskListCtrl::DeleteRow(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    // Removing the current row makes Qt change the current item, and that must not reach
    // onItemChanged while row numbers are shifting.
    m_quiet = true;
    delete takeTopLevelItem(row);
    m_quiet = false;
}

bool CVeskListCtrl::GetCheck(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item && item->data(0, kCheckRole).toBool();
}

void CVeskListCtrl::SetCheck(int row, bool checked)
{
    // An equal value is not reported, so an owner that sets the same check from within
    // onItemChanged causes no endless loop.
    if (QTreeWidgetItem* item = topLevelItem(row); item && item->data(0, kCheckRole).toBool() != checked) {
        item->setData(0, kCheckRole, checked);
        Changed(row);
    }
}

QString CVeskListCtrl::GetItemText(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void CVeskListCtrl::SetItemText(int row, int column, const QString& text)
{
    if (QTreeWidgetItem* item = topLevelItem(row); item && item->text(column) != text) {
        item->setText(column, text);
        Changed(row);
    }
}

int CVeskListCtrl::SelectedRow() const
{
    const QList<QTreeWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : indexOfTopLevelItem(items.front());
}

int CVeskListCtrl::FocusedRow() const
{
    return currentItem() ? indexOfTopLevelItem(currentItem()) : -1;
}

void CVeskListCtrl::SelectRow(int row)
{
    QTreeWidgetItem* item = topLevelItem(row);
    // A row out of range gives a null item, which clears the current item and then the selection.
    // A row that is already current sends no report.
    setCurrentItem(item);
    if (item)
        item->setSelected(true);
    else
        clearSelection();
}

QRect CVeskListCtrl::BoxRect(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    // An empty rectangle contains no point, so clicks on column 1 never toggle it.
    if (!item || column < 0 || column == 1 || column > 2)
        return QRect();
    const QRect r = visualItemRect(item);
    const int left = header()->sectionViewportPosition(column);
    const int width = header()->sectionSize(column);
    if (column == 0)
        return QRect(left + 6, r.top() + 2, kBoxSize, kBoxSize);
    return QRect(left + (width - kBoxSize) / 2, r.top() + 2, kBoxSize, kBoxSize);
}

void CVeskListCtrl::mousePressEvent(QMouseEvent* event)
{
    // The base goes first, so the clicked row is current before its box is toggled and reported.
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(at);
    if (!item)
        return;
    const int row = indexOfTopLevelItem(item);
    if (BoxRect(row, 0).contains(at))
        SetCheck(row, !GetCheck(row));
    else if (BoxRect(row, 2).contains(at))
        ToggleAuto(row);
}

void CVeskListCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2 && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        if (const int row = FocusedRow(); row >= 0)
            ToggleAuto(row);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CVeskListCtrl::ToggleAuto(int row)
{
    // Anything but 1 counts as off, so an empty text also becomes 1.
    SetItemText(row, 2, GetItemText(row, 2) == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1"));
}

void CVeskListCtrl::Changed(int row)
{
    // The repaint happens even while quiet; only the report is held back, as it is for -1, the
    // index of an item not in the list.
    viewport()->update();
    if (!m_quiet && row >= 0 && onItemChanged)
        onItemChanged(row);
}
