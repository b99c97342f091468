/*
 * Reads, writes and compares one DOM attribute through its wrapper. Create ties the node to a new
 * object, and the text and name calls go straight to that node after checking that it is there.
 * Their failures are traced on the way out, while CompareRef's answers are not.
 */
#include "configuration/configattribute.h"

#include "trace/trace.h"
#include "configuration/wrapnode.h"

HRESULT CConfigAttribute::Create(IXMLDOMAttribute* node, IConfigAttribute** ppConfigAttribute)
{
    if (!ppConfigAttribute)
        return TRACE_FAILED_CHECK(ppConfigAttribute, E_POINTER);
    // The member pointer tells the shared helper which field of the new object takes the node.
    return WrapDomNode(node, &CConfigAttribute::m_spXMLDOMAttribute, ppConfigAttribute);
}

STDMETHODIMP CConfigAttribute::SetText(BSTR szText)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMAttribute.p, E_UNEXPECTED);
    const HRESULT hr = m_spXMLDOMAttribute->put_text(szText);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

STDMETHODIMP CConfigAttribute::GetText(BSTR* pszText)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMAttribute.p, E_UNEXPECTED);
    TRACE_RETURN_IF_FALSE(pszText, E_POINTER);
    *pszText = nullptr;
    const HRESULT hr = m_spXMLDOMAttribute->get_text(pszText);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

STDMETHODIMP CConfigAttribute::GetName(BSTR* pszName)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMAttribute.p, E_UNEXPECTED);
    TRACE_RETURN_IF_FALSE(pszName, E_POINTER);
    *pszName = nullptr;
    const HRESULT hr = m_spXMLDOMAttribute->get_name(pszName);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

STDMETHODIMP CConfigAttribute::CompareRef(IUnknown* pUnknown)
{
    ComPtr<IXMLDOMAttribute> other;
    if (!pUnknown || FAILED(pUnknown->QueryInterface(&other)) || !other)
        return E_NOINTERFACE;
    // Checked after the argument, so without a node here a null pUnknown still gives
    // E_NOINTERFACE, not S_FALSE.
    if (!m_spXMLDOMAttribute)
        return S_FALSE;
    // The DOM layer gives one object per node, so equal identities mean one attribute.
    return IsSameObject(other, m_spXMLDOMAttribute) ? S_OK : S_FALSE;
}
