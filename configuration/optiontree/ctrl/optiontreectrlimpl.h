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

#include "configuration/configinterfaces.h"
#include "configuration/optiontree/dialog/custompropertyhandler.h"
#include "platform/base/guid.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
#include "platform/ui/resources.h"

#include <vector>

class QWidget;
class QPixmap;
using HWND = QWidget*;
// A bitmap handed across the interfaces: the caller's pixmap, copied by the tree.
using HBITMAP = const QPixmap*;

struct IOptionTreeCtrl : IUnknown {
    STDMETHOD(SetConfigRoot)(IConfigRoot* pConfigRoot, BSTR szPath) = 0;
    STDMETHOD(AttachBackground)(HBITMAP hBmp) = 0;
    STDMETHOD(SetBkColor)(ULONG color) = 0;
    STDMETHOD(SetCustomPropertyHandler)(ICustomPropertyHandler* pHandler) = 0;
    STDMETHOD(CanApply)() = 0;
    STDMETHOD(Update)() = 0;
    STDMETHOD(GetElement)(BSTR szXPath, IUnknown** ppElement) = 0;
    STDMETHOD(ShowNavigation)(LONG bShow) = 0;
    STDMETHOD(GetFocusedItem)(IConfigElement** ppElement) = 0;
    STDMETHOD(SetFocusOn)(IUnknown* pElement) = 0;
};
PTZ_DECLARE_IID(IOptionTreeCtrl, "{D5BCC77F-60C1-4778-BA43-4B3111A3ACF0}");

// The component's window-control interface.
struct IControl : IUnknown {
    STDMETHOD(SetParentWindow)(HWND hWnd) = 0;
    STDMETHOD(GetWindow)(HWND* phWnd) = 0;
    STDMETHOD(Show)(BOOL bModal) = 0;
    STDMETHOD(Reserved1)(WPARAM wParam, LPARAM lParam) = 0;   // E_NOTIMPL
    STDMETHOD(Reserved2)(WPARAM wParam, LPARAM lParam) = 0;   // E_NOTIMPL
};
PTZ_DECLARE_IID(IControl, "{F55448F8-3196-49D1-A36A-6D8A4C7591B4}");

namespace OptionTreeCtrlIds {
// The resource module the control's dialogs and strings come from (the component's own).
inline constexpr char16_t kResourceModuleName[] = u"mhcfg";
}   // namespace OptionTreeCtrlIds

// The class object's creation function: IClassFactory::CreateInstance of OptionTreeCtrl
// (aggregatable; the object answers IUnknown, IOptionTreeCtrl and IControl).
HRESULT CreateOptionTreeCtrl(IUnknown* outer, REFIID riid, void** ppv);

// The control's dialog templates, for the component's resource table.
std::vector<ResourceItem> OptionTreeCtrlResourceItems();
