#pragma once
// The spinner item: an integral number between a minimum and a maximum, edited in a text
// field with an arrow column (17 pixels) beside it.
//
// COptionTreeSpinnerButton  the spinner widget: arrows drawn with the style's arrows, presses
//                           step by the step (1.0) and auto-repeat steps by 1 after 500 ms,
//                           then every 200 ms; options 0x400 (the text may be typed) and
//                           0x40000 (stepping past a limit wraps to the other one).
// COptionTreeSpinnerEdit    its text field (object name "1000"): Up and Down step by 1, Enter
//                           clamps and hands the focus to the list pane, and a context menu.
// COptionTreeItemSpinner    the row; holds the spinner widget.
//
// Numbers are read as the C library reads them in the C locale (the leading numeric part,
// 0 for none; a non-finite number reads as 0) and written rounded, without decimals,
// whatever the process locale.
//
// Threads: the GUI thread.

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "configuration/optiontree/grid/optiontreeitem.h"

class QMenu;
class COptionTreeCtrl;
class COptionTreeSpinnerButton;

double ReadSpinnerNumber(const QString& text);
QString FormatSpinnerNumber(double value);

class COptionTreeSpinnerEdit : public QLineEdit {
public:
    // Command ids of the context menu.
    static constexpr int kCmdUndo = 0x00C7;
    static constexpr int kCmdCut = 0x0300;
    static constexpr int kCmdCopy = 0x0301;
    static constexpr int kCmdPaste = 0x0302;
    static constexpr int kCmdClear = 0x0303;
    static constexpr int kCmdSelectAll = 0x7400;

    explicit COptionTreeSpinnerEdit(COptionTreeSpinnerButton* spinner);

    // The context menu as it would open now (entries enabled by the current state).
    std::unique_ptr<QMenu> BuildContextMenu();
    // A menu command; ignored unless the text may be typed.
    void OnCommand(int command);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    COptionTreeSpinnerButton* m_spinner;
};

class COptionTreeSpinnerButton : public QWidget {
public:
    static constexpr DWORD kOptionTypeable = 0x400;
    static constexpr DWORD kOptionWrap = 0x40000;
    static constexpr int kArrowColumn = 17;
    static constexpr int kRepeatTimerId = 1000;
    static constexpr int kRepeatDelayMs = 500;
    static constexpr int kRepeatIntervalMs = 200;

    explicit COptionTreeSpinnerButton(QWidget* parent = nullptr);

    void SetGrid(COptionTreeCtrl* grid) { m_grid = grid; }
    COptionTreeCtrl* GetGrid() const { return m_grid; }
    void SetOptions(DWORD options);
    DWORD GetOptions() const { return m_options; }
    void SetRange(double minimum, double maximum);
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    void SetStep(double step) { m_step = step; }
    double GetStep() const { return m_step; }

    double ReadValue() const;
    void WriteValue(double value);
    void ClampValue();
    // One step of delta with the limit and wrap rules.
    void StepBy(double delta);

    COptionTreeSpinnerEdit* Edit() const { return m_edit; }
    QRect UpButton() const;
    QRect DownButton() const;
    bool IsUpPressed() const { return m_upPressed; }
    bool IsDownPressed() const { return m_downPressed; }
    bool IsRepeating() const { return m_repeat.isActive(); }
    int RepeatIntervalNow() const { return m_repeat.interval(); }
    // The auto-repeat tick.
    void OnTimer(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    COptionTreeCtrl* m_grid = nullptr;
    double m_maximum = 100.0;
    double m_minimum = 0.0;
    bool m_downPressed = false;
    bool m_upPressed = false;
    QPoint m_pressPoint;
    bool m_firstRepeat = false;
    COptionTreeSpinnerEdit* m_edit;
    QTimer m_repeat;
    DWORD m_options = 0;
    double m_step = 1.0;
};

class COptionTreeItemSpinner : public COptionTreeItem {
public:
    COptionTreeItemSpinner() = default;
    ~COptionTreeItemSpinner() override;

    BOOL CreateEditor(DWORD options, double value, double minimum, double maximum);
    void SetStep(double step);
    void SetRange(double minimum, double maximum);
    BOOL GetValue(double* value) const;
    void SetValue(double value);
    QString GetText() const;
    void ClampValue();

    COptionTreeSpinnerButton* GetSpinner() const { return m_spinner; }
    BOOL HasFocus() const { return m_hasFocus; }

    void DrawValue(QPainter* dc, const QRect& cell) override;
    void OnActivate() override;
    void OnRefresh() override;
    void OnMove() override;
    void OnCommit() override;
    void OnDelete() override;
    void OnDeselect() override;

private:
    BOOL m_hasFocus = FALSE;
    QPointer<COptionTreeSpinnerButton> m_spinner;
};
