#pragma once
// CVJWnd: the virtual joystick's overlay while the operator drags from the pad's centre: a
// frameless tool window over the given rectangle that shows a blue stick from its centre
// to the knob and lets the pointer through. Black is the colour key: the window's shape
// is what is not black, set as the window mask, so it works without a compositor.
//
// The seam SetLayeredWindowsProbe says whether the platform gives such windows; when it
// does not, Create fails and leaves no window.
//
// Ownership: the caller owns the object; the window is a top-level window of its own,
// kept above its owner (a transient child of the owner's window).
//
// Threads: the GUI thread only.

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QWidget>

class CVJWnd : public QWidget {
public:
    CVJWnd();

    // Shows the window over rect (global coordinates). False, with no window, when the
    // platform gives no layered windows.
    bool Create(QWidget* owner, const QRect& rect);
    // Stores the knob offset from the window's centre and redraws.
    void SetKnob(int dx, int dy);
    QPoint Knob() const { return {m_dx, m_dy}; }

    // The picture of the stick on black, window-sized, and the shape cut from it.
    QImage Render() const;
    QRegion Shape() const;

    // The test seam: nullptr restores the platform's own answer.
    using LayeredWindowsProbe = bool (*)();
    static void SetLayeredWindowsProbe(LayeredWindowsProbe probe);
    static bool LayeredWindowsAvailable();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Draw(QPainter& painter) const;

    int m_dx = 0;
    int m_dy = 0;
};
