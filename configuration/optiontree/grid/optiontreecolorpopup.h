#pragma once
// COptionTreeColorPopUp: the colour picker the colour item opens at its value cell. A grid
// of 40 named colours (8 columns), an optional "Automatic" button above it and an optional
// "More Colors..." button below; the highlight follows the pointer and the arrow keys.
// The owner (the colour item's window) hears every highlight change (preview), the chosen
// colour, or the cancel with the colour it had before. The owner is held by QPointer: once
// it is gone the popup tells nobody.
//
// A Qt::Popup top-level that grabs mouse and keyboard; it deletes itself when it closes.
// The release of the press that opened it is ignored: a release counts only after a press
// inside the popup or after the pointer moved onto a cell. Switching to another application
// cancels it, except while the colour dialog is open (then the owner hears the cancel first
// and the dialog's outcome later).
//
// Threads: the GUI thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/ui/qt/syscolors.h"

// The popup's owner: a widget that hears the popup's messages. The colour item's window
// (COptionTreeColorWnd) is one; the popup knows it only through this class.
class ColorPopupOwner : public QWidget {
public:
    using QWidget::QWidget;

    virtual void OnHighlightColor(COLORREF color) = 0;   // 2025
    virtual void OnColorChosen(COLORREF color) = 0;      // 2028
    virtual void OnColorCancelled(COLORREF color) = 0;   // 2029
};

struct NamedColor {
    const char* name;
    COLORREF color;
};
// The 40 colours of the grid, in cell order.
const NamedColor* OptionTreePopupColors();
inline constexpr int kOptionTreePopupColorCount = 40;

class COptionTreeColorPopUp : public QWidget {
public:
    // The colour dialog: the chosen colour, nothing when cancelled.
    using ColorDialog = std::function<std::optional<COLORREF>(QWidget* parent, COLORREF initial)>;
    // Replaces the dialog (an empty function brings the real one back).
    static void SetColorDialogForTesting(ColorDialog dialog);

    static constexpr int kHighlightNone = -1;
    static constexpr int kCustom = -2;
    static constexpr int kAutomatic = -3;
    static constexpr int kBoxSize = 18;
    static constexpr int kMargin = 2;
    static constexpr int kColumns = 8;

    // Creates and shows the popup at screen point (x, y); the object deletes itself.
    COptionTreeColorPopUp(int x, int y, COLORREF color, COLORREF automaticColor, ColorPopupOwner* owner,
                          const QString& automaticText, const QString& customText);
    ~COptionTreeColorPopUp() override;

    int Highlight() const { return m_highlight; }
    int CurrentChoice() const { return m_choice; }
    COLORREF CurrentColor() const { return m_current; }
    QRect CellRect(int index) const;
    QRect AutomaticButton() const { return m_autoButton; }
    QRect CustomButton() const { return m_customButton; }
    int Rows() const { return m_rows; }
    // The name shown as the tooltip at a client point; empty outside the cells.
    QString ToolTipAt(QPoint pt) const;
    bool InDialog() const { return m_inDialog; }

    void ChangeHighlight(int index);
    // Ends with 2028 (chosen) or 2029 (cancelled).
    void EndSelection(int message);
    void Cancel();
    // The application went inactive.
    void OnApplicationDeactivated();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Layout(int x, int y);
    int IndexAt(int row, int column) const;
    int IndexAtPoint(QPoint pt) const;
    void FindCurrentChoice();
    void Notify(int message, COLORREF color);
    void CloseSoon();
    COLORREF ColorOf(int index) const;
    void DrawCell(QPainter& dc, int index);

    int m_count = kOptionTreePopupColorCount;
    int m_columns = 0;
    int m_rows = 0;
    int m_highlight = kHighlightNone;
    int m_choice = kHighlightNone;
    QString m_autoText;
    QString m_customText;
    QRect m_customButton;
    QRect m_autoButton;
    QFont m_font;
    COLORREF m_initial;
    COLORREF m_current;
    COLORREF m_automatic;
    QPointer<ColorPopupOwner> m_owner;
    bool m_inDialog = false;
    bool m_armed = false;   // a release may end the popup
    bool m_ended = false;
};
