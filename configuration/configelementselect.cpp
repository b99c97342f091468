// The selection side of CConfigElement: wrapping found nodes, XPath preparation, Select,
// SelectSingle and RemoveSelection.
#include "configuration/configelement.h"

#include <new>
#include <string>

#include "configuration/configattribute.h"
#include "configuration/configtext.h"
#include "configuration/configtextutil.h"
#include "configuration/enumonlist.h"
#include "trace/trace.h"
#include "configuration/xmlconfigtext.h"
#include "platform/base/textconv.h"
#include "platform/com/bstr.h"

namespace {

// Matched letter by letter, so "current( )" with a blank inside is not replaced.
constexpr std::u16string_view kCurrent = u"current()";

using CEnumUnknownOnList = ComTools::CEnumOnList<IEnumUnknown, IUnknown>;

// Whether the node hangs below its document node. A clone not yet appended, or a removed
// element and its subtree, does not: an absolute path ("/item") would be evaluated against
// the document the node came from, not against the subtree it is in.
bool IsAttached(IXMLDOMNode* node)
{
    ComPtr<IXMLDOMNode> current(node);
    // Climbs from the node itself to the document: for b in <a><b/></a> the steps are b, a,
    // document, then true. The bound ends the walk after 100000 nodes, and a node deeper than that
    // counts as detached.
    for (int depth = 0; current && depth < 100000; ++depth) {
        DOMNodeType type = NODE_INVALID;
        if (FAILED(current->get_nodeType(&type)))
            return false;
        if (type == NODE_DOCUMENT)
            return true;
        ComPtr<IXMLDOMNode> parent;
        // At the top of a detached subtree the DOM answers S_FALSE, not a failure, hence the
        // comparison with S_OK instead of FAILED.
        if (current->get_parentNode(&parent) != S_OK)
            return false;
        current = parent;
    }
    return false;
}

}   // namespace

HRESULT CConfigElement::CreateByNode(IXMLDOMNode* node, IUnknown** ppUnknown)
{
    TRACE_RETURN_IF_FALSE(node && ppUnknown, E_POINTER);
    *ppUnknown = nullptr;
    DOMNodeType type = NODE_INVALID;
    HRESULT hr = node->get_nodeType(&type);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);

    // The wrapper is chosen by the node type, not by trying interfaces: a CDATA section also
    // offers IXMLDOMText, yet it has its own type and goes to the default case.
    switch (type) {
    case NODE_ELEMENT: {
        ComPtr<IXMLDOMElement> spXMLDOMElement;
        if (FAILED(node->QueryInterface(&spXMLDOMElement)) || !spXMLDOMElement)
            return TRACE_FAILED_CHECK(spXMLDOMElement, E_NOINTERFACE);
        // Held in a typed local until creation has succeeded, so *ppUnknown stays null on failure;
        // Detach then passes the reference on to the caller without releasing it.
        ComPtr<IConfigElement> wrapper;
        hr = Create(spXMLDOMElement, &wrapper);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        *ppUnknown = wrapper.Detach();
        return S_OK;
    }
    case NODE_ATTRIBUTE: {
        ComPtr<IXMLDOMAttribute> spXMLDOMAttribute;
        if (FAILED(node->QueryInterface(&spXMLDOMAttribute)) || !spXMLDOMAttribute)
            return TRACE_FAILED_CHECK(spXMLDOMAttribute, E_NOINTERFACE);
        ComPtr<IConfigAttribute> wrapper;
        hr = CConfigAttribute::Create(spXMLDOMAttribute, &wrapper);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        *ppUnknown = wrapper.Detach();
        return S_OK;
    }
    case NODE_TEXT: {
        ComPtr<IXMLDOMText> spXMLDOMText;
        if (FAILED(node->QueryInterface(&spXMLDOMText)) || !spXMLDOMText)
            return TRACE_FAILED_CHECK(spXMLDOMText, E_NOINTERFACE);
        ComPtr<IConfigText> wrapper;
        hr = CConfigText::Create(spXMLDOMText, &wrapper);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        *ppUnknown = wrapper.Detach();
        return S_OK;
    }
    // The caller gets the DOM's own object here, with the reference QueryInterface added, and
    // cannot expect IConfigText or IConfigElement on it.
    default:
        hr = node->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnknown));
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return hr;
    }
}

// Select and other callers own the returned string. The out-pointer is written without a check and
// must not be null.
HRESULT CConfigElement::PrepareXPath(BSTR szXPath, bool escape, BSTR* prepared)
{
    *prepared = nullptr;
    // The string work can throw, and no exception may leave a COM method, so running out of memory
    // is turned into a result code.
    try {
        std::u16string text;
        if (escape) {
            CComBSTR escaped;
            escaped.Attach(XmlConfig::EscapeXml(szXPath));
            // A null result is accepted for an empty expression; for a longer one it means the
            // allocation failed.
            if (!escaped && WideLength(szXPath) != 0)
                return E_OUTOFMEMORY;
            text = escaped.View();
        } else {
            text = BstrView(szXPath);
        }
        // On a detached element "current()" stays as it is: the DOM's selection has no such
        // function, so Select fails cleanly with "not found", and ValueOf's stylesheet, which
        // runs on a copy of the detached subtree, evaluates it as XSLT's own current().
        if (text.find(kCurrent) != std::u16string::npos && IsAttached(m_spXMLDOMElement)) {
            // With the path /a/b, "current()/c" becomes "/a/b/c", which selects the same nodes
            // whatever the context node is.
            CComBSTR path;
            path.Attach(XmlConfig::GetElementPath(this));
            if (path)
                configtext::ReplaceEvery(text, kCurrent, path.View());
        }
        *prepared = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // An empty text still gives a non-null string, so null here means only that the allocation
    // failed.
    return *prepared ? S_OK : E_OUTOFMEMORY;
}

// Wraps the whole selection before handing anything out: if the third of five nodes fails, the
// caller gets the error and a null enumerator, not the first two.
STDMETHODIMP CConfigElement::Select(BSTR szXPath, IEnumUnknown** ppEnumUnknown)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    if (!ppEnumUnknown)
        return E_POINTER;
    *ppEnumUnknown = nullptr;

    CComBSTR query;
    HRESULT hr = PrepareXPath(szXPath, false, &query);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IXMLDOMNodeList> list;
    // Only whether a list came back counts: a malformed expression gives none.
    (void)m_spXMLDOMElement->selectNodes(query, &list);
    if (!list)
        return kConfigNotFound;

    LONG length = 0;
    hr = list->get_length(&length);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    CComObject<CEnumUnknownOnList>* enumerator = nullptr;
    hr = CreateComObject(&enumerator);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IEnumUnknown> holder;
    // Takes over the creation reference, so each early return below releases the enumerator with
    // the wrappers gathered so far. The raw pointer stays usable for Append as long as holder owns
    // the object.
    holder.Attach(enumerator);

    for (LONG index = 0; index < length; ++index) {
        ComPtr<IXMLDOMNode> item;
        hr = list->get_item(index, &item);
        // A missing item within the reported length is treated as an error, so the enumerator
        // never holds fewer entries than the list.
        if (FAILED(hr) || !item)
            return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_UNEXPECTED);
        ComPtr<IUnknown> wrapped;
        hr = CreateByNode(item, &wrapped);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        try {
            enumerator->Append(wrapped);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
            return TRACE_FAILED_HR(hr);
        }
    }
    (void)enumerator->Reset();
    *ppEnumUnknown = holder.Detach();
    return S_OK;
}

STDMETHODIMP CConfigElement::SelectSingle(BSTR szXPath, IUnknown** ppUnknown)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    if (!ppUnknown)
        return E_POINTER;
    *ppUnknown = nullptr;
    ComPtr<IXMLDOMNode> node;
    // The expression goes to the DOM as given; replacing "current()" is done by Select, not here.
    const HRESULT hr = m_spXMLDOMElement->selectSingleNode(szXPath, &node);
    if (hr != S_OK || !node)
        return kConfigNotFound;
    return CreateByNode(node, ppUnknown);
}

STDMETHODIMP CConfigElement::RemoveSelection(BSTR szXPath)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    ComPtr<IXMLDOMNodeList> list;
    // Here the result code counts, unlike in Select: a malformed expression is reported as the
    // DOM's failure, so it can be told from a selection that is merely empty.
    HRESULT hr = m_spXMLDOMElement->selectNodes(szXPath, &list);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // removeAll belongs to IXMLDOMSelection, not to the plain node list. It takes the selection
    // out in one call, so no index shifts as nodes disappear.
    ComPtr<IXMLDOMSelection> spXMLDOMSelection;
    if (!list || FAILED(list->QueryInterface(&spXMLDOMSelection)) || !spXMLDOMSelection)
        return TRACE_FAILED_CHECK(spXMLDOMSelection, E_NOINTERFACE);
    LONG length = 0;
    hr = spXMLDOMSelection->get_length(&length);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (length == 0)
        return S_FALSE;
    // Wrappers of the removed nodes are not emptied as Remove empties its own. If the expression
    // selects this very element, m_spXMLDOMElement still holds it, now detached.
    hr = spXMLDOMSelection->removeAll();
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}
