#pragma once
// IGroupItemHost: what a group row (COptionTreeItemGroup) and its actions ask of the
// property dialog that built it. CPropTreeDlg implements it; the group row knows the dialog
// only through this, so the dialog builds group rows and no group file includes the dialog.
//
// Threads: the GUI thread only. Each call that changes the document or the views may delete
// the calling row (optiontreeitemgroup.h says which steps do).

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/configinterfaces.h"
#include "platform/base/wintypes.h"
#include "platform/com/comptr.h"
#include "platform/com/variant.h"
#include "platform/ui/resources.h"

class QWidget;
class CPropTreeDlg;
class COptionTreeCtrl;
class COptionTreeItem;

namespace PropTreeIds {
// The dialog's expansion preferences (CommonSettings.ini, section "XmlConfig").
inline constexpr unsigned kPrefCollapseSiblings = 1;
inline constexpr unsigned kPrefExpandModalEdits = 2;
}   // namespace PropTreeIds

class IGroupItemHost {
public:
    // The dialog as a window (parent of the menu and the clone dialog), its resource module
    // and its messages (PropTreeIds, GroupMenuIds; empty for an unknown id).
    virtual QWidget* Window() = 0;
    virtual HMODULE ResourceModule() const = 0;
    virtual QString Message(UINT id) const = 0;
    // The dialog itself, only to hand on to the group settings runner.
    virtual CPropTreeDlg* Dialog() = 0;
    virtual COptionTreeCtrl& Grid() = 0;
    virtual unsigned GetPreferences() const = 0;

    // The registered templates and actions of an element path (null: none).
    virtual const std::vector<ComPtr<IConfigElement>>* AppendsOf(const std::u16string& path) const = 0;
    virtual HRESULT GetName(IConfigElement* element, std::u16string& name) = 0;
    virtual COptionTreeItem* FindItem(IConfigElement* element) = 0;

    // Document and view changes.
    virtual HRESULT InsertElement(IConfigElement* element, COptionTreeItem* parent) = 0;
    virtual HRESULT RemoveElement(IConfigElement* element, COptionTreeItem* item) = 0;
    virtual HRESULT RefillElement(IConfigElement* element) = 0;
    virtual HRESULT RebuildItems() = 0;
    virtual HRESULT UpdateTree() = 0;
    virtual HRESULT OnCustom(IConfigElement* element, COptionTreeItem* groupItem) = 0;
    virtual HRESULT OnChange(IConfigElement* element, bool byScript) = 0;
    // Runs script in the dialog's rule site, with element as the context.
    virtual HRESULT EvalScript(std::u16string_view script, IConfigElement* element, VARIANT* result,
                               bool onApply) = 0;

protected:
    ~IGroupItemHost() = default;
};
