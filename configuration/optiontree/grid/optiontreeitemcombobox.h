#pragma once
// The combo box item: one entry of a drop-down list (a non-editable QComboBox). Entries are
// added and selected through the item (by prefix or by index); the value is the selected
// entry's text. Enter, also in the open list, commits the entry.
//
// Threads: the GUI thread.

#include <QComboBox>
#include <QPointer>

#include "configuration/optiontree/grid/optiontreeitem.h"

class COptionTreeItemComboBox : public COptionTreeItem {
public:
    static constexpr int kDropDownHeight = 100;

    COptionTreeItemComboBox() = default;
    ~COptionTreeItemComboBox() override;

    BOOL CreateEditor(DWORD style = 0);
    // The new entry's index, -1 without the box.
    int AddString(const QString& text);
    // Selects the first entry that starts with prefix; its index, or -1 (selection unchanged).
    int SelectString(const QString& prefix);
    // Selects by index (-1 clears); the index, or -1 when out of range.
    int SetCurSel(int index);
    int GetCurSel() const;
    QString GetWindowText() const;
    QComboBox* GetComboBox() const { return m_box; }
    BOOL HasFocus() const { return m_hasFocus; }
    // Enter in the box or its open list: the entry is taken and the focus goes back to the
    // list pane, which commits the item.
    void OnEnter();

    void DrawValue(QPainter* dc, const QRect& cell) override;
    void OnActivate() override;
    void OnRefresh() override;
    void OnMove() override;
    void OnCommit() override;
    void OnDelete() override;
    void OnDeselect() override;

private:
    BOOL m_hasFocus = FALSE;
    QPointer<QComboBox> m_box;
};
