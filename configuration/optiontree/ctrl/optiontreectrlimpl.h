#pragma once
// The COM class OptionTreeCtrl: a property tree over a configuration document for outside
// callers. The object owns one CPropTreeDlg; its window exists from the first Show until
// the object dies (non-modal) or the modal host ends. Show(TRUE) runs the tree inside
// CModalPropTree with OK and Cancel.
//
// Threads: the tree is a Qt window, so every method runs on the GUI thread only and answers
// RPC_E_WRONG_THREAD anywhere else (or without an application). The reference count alone
// may be touched from any thread; the last release off the GUI thread hands the window to
// the GUI thread for deletion.

#include "configuration/optiontree/ctrl/optiontreeinterfaces.h"
#include "platform/ui/resources.h"

#include <vector>

namespace OptionTreeCtrlIds {
// The resource module the control's dialogs and strings come from (the component's own).
inline constexpr char16_t kResourceModuleName[] = u"mhcfg";
}   // namespace OptionTreeCtrlIds

// The class object's creation function: IClassFactory::CreateInstance of OptionTreeCtrl
// (aggregatable; the object answers IUnknown, IOptionTreeCtrl and IControl).
HRESULT CreateOptionTreeCtrl(IUnknown* outer, REFIID riid, void** ppv);

// The control's dialog templates, for the component's resource table.
std::vector<ResourceItem> OptionTreeCtrlResourceItems();
