#pragma once
// The rows of the main window's device combo box: one text per listed device, in the
// list's order. The data of row i is i (the device's list index), computed rather than
// stored, so rows that come or go never leave a stale index behind the others.
//
// Edits come as runs (SComboRun): a few runs are told to the combo and its view one by one,
// so a change of a few devices in a long list costs the change; many runs (devices spread
// over the whole list) are applied in one pass and told as a reset. Text widths are
// measured when asked (the drop-down opens), once per row.
//
// Threads: the GUI thread.

#include <QAbstractListModel>
#include <QFont>
#include <QString>
#include <string>
#include <vector>

#include "client/devices/devicewindow.h"


class DeviceComboModel final : public QAbstractListModel {
public:
    // More runs than this are applied as one reset.
    static constexpr std::size_t kMaxSignalledRuns = 16;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Texts only (the combo's own insertItem and setItemText); the data is the row.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    void Reset(const std::vector<std::string>& texts);
    void Apply(const std::vector<SComboRun>& runs);
    // The widest text in that font, measuring only the rows not measured in it yet.
    int WidestText(const QFont& font);

private:
    struct Row {
        QString text;
        int width = -1;   // not measured yet
    };
    static Row MakeRow(const std::string& text) { return Row{QString::fromStdString(text), -1}; }

    std::vector<Row> m_rows;
    QFont m_measuredIn;
};
