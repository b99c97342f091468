/*
 * Serves a combo box with text rows and remembers each row's measured width. Reset replaces the
 * whole list, while Apply edits it by runs, either signalling each change or rebuilding once when
 * there are many. WidestText measures just the rows whose width is unknown, so a small edit to a
 * long list costs little. Every change to the row count stands between Qt's matching begin and end
 * calls, which views need to stay in step.
 */
#include "client/devices/devicecombomodel.h"

#include <QFontMetrics>
#include <algorithm>

int DeviceComboModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant DeviceComboModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_rows.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_rows[static_cast<std::size_t>(index.row())].text;
    case Qt::UserRole:
        // The user data is the row's current position, so it shifts when rows before it come or
        // go.
        return index.row();
    default:
        return {};
    }
}

bool DeviceComboModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_rows.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    Row& row = m_rows[static_cast<std::size_t>(index.row())];
    row.text = value.toString();
    // A negative width means not measured yet; the old one belonged to the former text.
    row.width = -1;
    emit dataChanged(index, index, {role});
    return true;
}

bool DeviceComboModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // A row equal to the size is allowed and appends.
    if (parent.isValid() || row < 0 || count < 0 || static_cast<std::size_t>(row) > m_rows.size())
        return false;
    // Without this return, the last row passed to beginInsertRows would be row - 1, before the
    // first.
    if (count == 0)
        return true;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    m_rows.insert(m_rows.begin() + row, static_cast<std::size_t>(count), Row{});
    endInsertRows();
    return true;
}

bool DeviceComboModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // The sum is made in size_t, where two large int values cannot overflow.
    if (parent.isValid() || row < 0 || count < 0 || static_cast<std::size_t>(row) + static_cast<std::size_t>(count) > m_rows.size())
        return false;
    if (count == 0)
        return true;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    endRemoveRows();
    return true;
}

void DeviceComboModel::Reset(const std::vector<std::string>& texts)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(texts.size());
    for (const std::string& text : texts)
        m_rows.push_back(MakeRow(text));
    endResetModel();
}

// Runs are applied in order, and each run's first counts in the list as already edited by the runs
// before it. Rows A B C D with {1, remove 1, insert X Y} become A X Y C D; then {4, remove 1}
// removes D.
void DeviceComboModel::Apply(const std::vector<SComboRun>& runs)
{
    // Each signalled run shifts the rows behind it and notifies the views, which is worth it for
    // few runs since the views keep their place. Beyond the limit a single reset is cheaper.
    if (runs.size() <= kMaxSignalledRuns) {
        for (const SComboRun& run : runs) {
            if (run.first < 0 || static_cast<std::size_t>(run.first) > m_rows.size())
                continue;
            // Clamped to the rows that exist behind first, so a run that is too long removes just
            // the tail.
            const int removed =
                std::min(run.removed, static_cast<int>(m_rows.size()) - run.first);
            if (removed > 0) {
                beginRemoveRows(QModelIndex(), run.first, run.first + removed - 1);
                m_rows.erase(m_rows.begin() + run.first, m_rows.begin() + run.first + removed);
                endRemoveRows();
            }
            if (!run.inserted.empty()) {
                beginInsertRows(QModelIndex(), run.first, run.first + static_cast<int>(run.inserted.size()) - 1);
                std::vector<Row> added;
                added.reserve(run.inserted.size());
                for (const std::string& text : run.inserted)
                    added.push_back(MakeRow(text));
                m_rows.insert(m_rows.begin() + run.first, std::make_move_iterator(added.begin()),
                              std::make_move_iterator(added.end()));
                endInsertRows();
            }
        }
        return;
    }
    // One pass: the kept rows move over, each run's texts come in at its place.
    beginResetModel();
    // For the example above, A is moved, B skipped and X Y added; the second run first moves C to
    // reach size 4, then skips D. The result is again A X Y C. This needs the runs in ascending
    // order.
    std::vector<Row> next;
    std::size_t old = 0;
    for (const SComboRun& run : runs) {
        // Rows before the run's place (in the edited combo) are kept ones.
        while (next.size() < static_cast<std::size_t>(std::max(run.first, 0)) && old < m_rows.size())
            next.push_back(std::move(m_rows[old++]));
        old = std::min(m_rows.size(), old + static_cast<std::size_t>(std::max(run.removed, 0)));
        for (const std::string& text : run.inserted)
            next.push_back(MakeRow(text));
    }
    // Rows behind the last run are kept as well.
    while (old < m_rows.size())
        next.push_back(std::move(m_rows[old++]));
    m_rows = std::move(next);
    endResetModel();
}

int DeviceComboModel::WidestText(const QFont& font)
{
    // Widths hold for one font only, so a different font makes them all unknown.
    if (font != m_measuredIn) {
        for (Row& row : m_rows)
            row.width = -1;
        m_measuredIn = font;
    }
    const QFontMetrics metrics(font);
    // An empty list gives 0.
    int widest = 0;
    for (Row& row : m_rows) {
        if (row.width < 0)
            row.width = metrics.horizontalAdvance(row.text);
        widest = std::max(widest, row.width);
    }
    return widest;
}
