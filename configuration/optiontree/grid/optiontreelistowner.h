#pragma once
// IOptionTreeListOwner: what the grid's list pane (COptionTreeList) asks of the grid it
// paints and steers. COptionTreeCtrl implements it and hands itself to its pane; the pane
// knows the grid only through this, so the grid builds on the pane and not the other way
// round.
//
// Threads: the GUI thread only.

#include <QPoint>

#include "platform/base/wintypes.h"

class QBrush;
class COptionTreeItem;

class IOptionTreeListOwner {
public:
    // The grid's option bits (OptionTree::kOption*) and whether it takes input.
    virtual DWORD GetOptions() const = 0;
    virtual bool IsGridEnabled() const = 0;

    // The tree; an id is looked up again after a handler that may delete rows, and is
    // valid only for the generation it was read in.
    virtual COptionTreeItem* GetRootItem() = 0;
    virtual COptionTreeItem* FindItemById(UINT id) = 0;
    virtual unsigned GetItemGeneration() const = 0;

    // The layout pass and what it found, in list-pane client coordinates.
    virtual void UpdateLayout() = 0;
    virtual COptionTreeItem* GetFirstDisplayedItem() = 0;
    virtual COptionTreeItem* LaidOutFirstDisplayedItem() const = 0;
    virtual BOOL IsItemDisplayed(COptionTreeItem* item) = 0;
    virtual COptionTreeItem* ItemAtPoint(QPoint pt) = 0;
    virtual int HitTest(QPoint pt) = 0;

    // Focus and selection.
    virtual COptionTreeItem* GetFocusedItem() const = 0;
    virtual void SetFocusedItem(COptionTreeItem* item) = 0;
    virtual void SelectItems(COptionTreeItem* start, BOOL select) = 0;

    // Splitter and scrolling.
    virtual int GetSplitterPosition() const = 0;
    virtual void SetSplitterPosition(int x, BOOL percent) = 0;
    virtual int GetScrollPosition() const = 0;
    virtual void SetScrollPosition(int y) = 0;

    // Painting and the owner's notifications.
    virtual const QBrush* GetBackgroundBrush() const = 0;
    virtual void RefreshItemWindows() = 0;
    virtual void NotifyOwner(int code, COptionTreeItem* item) = 0;

protected:
    ~IOptionTreeListOwner() = default;
};
