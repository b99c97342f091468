#pragma once
// The check box item: a boolean. COptionTreeCheckButton is the editor widget (a box and,
// with option 0x40000, the text "Checked" or "UnChecked"); COptionTreeItemCheckBox the row,
// which draws a flat box (option 0x400) and the text. A press in the value cell flips the
// value and commits at once; every selection change commits as well.
//
// Threads: the GUI thread.

#include <QPointer>
#include <QWidget>

#include "configuration/optiontree/grid/optiontreeitem.h"

class COptionTreeCtrl;

class COptionTreeCheckButton : public QWidget {
public:
    static constexpr DWORD kOptionBox = 0x400;
    static constexpr DWORD kOptionText = 0x40000;

    explicit COptionTreeCheckButton(QWidget* parent = nullptr);

    void SetGrid(COptionTreeCtrl* grid) { m_grid = grid; }
    void SetOptions(DWORD options) { m_options = options; }
    DWORD GetOptions() const { return m_options; }
    BOOL GetCheck() const { return m_checked; }
    void SetCheck(BOOL checked);
    QString GetCheckedText() const { return m_checkedText; }
    QString GetUnCheckedText() const { return m_uncheckedText; }
    QString StateText() const { return m_checked ? m_checkedText : m_uncheckedText; }
    // As a button release at pt; (-1, -1) toggles wherever it is.
    void ReleaseAt(QPoint pt);
    QRect ClickArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_uncheckedText = QStringLiteral("UnChecked");
    QString m_checkedText = QStringLiteral("Checked");
    BOOL m_checked = FALSE;
    COptionTreeCtrl* m_grid = nullptr;
    DWORD m_options = 0;
};

class COptionTreeItemCheckBox : public COptionTreeItem {
public:
    COptionTreeItemCheckBox() = default;
    ~COptionTreeItemCheckBox() override;

    BOOL CreateEditor(BOOL checked, DWORD options);
    BOOL IsChecked() const;
    void SetChecked(BOOL checked);
    // "Checked" or "UnChecked".
    QString GetWindowText() const;

    COptionTreeCheckButton* GetButton() const { return m_button; }

    void DrawValue(QPainter* dc, const QRect& cell) override;
    void OnActivate() override;
    void OnRefresh() override;
    void OnMove() override;
    void OnCommit() override;
    void OnDelete() override;
    void OnSelect() override;
    void OnDeselect() override;

private:
    BOOL m_hasFocus = FALSE;
    QPointer<COptionTreeCheckButton> m_button;
};
