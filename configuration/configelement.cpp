/*
 * Reads and edits one DOM element and its place in the tree. The interface methods share
 * m_spXMLDOMElement and check it before anything else, because a successful Remove empties it.
 * Text access goes through SelectTextChild, and each element handed out is wrapped by Create. New
 * nodes come from the owner document and are appended before they are wrapped, so a failure in
 * wrapping leaves the new node in the tree.
 */
#include "configuration/configelement.h"

#include "configuration/configattribute.h"
#include "configuration/configwrap.h"
#include "trace/trace.h"
#include "configuration/wrapnode.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace {

// The XPath of an element's text-node children.
constexpr OLECHAR kTextChildren[] = u"text()";

}   // namespace

HRESULT CConfigElement::Create(IXMLDOMElement* node, IConfigElement** ppConfigElement)
{
    if (!ppConfigElement)
        return TRACE_FAILED_CHECK(ppConfigElement, E_POINTER);
    return WrapDomNode(node, &CConfigElement::m_spXMLDOMElement, ppConfigElement);
}

// Needs m_spXMLDOMElement to be set; SetText and GetText check it before they call.
HRESULT CConfigElement::SelectTextChild(ComPtr<IXMLDOMNode>& textNode)
{
    textNode = nullptr;
    CComBSTR query(kTextChildren);
    if (!query)
        return E_OUTOFMEMORY;
    const HRESULT hr = m_spXMLDOMElement->selectSingleNode(query, &textNode);
    // Success without a node becomes S_FALSE, so callers may use textNode whenever the result is
    // S_OK, with no null check of their own.
    if (hr == S_OK && !textNode)
        return S_FALSE;
    return hr;
}

STDMETHODIMP CConfigElement::SetText(BSTR szText)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    ComPtr<IXMLDOMNode> textNode;
    HRESULT hr = SelectTextChild(textNode);
    // Only the first text child is rewritten and the other children stay: setting "z" on
    // <a>x<b/>y</a> gives <a>z<b/>y</a>.
    if (hr == S_OK)
        return textNode->put_text(szText);

    ComPtr<IXMLDOMDocument> document;
    hr = m_spXMLDOMElement->get_ownerDocument(&document);
    // A success code with a null document must not reach the caller as success, so that case is
    // turned into E_UNEXPECTED; a real failure keeps its own code.
    if (FAILED(hr) || !document)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_UNEXPECTED);
    ComPtr<IXMLDOMText> newText;
    hr = document->createTextNode(szText, &newText);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = m_spXMLDOMElement->appendChild(newText, nullptr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return newText->put_text(szText);
}

STDMETHODIMP CConfigElement::GetText(BSTR* pszText)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    TRACE_RETURN_IF_FALSE(pszText, E_POINTER);
    ComPtr<IXMLDOMNode> textNode;
    const HRESULT hr = SelectTextChild(textNode);
    if (hr != S_OK)
        return hr;   // S_FALSE without a text child; *pszText stays as the caller left it
    // Text after a child element is not included: <a>x<b/>y</a> gives "x", not "xy".
    return textNode->get_text(pszText);
}

STDMETHODIMP CConfigElement::GetName(BSTR* pszName)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    TRACE_RETURN_IF_FALSE(pszName, E_POINTER);
    *pszName = nullptr;
    const HRESULT hr = m_spXMLDOMElement->get_tagName(pszName);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

STDMETHODIMP CConfigElement::CompareRef(IUnknown* pUnknown)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    ComPtr<IXMLDOMElement> other;
    // A wrapper passed in has no IXMLDOMElement of its own; its COM map forwards the request to
    // its node, so from here on two DOM elements are compared, not two wrappers.
    if (!pUnknown || FAILED(pUnknown->QueryInterface(&other)) || !other)
        return E_NOINTERFACE;
    // Pointers to different interfaces of one object may differ. COM guarantees a stable pointer
    // only for IUnknown, so both sides are asked for it before the comparison, and two wrappers of
    // the same element compare as equal.
    ComPtr<IUnknown> otherIdentity;
    HRESULT hr = other->QueryInterface(&otherIdentity);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IUnknown> ownIdentity;
    hr = m_spXMLDOMElement->QueryInterface(&ownIdentity);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return otherIdentity.Get() == ownIdentity.Get() ? S_OK : S_FALSE;
}

STDMETHODIMP CConfigElement::GetXml(BSTR* pszXML)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    TRACE_RETURN_IF_FALSE(pszXML, E_POINTER);
    *pszXML = nullptr;
    const HRESULT hr = m_spXMLDOMElement->get_xml(pszXML);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

STDMETHODIMP CConfigElement::GetAttribute(BSTR szName, IConfigAttribute** ppConfigAttribute)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    if (ppConfigAttribute)
        *ppConfigAttribute = nullptr;
    ComPtr<IXMLDOMAttribute> attribute;
    HRESULT hr = m_spXMLDOMElement->getAttributeNode(szName, &attribute);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // An absent attribute is no failure to the DOM, which then succeeds with a null node; the
    // pointer has to be tested apart from hr.
    if (!attribute)
        return E_FAIL;
    hr = CConfigAttribute::Create(attribute, ppConfigAttribute);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

STDMETHODIMP CConfigElement::CreateAttribute(BSTR szName, IConfigAttribute** ppConfigAttribute)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    if (ppConfigAttribute)
        *ppConfigAttribute = nullptr;
    CComVariant empty(u"");
    // The constructor has no return value to report a failed string allocation, so the variant's
    // type and pointer are checked before it is used.
    if (V_VT(&empty) != VT_BSTR || !empty.bstrVal)
        return E_OUTOFMEMORY;
    // This also resets an attribute that already exists: id="5" becomes id="", and the wrapper
    // returned below stands for that emptied attribute.
    const HRESULT hr = m_spXMLDOMElement->setAttribute(szName, empty);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return GetAttribute(szName, ppConfigAttribute);
}

STDMETHODIMP CConfigElement::CreateElement(BSTR szName, IConfigElement** ppConfigElement)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    if (ppConfigElement)
        *ppConfigElement = nullptr;
    // DOM nodes are made by a document, so the element's own one is fetched to create the child.
    ComPtr<IXMLDOMDocument> document;
    HRESULT hr = m_spXMLDOMElement->get_ownerDocument(&document);
    if (FAILED(hr) || !document)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_UNEXPECTED);
    ComPtr<IXMLDOMElement> element;
    hr = document->createElement(szName, &element);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = m_spXMLDOMElement->appendChild(element, nullptr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = Create(element, ppConfigElement);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

STDMETHODIMP CConfigElement::AppendElementClone(IConfigElement* pConfigElement,
                                                IConfigElement** ppConfigElementAppended)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    if (ppConfigElementAppended)
        *ppConfigElementAppended = nullptr;
    ComPtr<IXMLDOMNode> source;
    // The wrapper forwards this request to its DOM node. The answer also depends on the source
    // still having one: after its Remove there is nothing to copy.
    if (!pConfigElement || FAILED(pConfigElement->QueryInterface(&source)) || !source)
        return E_NOINTERFACE;
    ComPtr<IXMLDOMNode> copy;
    // The copy is deep, with attributes and the whole subtree. Appending the source itself would
    // move it out of its present place, since a DOM node has one parent; copying first also lets
    // an element be appended to itself.
    HRESULT hr = source->cloneNode(VARIANT_TRUE, &copy);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IXMLDOMNode> appended;
    hr = m_spXMLDOMElement->appendChild(copy, &appended);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The copy is already in the tree here, so a caller that wants no wrapper is done.
    if (!ppConfigElementAppended)
        return S_OK;
    ComPtr<IXMLDOMElement> spXMLDOMElement;
    if (!appended || FAILED(appended->QueryInterface(&spXMLDOMElement)) || !spXMLDOMElement)
        return TRACE_FAILED_CHECK(spXMLDOMElement, E_NOINTERFACE);
    hr = Create(spXMLDOMElement, ppConfigElementAppended);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

STDMETHODIMP CConfigElement::Clone(IConfigElement** ppClone)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    if (ppClone)
        *ppClone = nullptr;
    ComPtr<IXMLDOMNode> copy;
    // The deep copy belongs to no parent until it is appended somewhere, so Remove and GetParent
    // on the returned clone answer kConfigNotFound.
    HRESULT hr = m_spXMLDOMElement->cloneNode(VARIANT_TRUE, &copy);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IXMLDOMElement> spXMLDOMElement;
    if (!copy || FAILED(copy->QueryInterface(&spXMLDOMElement)) || !spXMLDOMElement)
        return TRACE_FAILED_CHECK(spXMLDOMElement, E_NOINTERFACE);
    hr = Create(spXMLDOMElement, ppClone);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

STDMETHODIMP CConfigElement::Remove()
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    ComPtr<IXMLDOMNode> parent;
    HRESULT hr = m_spXMLDOMElement->get_parentNode(&parent);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // A clone not yet appended has no parent: nothing to detach it from, so the element and
    // this wrapper stay as they are.
    if (!parent)
        return kConfigNotFound;
    hr = parent->removeChild(m_spXMLDOMElement, nullptr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // Dropped only after the removal succeeded, so a failed Remove can be tried again. Other
    // wrappers of the same element keep their reference and go on working on the detached node.
    m_spXMLDOMElement = nullptr;
    return S_OK;
}

STDMETHODIMP CConfigElement::GetParent(IConfigElement** ppParent)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    if (ppParent)
        *ppParent = nullptr;
    ComPtr<IXMLDOMNode> parent;
    HRESULT hr = m_spXMLDOMElement->get_parentNode(&parent);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IXMLDOMElement> parentElement;
    // The document element's parent is the document node, which is no IXMLDOMElement. The failed
    // query therefore marks the top of the tree and is not traced as an error.
    if (!parent || FAILED(parent->QueryInterface(&parentElement)) || !parentElement)
        return kConfigNotFound;
    hr = Create(parentElement, ppParent);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

STDMETHODIMP CConfigElement::GetConfigRoot(IConfigRoot** ppConfigRoot)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    if (!ppConfigRoot)
        return E_POINTER;
    *ppConfigRoot = nullptr;
    ComPtr<IXMLDOMDocument> document;
    HRESULT hr = m_spXMLDOMElement->get_ownerDocument(&document);
    if (FAILED(hr) || !document)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_UNEXPECTED);
    ComPtr<IXMLDOMDocument2> document2;
    // The root wrapper is built over IXMLDOMDocument2, while get_ownerDocument hands out the older
    // interface.
    if (FAILED(document->QueryInterface(&document2)) || !document2)
        return E_NOINTERFACE;
    return WrapConfigRoot(document2, ppConfigRoot);
}

// A free function over Create with the same answers: E_POINTER for a null out, E_FAIL for a null
// element.
HRESULT WrapConfigElement(IXMLDOMElement* element, IConfigElement** out)
{
    return CConfigElement::Create(element, out);
}
