#pragma once
// CVeskListCtrl: the monitoring-camera list of the speed-dome sheet. Column 0 shows a
// check box (the row's check state, the camera's `use`) before the name, column 1 a
// greyed box ("Calibration", checked when its text is "1"), column 2 a box ("Auto",
// checked when its text is "1"); Qt's style draws the boxes.
//
// Input: a left click inside column 0's box toggles the check state, one inside column 2's
// box toggles its text between "1" and "0"; F2 without Shift or Ctrl toggles column 2 of
// the current row. Column 1 never changes by input.
//
// Every change of a row (check state, text, selection or focus) calls the item-changed
// handler with the row.
//
// Threads: the GUI thread.

#include <QTreeWidget>
#include <functional>

class CVeskListCtrl : public QTreeWidget {
public:
    static constexpr int kBoxSize = 13;

    explicit CVeskListCtrl(QWidget* parent = nullptr);

    int InsertRow(int row, const QString& name, const QString& calibration, const QString& autoText, bool checked);
    void DeleteRow(int row);
    int RowCount() const { return topLevelItemCount(); }

    bool GetCheck(int row) const;
    void SetCheck(int row, bool checked);
    QString GetItemText(int row, int column) const;
    void SetItemText(int row, int column, const QString& text);

    int SelectedRow() const;   // -1: none
    int FocusedRow() const;    // the current row; -1: none
    void SelectRow(int row);   // makes it current and selected; -1 clears

    // The box of a row's column in viewport coordinates (empty for columns without one).
    QRect BoxRect(int row, int column) const;

    std::function<void(int row)> onItemChanged;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Changed(int row);
    void ToggleAuto(int row);

    bool m_quiet = false;
};
