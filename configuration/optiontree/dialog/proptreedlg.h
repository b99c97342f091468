#pragma once
// CPropTreeDlg: the property dialog of the option-tree editor. It reads the option-tree
// description of a configuration document and shows two views: an optional navigation tree
// (control 216) listing the group elements of the whole document, and the property grid
// listing the items of the element it looks at. Every value item is bound to its element by
// an update record that copies the value between item and element; a committed item is
// written into the document, checked against its rule, and its element's "onchange" script,
// the caller's handler and the dependent views ("looksat", "dependson") follow.
//
// Threads: the GUI thread only. The grid's change notification reaches the dialog as a
// queued call that carries the item's id and the grid's generation, never the item: a call
// whose item a rebuild deleted finds nothing and is dropped.

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "configuration/configinterfaces.h"
#include "configuration/optiontree/dialog/custompropertyhandler.h"
#include "configuration/optiontree/dialog/grouphost.h"
#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreeitemhyperlink.h"
#include "platform/com/comptr.h"
#include "platform/com/variant.h"
#include "platform/ui/qt/resdialog.h"

class QTreeWidget;
class QTreeWidgetItem;
class CPropTreeDlg;
class COptionTreeItemGroup;

namespace ScriptSite {
class CScriptSite;
}
namespace OptionTree {
class CJSGlobalFunctionSet;
}

// Ids of the dialog's resources.
namespace PropTreeIds {
inline constexpr UINT kDialog = 201;
inline constexpr int kNavigation = 216;
inline constexpr UINT kGridId = 100;
inline constexpr DWORD kGridOptions = 27;
inline constexpr UINT kStrRemove = 101;
inline constexpr UINT kStrRuleFailed = 107;
inline constexpr UINT kStrBadReal = 108;
// The text of a real-number edit item: checked while the user types (red while it does not
// match) and before it is written.
inline constexpr char kRealNumberPattern[] = R"(^([\+\-]?(((\d+(\.)?)|(\d*\.\d+))([eE][\+\-]?\d+)?))$)";
}   // namespace PropTreeIds

// The nested modal editor of a "modal-edit" group: edits element in a modal tree owned by
// owner; S_OK after OK, S_FALSE after Cancel (the element as it was). The control's library
// installs it; without one the edit action answers E_NOTIMPL.
using ModalEditRunner = HRESULT (*)(CPropTreeDlg* owner, IConfigElement* element);
void SetModalEditRunner(ModalEditRunner runner);

// The dialog that owns the grid of an item; null (traced) when the item has no grid, the
// grid is not a dialog's grid, or the grid has no dialog.
CPropTreeDlg* GetDialogByItem(COptionTreeItem* item);

class CPropTreeDlg : public CResDialog,
                     public IExtraFunctional,
                     public COptionTreeItemHyperLink::ICallBack,
                     public IGroupItemHost {
public:
    // The grid with a pointer to its dialog: committed items become queued calls.
    class COptionTreeCtrlEx : public COptionTreeCtrl {
    public:
        explicit COptionTreeCtrlEx(CPropTreeDlg* dialog) : m_dialog(dialog) {}
        CPropTreeDlg* Dialog() const { return m_dialog; }
        void OnItemNotify(int code, COptionTreeItem* item) override;

    private:
        CPropTreeDlg* m_dialog;
    };

    // Binds one grid item to its element.
    class IUpdate {
    public:
        IUpdate(CPropTreeDlg* dialog, IConfigElement* element, COptionTreeItem* item);
        virtual ~IUpdate() = default;
        IUpdate(const IUpdate&) = delete;
        IUpdate& operator=(const IUpdate&) = delete;
        // true: item to element; false: element to item.
        virtual HRESULT Update(bool toElement) = 0;
        // Writes the item's value and tells whether the element's XML text changed.
        bool HasChanged();
        IConfigElement* Element() const { return m_element; }
        COptionTreeItem* Item() const { return m_item; }
        CPropTreeDlg* Dialog() const { return m_dialog; }

    protected:
        ComPtr<IConfigElement> m_element;
        COptionTreeItem* m_item;
        CPropTreeDlg* m_dialog;
    };

    // module: the resource table of the dialog (may be null: built-in English texts).
    explicit CPropTreeDlg(HMODULE module = nullptr, QWidget* parent = nullptr);
    ~CPropTreeDlg() override;

    // The views. SetConfigRoot shows a document (null: nothing) looking at path (null: ".").
    HRESULT SetConfigRoot(IConfigRoot* root, const OLECHAR* path = nullptr);
    HRESULT LookAt(const OLECHAR* xpath);
    HRESULT RebuildItems() override;
    HRESULT RefillTree();
    HRESULT UpdateTree() override;
    void SetNavigation(bool show) { m_navigation = show; }
    bool HasNavigation() const { return m_navigation; }
    unsigned GetPreferences() const override { return m_preferences; }
    void SetPreferences(unsigned preferences) { m_preferences = preferences; }

    // Builders.
    HRESULT InsertElement(IConfigElement* element, COptionTreeItem* parent) override;
    HRESULT Popullate(IConfigElement* element, COptionTreeItem* parent);
    HRESULT GetName(IConfigElement* element, std::u16string& name) override;

    // Changes.
    HRESULT UpdateConfigElement(bool toElement);
    bool HasItemChanged(COptionTreeItem* item);
    // The queued handler of a committed item: the item is looked up by id and generation.
    void OnTreeItemChanged(UINT itemId, unsigned generation);
    HRESULT OnChange(IConfigElement* element, bool byScript) override;
    void NotifyChange(COptionTreeItem* item);
    void MarkItemError(COptionTreeItem* item, bool error, UINT messageId);
    bool CanApply();
    bool SatisfiesRestrictions(COptionTreeItem* item, bool onApply);
    HRESULT RefillElement(IConfigElement* element) override;
    HRESULT RefillParent(IConfigElement* element);
    void DeleteChildItems(COptionTreeItem* item);
    HRESULT RemoveElement(IConfigElement* element, COptionTreeItem* item) override;
    HRESULT OnCustom(IConfigElement* element, COptionTreeItem* groupItem) override;
    HRESULT EvalScript(std::u16string_view script, IConfigElement* element, VARIANT* result, bool onApply) override;

    // Lookups.
    COptionTreeItem* FindItem(IConfigElement* element) override;
    HRESULT SetFocusOnItem(IConfigElement* element);
    HRESULT GetFocusedElement(IConfigElement** element);
    IUpdate* RecordOf(COptionTreeItem* item) const;

    // Caller's settings.
    HRESULT AttachBackground(const QPixmap& bitmap);
    HRESULT SetBkColor(COLORREF color);
    void SetCustomPropertyHandler(ICustomPropertyHandler* handler) { m_handler = handler; }
    ICustomPropertyHandler* CustomPropertyHandler() const { return m_handler; }
    HRESULT InitializeScripts();

    // The registered templates and actions of an element path.
    const std::vector<ComPtr<IConfigElement>>* AppendsOf(const std::u16string& path) const override;

    // Views for the owner and tests.
    COptionTreeCtrlEx& Grid() override { return *m_grid; }
    QTreeWidget* Navigation() const { return m_tree; }
    IConfigElement* ShownElement() const { return m_shown; }
    IConfigElement* RootElement() const { return m_root; }
    bool IsInitialized() const { return m_initialized; }
    size_t ErrorCount() const { return m_errors.size(); }
    bool HasError(COptionTreeItem* item) const;
    // The item shows a mark of that message.
    bool HasError(COptionTreeItem* item, UINT messageId) const;
    int ChangeDepth() const { return m_changeDepth; }

    // The message of a string id: the module's string, else the built-in English text.
    QString Message(UINT id) const override;

    // IGroupItemHost: the dialog as the group rows' window.
    QWidget* Window() override { return this; }
    HMODULE ResourceModule() const override { return Module(); }
    CPropTreeDlg* Dialog() override { return this; }

    // IExtraFunctional for removable value items.
    BOOL DrawGlyph(QPainter* dc, const QRect& box) override;
    DWORD GetFlags() override { return 0; }
    void OnClick(COptionTreeItem* item, BOOL doubleClick, int hitCode) override;
    // The grid's notification 2029 on a removable value item: the one-entry menu.
    void OnRemovableMenu(COptionTreeItem* item);
    // COptionTreeItemHyperLink::ICallBack.
    LONG OnLinkClicked(COptionTreeItemHyperLink* item) override;

    // Reads the expansion preferences from the user's CommonSettings.ini.
    void ReadPreferences();
    static std::string PreferencesPath();
    // The expansion preferences' context menu and their effects (proptreeprefs.cpp): a
    // chosen entry toggles its preference, writes it and applies it.
    void OnContextMenu(const QPoint& globalPos);
    void SetPreference(unsigned preference, bool on);
    void UpdateCollapseSiblings();
    void ExpandModalEdits();

    // The window's end: items written back, navigation emptied, scripts closed.
    void OnDestroy();

protected:
    BOOL OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class PropTreeBuild;
    class CChangeScope;

    HRESULT AddRecord(std::unique_ptr<IUpdate> record);
    void RemoveRecordsOf(COptionTreeItem* item);
    // Takes a half-built item and its subtree out of the grid without writing anything.
    void DropItem(COptionTreeItem* item);
    HRESULT SetCommonProperties(COptionTreeItem* item, IConfigElement* element);
    HRESULT ApplyStyles(COptionTreeItem* item, IConfigElement* element);
    HRESULT AdjustSplitter();
    // A percentage splitter follows the grid's width until the user moves it.
    void FollowSplitter();
    HRESULT ApplyFormula(IConfigElement* element);
    // Evaluates a condition script ("readonly", a rule): S_OK with its truth; the
    // evaluation's failure, or E_UNEXPECTED for a result that is no boolean (both traced).
    HRESULT EvalCondition(std::u16string_view script, IConfigElement* element, bool onApply, bool& holds);
    HRESULT FillTreeRec(QTreeWidgetItem* parent, IConfigElement* element);
    HRESULT RegisterAppend(const std::u16string& path, IConfigElement* element);
    // Inserts item under parent; null (traced) when the grid refuses it.
    COptionTreeItem* Insert(COptionTreeItem* item, COptionTreeItem* parent);
    void Layout();
    void Refresh();

    std::unique_ptr<COptionTreeCtrlEx> m_grid;
    bool m_initialized = false;
    bool m_navigation = false;
    ComPtr<ICustomPropertyHandler> m_handler;
    int m_changeDepth = 0;
    ComPtr<IConfigElement> m_root;
    ComPtr<IConfigElement> m_shown;
    std::vector<std::unique_ptr<IUpdate>> m_records;
    std::map<std::u16string, std::vector<ComPtr<IConfigElement>>> m_appends;
    std::unique_ptr<ScriptSite::CScriptSite> m_site;
    ComPtr<OptionTree::CJSGlobalFunctionSet> m_functions;
    std::map<UINT, UINT> m_errors;   // item id -> message id, of the current grid generation
    unsigned m_errorGeneration = 0;
    int m_splitterPercent = -1;   // the shown element's "splitter" percentage, while it applies
    int m_splitterAt = 0;         // the position that percentage gave last
    unsigned m_preferences = 0;
    QTreeWidget* m_tree = nullptr;
    bool m_destroyed = false;
};
