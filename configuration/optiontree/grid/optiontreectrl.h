#pragma once
// COptionTreeCtrl: the property grid of the option-tree editor. A tree of typed items, each
// row a label left of a movable splitter and a value right of it, shown by the list pane
// (COptionTreeList) with an optional info pane (COptionTreeInfo) below that describes the
// focused item. The owner derives from the grid and overrides OnItemNotify, its only hook.
//
// Threads: the GUI thread only.
// Ownership: the grid owns its inserted items and deletes them (DeleteItem, DeleteAllItems,
// the destructor body, before Qt deletes the panes and the editors in them).
// Layout: one pass (UpdateLayout) measures the displayed rows, their positions, value cells,
// label rectangles and boxes; painting, hit testing, the keys and EnsureItemVisible all run
// it, so nothing depends on a paint having happened.

#include <QBrush>
#include <QPixmap>
#include <QWidget>
#include <optional>

#include "configuration/optiontree/grid/optiontreecodes.h"
#include "configuration/optiontree/grid/optiontreeitem.h"
#include "configuration/optiontree/grid/optiontreeitemhost.h"
#include "configuration/optiontree/grid/optiontreelistowner.h"

class COptionTreeCtrl;
class COptionTreeList;

// The bottom pane: the focused item's label as title and its description as body.
class COptionTreeInfo : public QWidget {
public:
    explicit COptionTreeInfo(QWidget* parent = nullptr);

    void SetOptionsOwner(COptionTreeCtrl* grid) { m_grid = grid; }
    // What the pane shows now.
    QString Title() const;
    QString Body() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    COptionTreeCtrl* m_grid = nullptr;
};

class COptionTreeCtrl : public QWidget, public IOptionTreeItemHost, public IOptionTreeListOwner {
public:
    using ItemCallback = BOOL (*)(COptionTreeCtrl* grid, COptionTreeItem* item, LPARAM data);

    explicit COptionTreeCtrl(QWidget* parent = nullptr);
    ~COptionTreeCtrl() override;
    COptionTreeCtrl(const COptionTreeCtrl&) = delete;
    COptionTreeCtrl& operator=(const COptionTreeCtrl&) = delete;

    // Places the grid in parent at rect and shows it; FALSE when called twice. Before Create
    // the grid sends no notifications.
    BOOL Create(DWORD style, const QRect& rect, QWidget* parent, DWORD options, UINT id);
    BOOL IsCreated() const { return m_created; }
    DWORD GetOptions() const override { return m_options; }
    bool IsGridEnabled() const override { return isEnabled(); }
    COptionTreeCtrl* Grid() override { return this; }
    UINT GetDlgCtrlID() const { return m_ctrlId; }

    // The owner's hook; the grid's own body does nothing.
    virtual void OnItemNotify(int code, COptionTreeItem* item);

    // Tree.
    COptionTreeItem* InsertItem(COptionTreeItem* item, COptionTreeItem* parent = nullptr);
    void DeleteItem(COptionTreeItem* item);
    void DeleteAllItems();
    BOOL ForEachItem(COptionTreeItem* start, ItemCallback callback, LPARAM param);
    COptionTreeItem* FindItemById(UINT id) override;
    COptionTreeItem* GetRootItem() override { return &m_root; }
    COptionTreeList* GetListWindow() const { return m_list; }
    COptionTreeInfo* GetInfoWindow() const { return m_info; }
    // Bumped by DeleteAllItems, after which item ids start again at 2: an owner that queues
    // notifications pairs an item id with this number.
    unsigned GetItemGeneration() const override { return m_generation; }

    // Focus and visibility.
    COptionTreeItem* GetFocusedItem() const override { return m_focused; }
    void SetFocusedItem(COptionTreeItem* item) override;
    void EnsureItemVisible(COptionTreeItem* item, BOOL force);
    BOOL IsItemDisplayed(COptionTreeItem* item) override;
    // Head of the displayed-row list after a fresh layout pass.
    COptionTreeItem* GetFirstDisplayedItem() override;
    // The same head as the last layout pass left it (for painting right after one).
    COptionTreeItem* LaidOutFirstDisplayedItem() const override;
    // Runs the layout pass over the list pane's client area.
    void UpdateLayout() override;

    // Splitter and scrolling.
    void SetSplitterPosition(int x, BOOL percent = FALSE) override;
    int GetSplitterPosition() const override { return m_splitter; }
    void SetScrollPosition(int y) override { m_scroll = y; }
    int GetScrollPosition() const override { return m_scroll; }

    // Hit testing, in list-pane client coordinates.
    COptionTreeItem* ItemAtPoint(QPoint pt) override;
    int HitTest(QPoint pt) override;

    // Refreshing.
    void RefreshList();
    void CommitRefresh(COptionTreeItem* start = nullptr) override;
    void RefreshItemWindows() override;
    void SelectItems(COptionTreeItem* start, BOOL select) override;
    void ExpandBroadcast(COptionTreeItem* item, BOOL expanded) override;
    void NotifyOwner(int code, COptionTreeItem* item) override;

    // Background.
    BOOL SetBackgroundBitmap(const QPixmap& bitmap);
    QPixmap GetBackgroundBitmap() const { return m_backBitmap; }
    BOOL SetBackgroundColor(COLORREF color);
    const QBrush* GetBackgroundBrush() const override { return m_backBrush ? &*m_backBrush : nullptr; }

    // The process's shared fonts, from the application's menu font.
    static const QFont& GetNormalFont() { return OptionTreeNormalFont(); }
    static const QFont& GetBoldFont() { return OptionTreeBoldFont(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void LayoutPanes(int w, int h);
    void DeleteTree(COptionTreeItem* item);
    void ClearDisplayed();
    BOOL Walk(COptionTreeItem* item, ItemCallback callback, LPARAM param);
    void Repaint();
    int DocumentY(COptionTreeItem* item);

    DWORD m_options = 0;
    COptionTreeInfo* m_info;
    COptionTreeItem m_root;
    COptionTreeItem* m_firstDisplayed = nullptr;
    COptionTreeItem* m_focused = nullptr;
    int m_splitter = 150;
    int m_scroll = 0;
    COptionTreeList* m_list;
    UINT m_lastId = 0;
    QPixmap m_backBitmap;
    std::optional<QBrush> m_backBrush;
    bool m_created = false;
    UINT m_ctrlId = 0;
    unsigned m_generation = 0;
    unsigned m_layoutStamp = 0;
};
