#pragma once
// COptionTreeList: the grid's list pane. Paints the rows from the grid's layout pass, keeps
// the vertical scroll bar, and turns mouse and keys into the grid's operations (focus and
// selection, expanding, opening editors, dragging and auto-fitting the splitter). Item
// editors are its children.
//
// Threads: the GUI thread only. Without a grid, or while the grid is disabled, input does
// nothing.

#include <QWidget>

#include "configuration/optiontree/grid/optiontreelistowner.h"
#include "platform/base/wintypes.h"

class QScrollBar;
class COptionTreeItem;

class COptionTreeList : public QWidget {
public:
    // Scroll actions of OnVScroll.
    enum ScrollCode { kLineUp, kLineDown, kPageUp, kPageDown, kThumbTrack, kOther };

    explicit COptionTreeList(QWidget* parent = nullptr);

    void SetOptionsOwner(IOptionTreeListOwner* grid) { m_grid = grid; }
    // The area the rows use: the pane less the scroll bar while it is shown.
    QRect ClientRect() const;
    QScrollBar* ScrollBar() const { return m_bar; }

    void RecalcScrollRange();
    void DropHiddenFocus();
    // Scrolls by code (position p for thumb-track), limited to [0, max(0, total - page)].
    void OnVScroll(ScrollCode code, int p);

    bool IsDragging() const { return m_dragging; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool InputAllowed() const;
    void PlaceScrollBar();
    void UpdateCursor(QPoint pt);
    void Toggle(COptionTreeItem* item, bool invert);
    void AutoFitSplitter();
    void MoveFocusTo(COptionTreeItem* target, COptionTreeItem* before, bool always);
    COptionTreeItem* DisplayedNeighbour(COptionTreeItem* from, bool next);
    COptionTreeItem* LastDisplayed();
    // After the extra handler ran: the row item looked up again, null when it is gone.
    COptionTreeItem* StillThere(UINT id, unsigned generation);

    IOptionTreeListOwner* m_grid = nullptr;
    QScrollBar* m_bar;
    bool m_dragging = false;
    int m_dragPos = -1;
    int m_total = 0;
    bool m_syncingBar = false;
};
