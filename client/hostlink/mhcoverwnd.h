#pragma once
// CMHCoverWnd: the translucent cover drawn over a host video window while a device is
// steered from it. A frameless, topmost tool window that takes no input and no focus; its
// background is transparent (black is the key colour) and its drawn parts have alpha 100.
// Its mask is the part of the host window visible on the screen minus the host's visible
// children whose rectangle differs from the host's client area, so it never paints over
// another window.
//
// Threads: the GUI thread.

#include <QWidget>

#include "platform/ui/foreignwindow.h"

class CMHCoverWnd : public QWidget {
public:
    // windows: where the target's region comes from (not owned; null: no clipping).
    explicit CMHCoverWnd(const IForeignWindows* windows);

    // Places the window over a screen rectangle; false when translucent windows are not
    // available (layered false), in which case nothing is shown.
    bool Create(const QRect& screen, bool layered = true);

    int zone = -1;                   // -1 all nine areas, else the one area 0..8
    ForeignWindowId target = 0;      // the host window covered

    // Clips the window to what is visible of the target (no change when it is gone).
    void UpdateMask();
    // Draws the cover as paintEvent does, onto any device of the window's size.
    void Render(QPainter& painter, QSize size) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const IForeignWindows* m_windows;
};

// The pen, brush and alpha of the cover.
inline constexpr int kCoverAlpha = 100;
