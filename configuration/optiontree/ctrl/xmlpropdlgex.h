#pragma once
// Client-side helpers around the OptionTreeCtrl class.
//
// CXmlPropDlgEx creates the control and runs its modal tree over a document; Cancel puts
// the document's XML text back. CFakeConfigRoot presents one element as a document, so a
// single element can be edited in a nested modal tree; it has no text of its own to put
// back, so RunModalEdit snapshots the element and restores it in place on Cancel (the node
// stays the same: records and handlers hold it).
//
// Threads: the GUI thread, like the control.

#include "configuration/optiontree/ctrl/optiontreeinterfaces.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"

class CPropTreeDlg;

namespace XmlConfig {

// An IConfigRoot over one element; only GetRootElement works, the rest answers E_NOTIMPL.
// A counted COM object: create it with CreateComObject.
class CFakeConfigRoot : public ComObjectRoot, public IConfigRoot {
public:
    BEGIN_COM_MAP(CFakeConfigRoot)
        COM_INTERFACE_ENTRY(IConfigRoot)
    END_COM_MAP()

    // E_POINTER (traced) for null; the element held already changes nothing.
    HRESULT SetConfigElement(IConfigElement* pConfigElement);

    STDMETHODIMP GetRootElement(IConfigElement** ppConfigElement) override;
    STDMETHODIMP Load(BSTR, IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(BSTR, IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP LoadXml(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetXml(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AppendSelectionNamespace(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetType(IUnknown*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProcessingInstruction(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProcessingInstruction(BSTR, BSTR, BSTR) override { return E_NOTIMPL; }

private:
    ComPtr<IConfigElement> m_element;
};

// A new fake root over element (may be null); one reference.
HRESULT CreateFakeConfigRoot(IConfigElement* element, IConfigRoot** root);

class CXmlPropDlgEx {
public:
    // Creates the control (CoCreateInstance of OptionTreeCtrl) with its parent window, a
    // copy of the bitmap (may be null) and the handler (may be null). root may be null.
    HRESULT Init(IConfigRoot* root, HWND parent, HBITMAP bitmap, ICustomPropertyHandler* handler);
    // S_OK after OK, S_FALSE after Cancel (the document's text restored when it has one).
    HRESULT ShowDlg(IConfigRoot* root, const OLECHAR* path);
    static HRESULT ShowDlg(IConfigRoot* root, HWND parent, HBITMAP bitmap, ICustomPropertyHandler* handler);

    IOptionTreeCtrl* Control() const { return m_spOptionTreeCtrl.Get(); }

private:
    ComPtr<IConfigRoot> m_root;
    ComPtr<IOptionTreeCtrl> m_spOptionTreeCtrl;
};

// The nested modal edit of a "modal-edit" group (the property dialog's ModalEditRunner).
HRESULT RunModalEdit(CPropTreeDlg* owner, IConfigElement* element);

// Takes a deep copy of element's attributes, text and child elements, and puts them back
// into the same node.
HRESULT SnapshotElement(IConfigElement* element, ComPtr<IConfigElement>& copy);
HRESULT RestoreElement(IConfigElement* element, IConfigElement* copy);

}   // namespace XmlConfig
