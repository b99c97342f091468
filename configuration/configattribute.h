#pragma once
// CConfigAttribute (class ConfigAttribute): the wrapper of one DOM attribute.
//
// QueryInterface: IConfigAttribute, IConfigText, then every other identifier passed to the
// DOM attribute (IXMLDOMNode, IXMLDOMAttribute, ...); E_NOINTERFACE without a node. IUnknown
// is the wrapper. An object made through the class factory has no node and keeps none.
//
// Results (failures traced as the failure-trace pattern):
// - SetText: the DOM's result of setting the value; E_UNEXPECTED without a node.
// - GetText / GetName: the value / the qualified name into the out-text, which is pure out
//   (never freed); E_UNEXPECTED without a node; E_POINTER for a null out-pointer.
// - CompareRef: S_OK when pUnknown stands for this same DOM attribute (a wrapper answers
//   through its DOM node), S_FALSE when it stands for another one (or this object has no
//   node), E_NOINTERFACE when pUnknown is null or no attribute.
// One thread at a time per document.

#include "configuration/configinterfaces.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/xml/xmldom.h"

class CConfigAttribute : public CComObjectRootEx<CComMultiThreadModel>,
                         public IConfigAttribute,
                         public CComCoClass<CConfigAttribute, &CLSID_ConfigAttribute> {
public:
    BEGIN_COM_MAP(CConfigAttribute)
        COM_INTERFACE_ENTRY(IConfigAttribute)
        COM_INTERFACE_ENTRY(IConfigText)
        COM_INTERFACE_ENTRY_DELEGATE_BLIND(m_spXMLDOMAttribute)
    END_COM_MAP()

    // A new wrapper of node in *ppConfigAttribute. E_POINTER for null ppConfigAttribute
    // (traced "ppConfigAttribute\n"); E_FAIL for a null node (traced); the creation's failure.
    [[nodiscard]] static HRESULT Create(IXMLDOMAttribute* node, IConfigAttribute** ppConfigAttribute);

    STDMETHODIMP SetText(BSTR szText) override;
    STDMETHODIMP GetText(BSTR* pszText) override;
    STDMETHODIMP GetName(BSTR* pszName) override;
    STDMETHODIMP CompareRef(IUnknown* pUnknown) override;

private:
    ComPtr<IXMLDOMAttribute> m_spXMLDOMAttribute;
};
