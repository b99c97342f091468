#pragma once
// IOptionTreeItemHost: what a grid row asks of the grid that holds it. COptionTreeCtrl
// implements it and hands itself to every row it inserts; the row knows the grid only
// through this, so the grid builds on the row and not the other way round.
//
// Threads: the GUI thread only.

#include "platform/base/wintypes.h"

class COptionTreeCtrl;
class COptionTreeItem;

class IOptionTreeItemHost {
public:
    // The grid as a widget, for item types whose editors live in its panes.
    virtual COptionTreeCtrl* Grid() = 0;
    // The layout pass's offsets: the vertical scroll and the splitter's x.
    virtual int GetScrollPosition() const = 0;
    virtual int GetSplitterPosition() const = 0;
    // A disabled grid draws its labels grey.
    virtual bool IsGridEnabled() const = 0;
    // A row opened or closed: the grid lays out again and tells its items.
    virtual void ExpandBroadcast(COptionTreeItem* item, BOOL expanded) = 0;
    // A row committed: the owner hears the code, then the grid refreshes from the row on.
    virtual void NotifyOwner(int code, COptionTreeItem* item) = 0;
    virtual void CommitRefresh(COptionTreeItem* start) = 0;

protected:
    ~IOptionTreeItemHost() = default;
};
