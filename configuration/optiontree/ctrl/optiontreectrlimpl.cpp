/*
 * Wraps one property tree dialog as a COM object. The IOptionTreeCtrl methods and Show() start
 * with Dialog(), which refuses a foreign thread and builds the tree when none is alive; they then
 * forward to the tree and turn its answer into an HRESULT. SetParentWindow() only stores the
 * parent for the next Show(), which either places the tree in it or lends the tree to a modal
 * host. WindowExists() decides whether GetWindow() succeeds and whether ShowNavigation() is still
 * allowed, so navigation has to be chosen before the first Show().
 */
#include "configuration/optiontree/ctrl/optiontreectrlimpl.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <memory>

#include "configuration/optiontree/ctrl/modalproptree.h"
#include "configuration/optiontree/ctrl/xmlpropdlgex.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "trace/trace.h"
#include "platform/com/comobject.h"
#include "platform/ui/qt/dispatcher.h"
#include "platform/ui/resources.h"

namespace OptionTreeCtrlDetail {

// HRESULT_FROM_WIN32 puts the Win32 code into the low word under 0x8007: 5023 (0x139F) becomes
// 0x8007139F, and 1168 (0x490) in the next line becomes 0x80070490.
constexpr HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

class COptionTreeCtrlImpl : public ComObjectRoot, public IOptionTreeCtrl, public IControl {
public:
    BEGIN_COM_MAP(COptionTreeCtrlImpl)
        COM_INTERFACE_ENTRY(IOptionTreeCtrl)
        COM_INTERFACE_ENTRY(IControl)
    END_COM_MAP()

    void FinalRelease()
    {
        // A parent window that died first took the tree with it.
        CPropTreeDlg* dialog = m_dialog.data();
        // The member is emptied first, so the object no longer refers to the window while it is
        // destroyed or waits for deletion.
        m_dialog = nullptr;
        if (dialog == nullptr)
            return;
        if (GuiDispatcher::IsGuiThread())
            delete dialog;
        else
            dialog->deleteLater();   // a window dies on its own thread
    }

    // --- IOptionTreeCtrl ---------------------------------------------------------------
    STDMETHODIMP SetConfigRoot(IConfigRoot* pConfigRoot, BSTR szPath) override
    {
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        const HRESULT hr = dialog->SetConfigRoot(pConfigRoot, szPath);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        // Passed on unchanged, so a success code other than S_OK also reaches the caller.
        return hr;
    }
    STDMETHODIMP AttachBackground(HBITMAP hBmp) override
    {
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        // HBITMAP is a pointer to a QPixmap here, so the pointer is tested before the pixmap, and
        // an empty pixmap is refused like a null pointer.
        if (hBmp == nullptr || hBmp->isNull())
            return TRACE_FAILED_CHECK(hBmp, E_FAIL);
        const HRESULT hr = dialog->AttachBackground(*hBmp);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return S_OK;
    }
    STDMETHODIMP SetBkColor(ULONG color) override
    {
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        const HRESULT hr = dialog->SetBkColor(color);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return S_OK;
    }
    STDMETHODIMP SetCustomPropertyHandler(ICustomPropertyHandler* pHandler) override
    {
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        if (dialog->CustomPropertyHandler() != pHandler)
            dialog->SetCustomPropertyHandler(pHandler);
        // Clearing the handler succeeds too, but S_FALSE tells it apart from setting one.
        return pHandler != nullptr ? S_OK : S_FALSE;
    }
    STDMETHODIMP CanApply() override
    {
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        // S_FALSE is a success code: SUCCEEDED() holds for a refused check as well, so a caller
        // has to compare with S_OK.
        return dialog->CanApply() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Update() override
    {
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        const HRESULT hr = dialog->UpdateConfigElement(true);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return hr;
    }
    STDMETHODIMP GetElement(BSTR szXPath, IUnknown** ppElement) override
    {
        if (ppElement == nullptr)
            return TRACE_FAILED_CHECK(ppElement, E_POINTER);
        *ppElement = nullptr;
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        IConfigElement* root = dialog->RootElement();
        // There is no root until SetConfigRoot() has given the tree a document.
        if (root == nullptr)
            return TRACE_FAILED_CHECK(pRoot, kInvalidState);
        // Holds the reference until Detach() passes it to the caller, who must release it.
        ComPtr<IUnknown> found;
        HRESULT hr = root->SelectSingle(szXPath, &found);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        // A search that reports success without a node becomes kNotFound, so S_OK comes only with
        // an element.
        if (!found)
            return TRACE_FAILED_CHECK(spNode, kNotFound);
        *ppElement = found.Detach();
        return S_OK;
    }
    STDMETHODIMP ShowNavigation(LONG bShow) override
    {
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        // The choice is fixed once the window exists. A modal Show() turns navigation on whatever
        // was chosen here.
        if (WindowExists())
            return TRACE_FAILED_CHECK(!WindowExists(), kInvalidState);
        dialog->SetNavigation(bShow != 0);
        return S_OK;
    }
    STDMETHODIMP GetFocusedItem(IConfigElement** ppElement) override
    {
        if (ppElement == nullptr)
            return TRACE_FAILED_CHECK(ppElement, E_POINTER);
        *ppElement = nullptr;
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        ComPtr<IConfigElement> element;
        // A failure and an empty result both become kNotFound; the tree's own error code does not
        // reach the caller.
        if (FAILED(dialog->GetFocusedElement(&element)) || !element)
            return TRACE_FAILED_CHECK(spConfigElement, kNotFound);
        *ppElement = element.Detach();
        return S_OK;
    }
    STDMETHODIMP SetFocusOn(IUnknown* pElement) override
    {
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        ComPtr<IConfigElement> element;
        // Takes any object that answers IConfigElement, such as the IUnknown handed out by
        // GetElement().
        if (pElement == nullptr || FAILED(pElement->QueryInterface(&element)) || !element)
            return TRACE_FAILED_CHECK(pElement, E_INVALIDARG);
        const HRESULT hr = dialog->SetFocusOnItem(element);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return hr;
    }

    // --- IControl ------------------------------------------------------------------------
    STDMETHODIMP SetParentWindow(HWND hWnd) override
    {
        if (!GuiDispatcher::IsGuiThread())
            return TRACE_FAILED_CHECK(IsGuiThread, RPC_E_WRONG_THREAD);
        // Only stored: a tree already on show moves at the next Show(FALSE). This call does not
        // create the tree, and a null parent leads to a top-level window.
        m_parent = hWnd;
        return S_OK;
    }
    STDMETHODIMP GetWindow(HWND* phWnd) override
    {
        if (phWnd == nullptr)
            return TRACE_FAILED_CHECK(phwnd, E_POINTER);
        *phWnd = nullptr;
        if (!GuiDispatcher::IsGuiThread())
            return TRACE_FAILED_CHECK(IsGuiThread, RPC_E_WRONG_THREAD);
        // A live m_dialog is not enough, since an earlier call such as SetConfigRoot() creates the
        // tree without showing it.
        if (!WindowExists())
            return E_UNEXPECTED;
        *phWnd = m_dialog.data();
        return S_OK;
    }
    STDMETHODIMP Show(BOOL bModal) override
    {
        CPropTreeDlg* dialog = nullptr;
        if (HRESULT hr = Dialog(dialog); FAILED(hr))
            return hr;
        return bModal ? ShowModal(dialog) : ShowChild(dialog);
    }
    STDMETHODIMP Reserved1(WPARAM, LPARAM) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(WPARAM, LPARAM) override { return E_NOTIMPL; }

private:
    static HMODULE ResourceModule() { return FindResourceModule(OptionTreeCtrlIds::kResourceModuleName); }

    // The tree dialog, made on first use on the GUI thread.
    HRESULT Dialog(CPropTreeDlg*& dialog)
    {
        if (!GuiDispatcher::IsGuiThread())
            return TRACE_FAILED_CHECK(IsGuiThread, RPC_E_WRONG_THREAD);
        // The guarded pointer is also null after a parent window has deleted the tree. The next
        // call then builds a fresh one, to which the earlier root, background, colour and handler
        // have to be given again.
        if (!m_dialog) {
            try {
                m_dialog = new CPropTreeDlg(ResourceModule());
                // A replacement tree has not been shown yet, whatever its predecessor was.
                m_shown = false;
            } catch (const std::bad_alloc&) {
                return TRACE_FAILED_CHECK(m_dialog, E_OUTOFMEMORY);
            }
        }
        dialog = m_dialog.get();
        return S_OK;
    }
    // From the first Show on; a hidden parent delays only the painting and the first build.
    bool WindowExists() const { return m_dialog && (m_shown || m_dialog->IsInitialized()); }

    HRESULT ShowChild(CPropTreeDlg* dialog)
    {
        // Reparenting is limited to the first show and to a changed parent, so a repeated
        // Show(FALSE) keeps the present geometry. The first test is needed for a tree without a
        // parent: null equals null there, yet the Qt::Window flag still has to be set.
        if (!WindowExists() || dialog->parentWidget() != m_parent) {
            dialog->setParent(m_parent, m_parent != nullptr ? Qt::Widget : Qt::Window);
            if (m_parent)
                dialog->setGeometry(m_parent->rect());
        }
        dialog->show();
        // From here on GetWindow() answers and ShowNavigation() refuses.
        m_shown = true;
        return S_OK;
    }

    HRESULT ShowModal(CPropTreeDlg* dialog)
    {
        dialog->SetNavigation(true);
        INT_PTR result = IDCANCEL;
        {
            // The inner block ends the host before the result is examined, so the tree is free
            // again on both return paths. With a parent set, the next Show(FALSE) sees that the
            // tree has lost its place and puts it back.
            CModalPropTree host(ResourceModule(), dialog, m_parent);
            result = host.DoModal();
        }
        // The modal host took the tree as its child; it hands it back hidden.
        if (result == -1)
            return TRACE_FAILED_CHECK(DoModal, E_FAIL);
        // Cancel is no error: it answers S_FALSE, as a failed apply check does in CanApply().
        return result == IDOK ? S_OK : S_FALSE;
    }

    // Owned; a QPointer because a parent window deletes its children when it dies.
    QPointer<CPropTreeDlg> m_dialog;
    // Set by ShowChild() only; a modal run leaves it alone, and Dialog() resets it for a new tree.
    bool m_shown = false;
    // Not owned. It turns null when the parent dies, and the next Show() then uses no parent
    // instead of a dangling one.
    QPointer<QWidget> m_parent;
};

}   // namespace OptionTreeCtrlDetail

// The runner is installed before each object is made, so it is in place when the first tree is
// built.
HRESULT CreateOptionTreeCtrl(IUnknown* outer, REFIID riid, void** ppv)
{
    // The trees of this class edit "modal-edit" groups in a nested control.
    SetModalEditRunner(&XmlConfig::RunModalEdit);
    return CreateComInstance<OptionTreeCtrlDetail::COptionTreeCtrlImpl>(outer, riid, ppv);
}
