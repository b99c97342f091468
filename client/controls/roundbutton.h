#pragma once
// CRoundButton: the round owner-drawn push button of the pad-only form of the main
// window. Its window is the disc inscribed in (x - r, y - r) .. (x + r + 1, y + r + 1);
// it fills by state (pressed, disabled, hovered, normal), frames the disc and centres its
// one 16 x 16 icon, greyed half-way when disabled. A click reports the button's control
// id through clicked (QAbstractButton) and OnCommand.
//
// Ownership: the parent owns the button, as Qt children are owned; the object is its
// window, so it goes with it.
//
// Threads: the GUI thread only.

#include <QAbstractButton>
#include <QImage>
#include <functional>

class CRoundButton : public QAbstractButton {
public:
    explicit CRoundButton(QWidget* parent = nullptr);

    // Places the hidden button at centre (x, y) with radius r in parent's coordinates and
    // gives it the control id. False for a null parent or a negative radius.
    bool Create(QWidget* parent, int x, int y, int r, int id);
    // The one icon, scaled to 16 x 16 when it has another size.
    void SetIcon(const QImage& icon);

    int ControlId() const { return m_id; }
    bool IsHovered() const { return m_hover; }
    // The fill colour for the button's present state.
    QColor FillColor() const;

    // Called with the control id on each click (the owner's command).
    std::function<void(int id)> OnCommand;

    // Draws the button into painter, in the button's coordinates.
    void DrawItem(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    int m_id = 0;
    bool m_hover = false;
    QImage m_icon;
};
