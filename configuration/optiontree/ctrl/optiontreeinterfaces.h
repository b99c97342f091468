#pragma once
// The interfaces of the COM class OptionTreeCtrl (optiontreectrlimpl.h implements them):
// IOptionTreeCtrl over a configuration document and IControl for its window. Callers that
// only drive a control (CXmlPropDlgEx) include this header alone.
//
// Threads: every method on the GUI thread; see optiontreectrlimpl.h.

#include "configuration/configinterfaces.h"
#include "configuration/optiontree/dialog/custompropertyhandler.h"
#include "platform/base/guid.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"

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
