#pragma once
// CConfigText: the wrapper of one DOM text node (no class identifier of its own; Select and
// SelectSingle hand it out for text nodes).
//
// QueryInterface: IConfigText, then every other identifier passed to the DOM text node
// (IXMLDOMNode, IXMLDOMText, ...); E_NOINTERFACE without a node. IUnknown is the wrapper.
//
// Results:
// - SetText: the DOM's result of setting the node's text; E_UNEXPECTED without a node.
// - GetText: the node's text into *pszText (pure out); E_POINTER for null pszText;
//   E_UNEXPECTED without a node.
// Neither traces the missing node. One thread at a time per document.

#include "configuration/configinterfaces.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/xml/xmldom.h"

class CConfigText : public CComObjectRootEx<CComMultiThreadModel>, public IConfigText {
public:
    BEGIN_COM_MAP(CConfigText)
        COM_INTERFACE_ENTRY(IConfigText)
        COM_INTERFACE_ENTRY_DELEGATE_BLIND(m_spXMLDOMText)
    END_COM_MAP()

    // A new wrapper of node in *ppConfigText. E_POINTER for null ppConfigText (traced
    // "ppConfigText\n"); E_FAIL for a null node (traced); the creation's failure (traced).
    [[nodiscard]] static HRESULT Create(IXMLDOMText* node, IConfigText** ppConfigText);

    STDMETHODIMP SetText(BSTR szText) override;
    STDMETHODIMP GetText(BSTR* pszText) override;

private:
    ComPtr<IXMLDOMText> m_spXMLDOMText;
};
