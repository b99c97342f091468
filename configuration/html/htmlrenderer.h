#pragma once
// HTMLRenderer: turns HTML into pixels or into a window.
//
// - LoadURL / LoadHTML load a page into a document held by the renderer (no window):
//   pages come through CHtmlLoader (htmlloader.h), with a deadline, so a load always
//   returns; a page that cannot be had is replaced by a short error page.
// - Render paints the loaded document into a caller's painter at the painter's origin,
//   laid out at the rectangle's width and clipped to its size.
// - LoadEx and StartBrowserDialogThread show a URL in a modeless browser dialog
//   (explorerdlg.h) created on the GUI thread; they return at once.
//
// The document is Qt's rich-text document: an HTML 4 subset with CSS 2.1 basics, images,
// tables and lists; no script runs, no plug-ins, no frames, forms or positioned layout.
//
// The renderer's Qt objects need the program's QApplication: without one the methods fail
// with E_UNEXPECTED (traced "bRes"). One renderer is used from one thread at a time.

#include <string_view>
#include <vector>

#include "guikit/skintypes.h"
#include "platform/base/guid.h"
#include "platform/com/dispatch.h"
#include "platform/ui/resources.h"

class QWidget;
using HWND = QWidget*;

enum HTMLRendererSinkEnum : LONG {
    HTMLRendererSinkEvent_OnLoadDocument = 0,
    HTMLRendererSinkEvent_OnLoadError = 1,
    HTMLRendererSinkEvent_OnNavigateComplete = 2,
};

// Implemented by the caller of LoadEx. Called on the GUI thread.
struct IHTMLRendererSink : IUnknown {
    STDMETHOD(GetUrl)(BSTR* pszURL) = 0;
    STDMETHOD(OnEvent)(HTMLRendererSinkEnum event, IDispatch* pObj) = 0;
    STDMETHOD(GetParentWnd)(HWND* phWnd) = 0;
    STDMETHOD(SetWindow)(HWND hWnd) = 0;
};
PTZ_DECLARE_IID(IHTMLRendererSink, "{F5E77020-E0DA-4D97-8CEB-B165D712A55E}");

struct IHTMLRenderer : IUnknown {
    STDMETHOD(LoadURL)(BSTR szURL) = 0;
    STDMETHOD(LoadHTML)(BSTR szHTML) = 0;
    STDMETHOD(Render)(HDC hDC, RECT* pRect) = 0;
    STDMETHOD(LoadEx)(IHTMLRendererSink* pHTMLRendererSink) = 0;
};
PTZ_DECLARE_IID(IHTMLRenderer, "{0C07D5F3-4C48-4107-899B-A22758E44BE6}");

namespace Html {

// The resource module the dialog's template and skins come from (the component's own).
inline constexpr std::u16string_view kResourceModuleName = u"mhcfg";
inline constexpr UINT kExplorerDialogId = 219;
inline constexpr UINT kSkinBackground = 218;
inline constexpr UINT kSkinButtonStrip = 214;
inline constexpr UINT kSkinButtonEdge = 216;

// The dialog template 219 and the bitmaps 214, 216 and 218, for the component's table.
std::vector<ResourceItem> HtmlResourceItems();

}   // namespace Html

// The class object's creation function: IClassFactory::CreateInstance of HTMLRenderer
// (aggregatable; the object answers IHTMLRenderer only).
HRESULT CreateHTMLRenderer(IUnknown* outer, REFIID riid, void** ppv);

// Shows url in a new browser dialog over parent (may be null) and returns at once; the
// dialog is created on the GUI thread, holds the sink (may be null) until it ends and
// reports the navigation to it there. E_POINTER for a null url; E_UNEXPECTED (traced)
// without a GUI thread to create it on.
HRESULT StartBrowserDialogThread(std::u16string_view url, IHTMLRendererSink* sink, HWND parent);
