#include "configuration/configtext.h"

#include "configuration/trace/trace.h"

HRESULT CConfigText::Create(IXMLDOMText* node, IConfigText** ppConfigText)
{
    if (!ppConfigText)
        return TRACE_FAILED_CHECK(ppConfigText, E_POINTER);
    *ppConfigText = nullptr;
    CComObject<CConfigText>* object = nullptr;
    HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (!node) {
        object->Release();
        hr = E_FAIL;
        return TRACE_FAILED_HR(hr);
    }
    object->m_spXMLDOMText = node;
    *ppConfigText = object;
    return S_OK;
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
