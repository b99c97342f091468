#pragma once
// COptionTreeItem: one row of the option-tree grid. Not a widget: it holds the row's place in
// the tree, texts, colours and flags, the owner's data element, and the geometry the grid's
// layout pass measured for it. Item types that edit a value derive from it and hold their
// editor widget (a child of the grid's list pane) by composition.
//
// Threads: the GUI thread only.
// Ownership: the grid owns every inserted item (it must come from new) and deletes it in
// DeleteItem after OnDelete, where an item type deletes its editor. The item holds one
// reference on its data element; the extra handler is not owned.

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include "configuration/optiontree/grid/optiontreeitemhost.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
#include "platform/ui/qt/syscolors.h"

class QFontMetrics;
class QPainter;
class COptionTreeCtrl;
class COptionTreeItem;

// Optional helper of a row: draws a glyph in place of the expand box of a row without
// children, can lock a row against expanding, and hears every press on the row. Not owned by
// the item; it must outlive the items that point at it.
struct IExtraFunctional {
    static constexpr DWORD kLocked = 0x01;

    // Draws into box (list-pane client coordinates); the result is not used.
    virtual BOOL DrawGlyph(QPainter* dc, const QRect& box) = 0;
    virtual DWORD GetFlags() = 0;
    // Every press on the row (doubleClick FALSE) and double clicks on rows with children.
    // It may delete rows, this one included: the grid looks its row up again afterwards.
    virtual void OnClick(COptionTreeItem* item, BOOL doubleClick, int hitCode) = 0;

protected:
    ~IExtraFunctional() = default;
};

// Cuts text to fit width (one pixel of margin) with "..." appended: at most 256 characters
// are kept, and never fewer than one.
QString ShortenLabel(const QString& text, int width, const QFontMetrics& metrics);

// Rectangle from Win32-style edges (right and bottom exclusive).
inline QRect RectFromEdges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

class COptionTreeItem {
public:
    COptionTreeItem();
    virtual ~COptionTreeItem();
    COptionTreeItem(const COptionTreeItem&) = delete;
    COptionTreeItem& operator=(const COptionTreeItem&) = delete;

    // Item types override these; the base versions do what their comments say.
    virtual void DrawValue(QPainter* dc, const QRect& cell);   // nothing
    virtual void OnRowHidden();                                 // nothing
    virtual void OnActivate();                                  // nothing
    virtual void OnRefresh();                                   // nothing
    virtual void OnMove();                                      // nothing
    virtual void OnCommit();                                    // tells the parent
    virtual void OnDelete();                                    // clears the id
    virtual void OnDeselect();                                  // nothing
    virtual void OnSelect();                                    // nothing
    virtual void OnExpandChange(BOOL expanded);                 // nothing
    virtual void OnChildCommitted(COptionTreeItem* child);      // nothing

    // Tree links and identity.
    UINT GetID() const { return m_id; }
    void SetID(UINT id) { m_id = id; }
    COptionTreeItem* GetParent() const { return m_parent; }
    void SetParent(COptionTreeItem* parent) { m_parent = parent; }
    COptionTreeItem* GetSibling() const { return m_sibling; }
    void SetSibling(COptionTreeItem* sibling) { m_sibling = sibling; }
    COptionTreeItem* GetChild() const { return m_child; }
    void SetChild(COptionTreeItem* child) { m_child = child; }
    COptionTreeItem* GetNextDisplayed() const { return m_nextVisible; }
    void SetNextDisplayed(COptionTreeItem* next) { m_nextVisible = next; }
    COptionTreeCtrl* GetGrid() const { return m_host != nullptr ? m_host->Grid() : nullptr; }
    // Set by the grid that inserts the row.
    void SetHost(IOptionTreeItemHost* host) { m_host = host; }

    // Texts.
    QString GetLabel() const { return m_label; }
    void SetLabel(const QString& label) { m_label = label; }
    QString GetInfoText() const { return m_info; }
    void SetInfoText(const QString& info) { m_info = info; }

    // Flags and sizes.
    int GetRowHeight() const { return m_height; }
    void SetRowHeight(int height) { m_height = height; }
    BOOL IsReadOnly() const { return m_readOnly; }
    void SetReadOnly(BOOL readOnly) { m_readOnly = readOnly; }
    BOOL IsLabelBold() const { return m_boldLabel; }
    void SetLabelBold(BOOL bold) { m_boldLabel = bold; }
    BOOL HasValueColumn() const { return m_valueColumn; }   // has a value column
    void SetValueColumn(BOOL valueColumn) { m_valueColumn = valueColumn; }
    BOOL IsSelected() const { return m_selected; }
    BOOL IsCommitted() const { return m_committed; }

    // Colours, 0x00BBGGRR.
    COLORREF GetBackgroundColor() const { return m_valueBack; }
    void SetBackgroundColor(COLORREF color) { m_valueBack = color; }
    COLORREF GetTextColor() const { return m_valueText; }
    void SetTextColor(COLORREF color) { m_valueText = color; }
    COLORREF GetRootBackgroundColor() const { return m_rootBack; }
    void SetRootBackgroundColor(COLORREF color) { m_rootBack = color; }
    COLORREF GetLabelColor() const { return m_labelText; }
    void SetLabelColor(COLORREF color) { m_labelText = color; }
    COLORREF GetLabelBackgroundColor() const { return m_labelBack; }
    void SetLabelBackgroundColor(COLORREF color) { m_labelBack = color; }

    // Geometry of the last layout pass.
    QRect GetLabelRect() const { return m_labelRect; }
    void SetLabelRect(const QRect& rect) { m_labelRect = rect; }
    QPoint GetPosition() const { return m_location; }          // indent x, document y
    QRect GetValueCell() const { return m_valueCell; }     // list-pane client coordinates
    QRect GetExpandBox() const { return m_expandBox; }         // document coordinates
    QRect GetGlyphBox() const { return m_glyphBox; }           // document coordinates

    const QFont& GetItemFont() const { return m_font; }

    // The owner's data object; one reference is held.
    void SetDataElement(IUnknown* element);
    IUnknown* GetDataElement() const { return m_element; }

    IExtraFunctional* SetExtraHandler(IExtraFunctional* handler);
    IExtraFunctional* GetExtraHandler() const { return m_extra; }
    BOOL IsLocked() const;

    BOOL IsExpanded() const { return m_expanded; }
    void SetExpanded(BOOL expanded);
    void Select(BOOL select = TRUE);
    void Activate();
    void Commit();

    int GetDisplayedHeight() const;
    BOOL HitExpandBox(QPoint documentPoint) const;
    BOOL HitGlyph(QPoint documentPoint) const;
    void ExtraClick(BOOL doubleClick, int hitCode);

    // The grid's layout pass: measures this row at (indent, document y) inside the list
    // pane's client rectangle, appends it to the displayed rows through tail when it lies at
    // least partly inside, descends into open rows and returns the height used.
    int LayoutRow(const QRect& client, int indent, int y, COptionTreeItem**& tail);
    // Which layout pass last found the row displayed (kept by the grid).
    unsigned GetLayoutStamp() const { return m_layoutStamp; }
    void SetLayoutStamp(unsigned stamp) { m_layoutStamp = stamp; }
    // Draws this row only, from the geometry of the last layout pass.
    void DrawRow(QPainter* dc, const QRect& client);

private:
    QFont LabelFont() const;

    IUnknown* m_element = nullptr;
    QString m_label;
    QString m_info;
    UINT m_id = 0;
    COptionTreeItem* m_parent = nullptr;
    COptionTreeItem* m_sibling = nullptr;
    COptionTreeItem* m_child = nullptr;
    COptionTreeItem* m_nextVisible = nullptr;
    QRect m_expandBox;
    QRect m_glyphBox;
    IOptionTreeItemHost* m_host = nullptr;
    QPoint m_location;
    QRect m_valueCell;
    BOOL m_committed = FALSE;
    int m_height;
    QRect m_labelRect;
    BOOL m_selected = FALSE;
    BOOL m_expanded = FALSE;
    BOOL m_readOnly = FALSE;
    COLORREF m_valueBack;
    COLORREF m_valueText;
    COLORREF m_rootBack;
    COLORREF m_labelText;
    COLORREF m_labelBack;
    BOOL m_valueColumn = TRUE;
    IExtraFunctional* m_extra = nullptr;
    BOOL m_boldLabel = FALSE;
    QFont m_font;

    // Results of the layout pass that only the drawing uses.
    QRect m_labelCell;      // L: the label column of the row, client coordinates
    QString m_labelShown;   // the label as shortened to fit, empty for none
    int m_screenTop = 0;
    unsigned m_layoutStamp = 0;
    struct LabelFit {
        QString label;
        int width = -1;
        BOOL bold = FALSE;
        QString shown;
        int shownWidth = 0;
        int height = 0;
    } m_fit;
};

// The grid's fonts, shared by the process: the application's menu font and its bold form.
const QFont& OptionTreeNormalFont();
const QFont& OptionTreeBoldFont();

// The colour of a system colour index (COLOR_WINDOW = 5, ...) as 0x00BBGGRR, and back.
COLORREF OptionTreeSysColor(int index);
QColor OptionTreeColor(COLORREF color);
