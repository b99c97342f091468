/*
 * Wraps a DOM text node so that its text can be read and set through IConfigText; the text itself
 * stays in the node, so a change shows at once to others using that node.
 */
#include "configuration/configtext.h"

#include "trace/trace.h"
#include "configuration/wrapnode.h"

HRESULT CConfigText::Create(IXMLDOMText* node, IConfigText** ppConfigText)
{
    if (!ppConfigText)
        return TRACE_FAILED_CHECK(ppConfigText, E_POINTER);
    return WrapDomNode(node, &CConfigText::m_spXMLDOMText, ppConfigText);
}

STDMETHODIMP CConfigText::SetText(BSTR szText)
{
    if (!m_spXMLDOMText)
        return E_UNEXPECTED;
    return m_spXMLDOMText->put_text(szText);
}

STDMETHODIMP CConfigText::GetText(BSTR* pszText)
{
    if (!pszText)
        return E_POINTER;
    *pszText = nullptr;
    if (!m_spXMLDOMText)
        return E_UNEXPECTED;
    return m_spXMLDOMText->get_text(pszText);
}
