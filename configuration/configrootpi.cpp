// The processing instructions at the head of a configuration document.
#include "configuration/configroot.h"

#include <string_view>

#include "configuration/configrootcheck.h"
#include "configuration/configtextutil.h"
#include "trace/trace.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

// The search and the pseudo-attribute reading are steps of GetProcessingInstruction (the
// search also of SetProcessingInstruction); their traces carry that method's name.
#define PI_POS() (STracePos{"CConfigRoot::GetProcessingInstruction", __FILE__, __LINE__})
// The argument is also turned into text, so the trace shows the variable's name: PI_FAILED_HR(hr)
// traces SUCCEEDED(_ARE(hr)).
#define PI_FAILED_HR(hr) TraceFailedResultW(PI_POS(), "SUCCEEDED(_ARE(" #hr "))\n", #hr, (hr))

// Walks the document's children from the first one and stops at a match, at the first node of
// another kind, or at the end. found is cleared first, so it is non-null only with S_OK. An empty
// document has no first child, skips the loop and gives kConfigNotFound.
HRESULT CConfigRoot::FindProcessingInstruction(BSTR szName, ComPtr<IXMLDOMProcessingInstruction>& found)
{
    found = nullptr;
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = m_spDom->get_firstChild(&node);
    if (FAILED(hr))
        return PI_FAILED_HR(hr);
    const std::u16string_view wanted = BstrView(szName);
    while (node) {
        DOMNodeType type = NODE_INVALID;
        hr = node->get_nodeType(&type);
        if (FAILED(hr))
            return PI_FAILED_HR(hr);
        // Only the run of instructions that opens the document counts; a comment, a
        // document type or the document element ends it.
        if (type != NODE_PROCESSING_INSTRUCTION)
            return kConfigNotFound;
        ComPtr<IXMLDOMProcessingInstruction> spXMLDOMProcessingInstruction;
        if (FAILED(node->QueryInterface(&spXMLDOMProcessingInstruction)) || !spXMLDOMProcessingInstruction)
            return TraceFailureW(PI_POS(), "spXMLDOMProcessingInstruction\n", {}, E_NOINTERFACE);
        CComBSTR target;
        hr = spXMLDOMProcessingInstruction->get_target(&target);
        if (FAILED(hr))
            return PI_FAILED_HR(hr);
        if (target.View() == wanted) {
            found = spXMLDOMProcessingInstruction;
            return S_OK;
        }
        ComPtr<IXMLDOMNode> next;
        hr = node->get_nextSibling(&next);
        if (FAILED(hr))
            return PI_FAILED_HR(hr);
        // After the last sibling next is null, which ends the loop.
        node = std::move(next);
    }
    return kConfigNotFound;
}

// For the data type="text/xsl" href="a.xsl" the scratch text is <tag type="text/xsl"
// href="a.xsl"/>, and asking for href gives a.xsl. The scratch document lives only for this call;
// the value is returned as a BSTR of its own.
HRESULT CConfigRoot::ReadPseudoAttribute(BSTR data, BSTR szAttribute, BSTR* value)
{
    // The data text of an instruction such as xml-stylesheet is an attribute list; an element
    // made of it lets the parser read the values with their quoting and entities.
    CComBSTR text;
    HRESULT hr = configtext::JoinToBstr({u"<tag ", BstrView(data), u"/>"}, &text);
    if (FAILED(hr))
        return PI_FAILED_HR(hr);
    ComPtr<IConfigRoot> scratch;
    hr = CreateInstance(&scratch);
    if (FAILED(hr))
        return PI_FAILED_HR(hr);
    hr = scratch->LoadXml(text);
    // A first parse that fails is followed by one more, with the same buffer read as UTF-8 bytes;
    // if that fails too, its error is returned.
    if (hr != S_OK) {
        CComBSTR converted;
        hr = configtext::Utf8BytesToBstr(text, &converted);
        if (SUCCEEDED(hr))
            hr = scratch->LoadXml(converted);
        if (FAILED(hr))
            return PI_FAILED_HR(hr);
    }
    ComPtr<IConfigElement> root;
    hr = scratch->GetRootElement(&root);
    if (FAILED(hr))
        return PI_FAILED_HR(hr);
    ComPtr<IXMLDOMElement> element;
    hr = root->QueryInterface(&element);
    if (FAILED(hr))
        return PI_FAILED_HR(hr);
    ComPtr<IXMLDOMAttribute> attribute;
    hr = element->getAttributeNode(szAttribute, &attribute);
    if (FAILED(hr))
        return PI_FAILED_HR(hr);
    // A missing attribute is no DOM failure: the call succeeds with a null pointer, so the pointer
    // has to be tested separately.
    if (!attribute)
        return kConfigNotFound;
    hr = attribute->get_text(value);
    if (FAILED(hr))
        return PI_FAILED_HR(hr);
    return S_OK;
}

// Finds the instruction, then returns either its whole data text or, with szAttribute, the one
// value that ReadPseudoAttribute takes out of it. *pszBody is filled only on the way to S_OK and
// is null after a failed search or read.
STDMETHODIMP CConfigRoot::GetProcessingInstruction(BSTR szName, BSTR szAttribute, BSTR* pszBody)
{
    CONFIGROOT_CHECK_DOCUMENT();
    if (!pszBody)
        return E_POINTER;
    *pszBody = nullptr;
    ComPtr<IXMLDOMProcessingInstruction> instruction;
    HRESULT hr = FindProcessingInstruction(szName, instruction);
    // kConfigNotFound is a failure code, so this branch also covers plain absence. It is passed on
    // without a trace here; the search has already traced its DOM failures.
    if (FAILED(hr))
        return hr;
    CComBSTR data;
    hr = instruction->get_data(&data);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (!szAttribute) {
        *pszBody = data.Detach();
        return S_OK;
    }
    CComBSTR value;
    hr = ReadPseudoAttribute(data, szAttribute, &value);
    if (FAILED(hr))
        return hr;
    *pszBody = value.Detach();
    return S_OK;
}

// szBody and the search result together choose the action: a body replaces the data of an
// instruction that was found or creates a new one, and a null body removes the one found.
STDMETHODIMP CConfigRoot::SetProcessingInstruction(BSTR szName, BSTR szAttribute, BSTR szBody)
{
    CONFIGROOT_CHECK_DOCUMENT();
    if (szAttribute)
        return E_NOTIMPL;
    ComPtr<IXMLDOMProcessingInstruction> instruction;
    HRESULT hr = FindProcessingInstruction(szName, instruction);
    if (FAILED(hr) || !instruction) {
        if (!szBody)
            return S_FALSE;
        ComPtr<IXMLDOMProcessingInstruction> created;
        hr = m_spDom->createProcessingInstruction(szName, szBody, &created);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        hr = m_spDom->appendChild(created, nullptr);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return S_OK;
    }
    // The pointer is tested, not the length: an empty but non-null body leaves the instruction in
    // place with empty data, while null goes on to the removal below.
    if (szBody) {
        hr = instruction->put_data(szBody);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return S_OK;
    }
    hr = m_spDom->removeChild(instruction, nullptr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}
