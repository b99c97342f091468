#pragma once
// CConfigElement (class ConfigElement): the wrapper of one DOM element. Elements, attributes
// and text nodes reached from it come as new wrappers; other nodes (comments, processing
// instructions, CDATA) come as the DOM's own nodes.
//
// QueryInterface: IConfigElement, IConfigText, then every other identifier passed to the DOM
// element (IXMLDOMNode, IXMLDOMElement, ...); IConfigAttribute is therefore refused although
// the vtable starts with its methods. E_NOINTERFACE without a node. IUnknown is the wrapper.
//
// Every method but Transform and ValueOf first checks that the object has a node: without
// one (made by the class factory, or after a successful Remove) it traces
// "m_spXMLDOMElement.p\n" and returns E_UNEXPECTED. Out-texts and out-pointers are pure out:
// never freed, set to null first (except GetText's S_FALSE, which leaves *pszText alone).
// Failing DOM calls are traced and their HRESULT returned; nothing is rolled back.
//
// Results besides S_OK:
// - SetText: the DOM's; appends a text node when the element has no text child.
// - GetText: S_FALSE when the element has no text child (the first text child's text
//   otherwise); E_POINTER.
// - GetName / GetXml: E_POINTER; the DOM's.
// - CompareRef: S_FALSE for another element; E_NOINTERFACE when pUnknown is no element.
// - Select: S_OK also for an empty selection; kConfigNotFound for an expression that yields
//   no node list (a malformed one); E_POINTER. "current()" names this element.
// - SelectSingle: kConfigNotFound when nothing matches or the expression is malformed.
// - GetAttribute: E_FAIL when absent. CreateAttribute: sets the attribute to "" first.
// - CreateElement: appends a new last child. AppendElementClone: E_NOINTERFACE when the
//   source is no DOM node (untraced) or the copy is no element (traced).
// - These hand a null out-pointer to the wrapper's Create, which answers E_POINTER after
//   the change is made: GetAttribute, CreateAttribute, CreateElement, AppendElementClone
//   (optional there: null means "no wrapper wanted" and gives S_OK), Clone, GetParent.
// - RemoveSelection: S_FALSE when nothing matches; the DOM's failure for a malformed one.
// - Remove: kConfigNotFound when the element has no parent (node and wrapper unchanged);
//   after success the object has no node.
// - GetParent: kConfigNotFound for the document element and a detached element.
// - GetConfigRoot: a second document object over the owner document.
// - Transform: E_POINTER (null pXSL or pszResult), E_NOTIMPL (parameters or objects given),
//   E_FAIL when the stylesheet text does not parse, E_NOINTERFACE without a node, the DOM's
//   failure for a bad stylesheet or mode. *pszResult receives the output text.
// - TransformToObject: E_POINTER (null pXSL), E_NOINTERFACE (pXSL no node); the output
//   replaces a new ConfigRoot's document (ppResult given) or the owner document (null).
// - ValueOf: the XSLT string value of the expression with this element as context; the
//   expression is escaped so it stays inside the value template's attribute.
// One thread at a time per document.

#include <string>

#include "configuration/configinterfaces.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/xml/xmldom.h"

class CConfigElement : public CComObjectRootEx<CComMultiThreadModel>,
                       public IConfigElement,
                       public CComCoClass<CConfigElement, &CLSID_ConfigElement> {
public:
    BEGIN_COM_MAP(CConfigElement)
        COM_INTERFACE_ENTRY(IConfigElement)
        COM_INTERFACE_ENTRY(IConfigText)
        COM_INTERFACE_ENTRY_DELEGATE_BLIND(m_spXMLDOMElement)
    END_COM_MAP()

    // A new wrapper of node in *ppConfigElement. E_POINTER for null ppConfigElement (traced
    // "ppConfigElement\n"); E_FAIL for a null node (traced); the creation's failure.
    [[nodiscard]] static HRESULT Create(IXMLDOMElement* node, IConfigElement** ppConfigElement);
    // Wraps node by its type: element, attribute and text nodes become wrappers, any other
    // node is handed out as its own IUnknown. E_POINTER for null arguments; E_NOINTERFACE
    // when the node lacks its type's interface (traced); the DOM's or Create's failure.
    [[nodiscard]] static HRESULT CreateByNode(IXMLDOMNode* node, IUnknown** ppUnknown);

    // IConfigText
    STDMETHODIMP SetText(BSTR szText) override;
    STDMETHODIMP GetText(BSTR* pszText) override;
    // IConfigAttribute
    STDMETHODIMP GetName(BSTR* pszName) override;
    STDMETHODIMP CompareRef(IUnknown* pUnknown) override;
    // IConfigElement
    STDMETHODIMP GetXml(BSTR* pszXML) override;
    STDMETHODIMP Select(BSTR szXPath, IEnumUnknown** ppEnumUnknown) override;
    STDMETHODIMP SelectSingle(BSTR szXPath, IUnknown** ppUnknown) override;
    STDMETHODIMP GetAttribute(BSTR szName, IConfigAttribute** ppConfigAttribute) override;
    STDMETHODIMP CreateAttribute(BSTR szName, IConfigAttribute** ppConfigAttribute) override;
    STDMETHODIMP CreateElement(BSTR szName, IConfigElement** ppConfigElement) override;
    STDMETHODIMP AppendElementClone(IConfigElement* pConfigElement, IConfigElement** ppConfigElementAppended) override;
    STDMETHODIMP Clone(IConfigElement** ppClone) override;
    STDMETHODIMP TransformToObject(IConfigElement* pXSL, IConfigRoot** ppResult) override;
    STDMETHODIMP Transform(IConfigElement* pXSL, BSTR* pszResult, BSTR szMode, IPropertyBag2* pParameters,
                           IPropertyBag2* pObjects) override;
    STDMETHODIMP RemoveSelection(BSTR szXPath) override;
    STDMETHODIMP Remove() override;
    STDMETHODIMP ValueOf(BSTR szXPath, BSTR* pszValue) override;
    STDMETHODIMP GetParent(IConfigElement** ppParent) override;
    STDMETHODIMP GetConfigRoot(IConfigRoot** ppConfigRoot) override;

private:
    // The expression with every "current()" replaced by this element's absolute path (left
    // unchanged when no path comes back), escaped for an XML attribute first when asked; a
    // null text is the empty text. E_OUTOFMEMORY.
    [[nodiscard]] HRESULT PrepareXPath(BSTR szXPath, bool escape, BSTR* prepared);
    // The first text-node child, through the selection "text()": S_OK with it, S_FALSE
    // without one, or the selection's failure.
    [[nodiscard]] HRESULT SelectTextChild(ComPtr<IXMLDOMNode>& textNode);

    ComPtr<IXMLDOMElement> m_spXMLDOMElement;
};
