#pragma once
// COptionTreeItemGroup: the grid row of a group element (a camera, a list, a section). It
// shows the element's label and, in its value column, the element's own text ("type"
// "BSTR") or its "summary". Its extra-function slots: no glyph; the expansion lock of a
// "modal-edit" group while the dialog's "ExpandModalEdits" preference is off; a double
// click on the value column of such a group opens its edit action. Expanding a group with
// the "CollapseSiblings" preference on collapses its expanded sibling groups.
//
// The drop-down button at the right end of the row (groupdropdownbutton.h) opens the
// element's actions: templates and scripted actions, removal, the edit action, group
// settings and cloning (optiontreeitemgroupmenu.cpp). Each action may rebuild the grid and
// so delete this item: none touches the item after the step that can.
//
// Threads: the GUI thread. The element holds one reference; the dialog is not owned.

#include <QPointer>
#include <string>
#include <string_view>

#include "configuration/configinterfaces.h"
#include "configuration/optiontree/dialog/groupdropdownbutton.h"
#include "configuration/optiontree/dialog/grouphost.h"
#include "configuration/optiontree/grid/optiontreeitem.h"
#include "platform/com/comptr.h"

class CPropTreeDlg;
class QPixmap;

// The group settings dialog over a group's element with its "group-edit" path: S_OK after
// OK, S_FALSE after Cancel. The control's library installs it; without one the "Group
// setting" command answers E_NOTIMPL.
using GroupSettingsRunner = HRESULT (*)(CPropTreeDlg* owner, IConfigElement* element, const std::u16string& groupEdit,
                                        const QPixmap& background);
void SetGroupSettingsRunner(GroupSettingsRunner runner);

class COptionTreeItemGroup : public COptionTreeItem, public IExtraFunctional {
public:
    static constexpr DWORD kFlagTemplates = 0x01;
    static constexpr DWORD kFlagRemovable = 0x02;
    static constexpr DWORD kFlagCustom = 0x04;
    static constexpr DWORD kFlagGroupEdit = 0x08;
    static constexpr DWORD kFlagClone = 0x10;

    explicit COptionTreeItemGroup(IGroupItemHost* dialog);
    ~COptionTreeItemGroup() override;

    // Takes the element, its path and the flags ("removable", "group-edit" and extra).
    HRESULT Init(IConfigElement* element, DWORD extraFlags);

    IConfigElement* Element() const { return m_element; }
    const std::u16string& Path() const { return m_path; }
    // The stored flags, with kFlagTemplates while the dialog holds templates for the path.
    DWORD Flags() const;
    bool IsModalEdit() const { return m_modalEdit; }
    const std::u16string& GroupEdit() const { return m_groupEdit; }

    // Reads the own text or the summary again and repaints.
    void RefreshSummary();
    // What the value column shows.
    QString ValueText() const;

    void DrawValue(QPainter* dc, const QRect& cell) override;
    void OnExpandChange(BOOL expanded) override;
    void OnRowHidden() override;
    void OnMove() override;
    void OnDelete() override;

    // The drop-down button (made when the row is first drawn with an action) and its menu.
    GroupDropDownButton* DropDownButton() const;
    void UpdateBtnDropDown();
    void OnDropDownClicked();
    // Runs a template: its "do" script, or copies of the nodes its "from" selects ("*" when
    // missing) appended to the element and shown; the first copy with an item gets the focus.
    HRESULT AddElementsFrom(IConfigElement* templ);
    HRESULT DoAction(std::u16string_view script);
    // Asks for a count (CCloneDialog) and clones the element.
    HRESULT Clone();
    // count copies of element appended to its parent, numbered by their counters; the
    // original loses its "++"; then the navigation and the whole grid are rebuilt.
    static HRESULT CloneElement(IGroupItemHost* dialog, IConfigElement* element, unsigned count);
    // Whether a string child ("type" "BSTR") of element holds a clone counter.
    static HRESULT HasCloneCounter(IConfigElement* element, bool& hasCounter);

    // IExtraFunctional.
    BOOL DrawGlyph(QPainter* dc, const QRect& box) override;
    DWORD GetFlags() override;
    void OnClick(COptionTreeItem* item, BOOL doubleClick, int hitCode) override;

private:
    HRESULT CreateDropDown();
    GroupDropDownButton* EnsureDropDown();

    IGroupItemHost* m_dialog;
    ComPtr<IConfigElement> m_element;
    std::u16string m_path;
    DWORD m_flags = 0;
    std::u16string m_groupEdit;
    bool m_ownText = false;
    bool m_modalEdit = false;
    QString m_text;
    QString m_summary;
    bool m_collapsing = false;
    QPointer<GroupDropDownButton> m_button;
    QRect m_rowRect;   // the row as last drawn; empty while the row is not shown
};
