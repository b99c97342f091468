/*
 * Puts the configuration document's interface over a DOM document held in m_spDom. Construction
 * creates and configures that document; loading, saving and reading the text then forward to it,
 * and the root element is handed out in a wrapper. The selection namespaces have no copy here:
 * they live in the DOM property, which is read back and rewritten to add one. WrapConfigRoot
 * instead puts an existing document in place of the constructed one.
 */
#include "configuration/configroot.h"

#include <new>
#include <string>

#include "configuration/configwrap.h"
#include "configuration/confignamespace.h"
#include "configuration/configrootcheck.h"
#include "configuration/configtextutil.h"
#include "trace/trace.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace {

constexpr OLECHAR kSelectionLanguage[] = u"SelectionLanguage";
constexpr OLECHAR kSelectionNamespaces[] = u"SelectionNamespaces";

[[nodiscard]] HRESULT BuildSelectionNamespaces(BSTR* out)
{
    return configtext::JoinToBstr({u"xmlns:xsl='", kXslNamespaceUri, u"' ",
                                   u"xmlns:xpt='", kXptNamespaceUri, u"' ",
                                   u"xmlns:msxsl='urn:schemas-microsoft-com:xslt' "},
                                  out);
}

}   // namespace

HRESULT CConfigRoot::FinalConstruct()
{
    ComPtr<IXMLDOMDocument> document;
    HRESULT hr = CreateXmlDocument(&document);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = document->QueryInterface(&m_spDom);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);

    CComBSTR name(kSelectionLanguage);
    CComVariant language(u"XPath");
    // A failed allocation shows as a null name or a variant that is not VT_BSTR; the DOM call is
    // then skipped and the creation fails with E_OUTOFMEMORY.
    hr = (name && V_VT(&language) == VT_BSTR) ? m_spDom->setProperty(name, language) : E_OUTOFMEMORY;
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);

    CComBSTR namespaces;
    hr = BuildSelectionNamespaces(&namespaces);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    name = kSelectionNamespaces;
    CComVariant namespacesValue(namespaces.View());
    hr = (name && V_VT(&namespacesValue) == VT_BSTR) ? m_spDom->setProperty(name, namespacesValue) : E_OUTOFMEMORY;
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);

    // Load returns the DOM's answer as the final result, so loading has to finish within the call.
    hr = m_spDom->put_async(VARIANT_FALSE);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // Without validation a document that has a DTD need only be well-formed to load.
    hr = m_spDom->put_validateOnParse(VARIANT_FALSE);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

HRESULT CConfigRoot::CreateInstance(IConfigRoot** ppConfigRoot)
{
    return CreateComInstance<CConfigRoot>(nullptr, IID_IConfigRoot, reinterpret_cast<void**>(ppConfigRoot));
}

// A file name wins over the stream when both are given. S_FALSE from the DOM comes back unchanged,
// so a caller must compare with S_OK; SUCCEEDED would also accept a file that did not parse.
STDMETHODIMP CConfigRoot::Load(BSTR szFileName, IStream* pStream)
{
    CONFIGROOT_CHECK_DOCUMENT();
    // The stream is lent to the DOM for the call; the variant's own reference goes with it.
    CComVariant source = szFileName ? CComVariant(static_cast<const OLECHAR*>(szFileName))
                                    : CComVariant(reinterpret_cast<IUnknown*>(pStream));
    if (szFileName && V_VT(&source) != VT_BSTR)
        return E_OUTOFMEMORY;
    VARIANT_BOOL isSuccessful = VARIANT_FALSE;
    return m_spDom->load(source, &isSuccessful);
}

STDMETHODIMP CConfigRoot::Save(BSTR szFileName, IStream* pStream)
{
    CONFIGROOT_CHECK_DOCUMENT();
    CComVariant destination = szFileName ? CComVariant(static_cast<const OLECHAR*>(szFileName))
                                         : CComVariant(reinterpret_cast<IUnknown*>(pStream));
    if (szFileName && V_VT(&destination) != VT_BSTR)
        return E_OUTOFMEMORY;
    return m_spDom->save(destination);
}

STDMETHODIMP CConfigRoot::LoadXml(BSTR szXML)
{
    CONFIGROOT_CHECK_DOCUMENT();
    // Starts false, so a loadXML call that fails without setting it also ends in E_FAIL. The DOM's
    // own HRESULT is dropped.
    VARIANT_BOOL isSuccessful = VARIANT_FALSE;
    (void)m_spDom->loadXML(szXML, &isSuccessful);
    return isSuccessful == VARIANT_TRUE ? S_OK : E_FAIL;
}

STDMETHODIMP CConfigRoot::GetXml(BSTR* pszXML)
{
    CONFIGROOT_CHECK_DOCUMENT();
    if (!pszXML)
        return E_POINTER;
    *pszXML = nullptr;
    return m_spDom->get_xml(pszXML);
}

STDMETHODIMP CConfigRoot::GetRootElement(IConfigElement** ppConfigElement)
{
    CONFIGROOT_CHECK_DOCUMENT();
    if (ppConfigElement)
        *ppConfigElement = nullptr;
    ComPtr<IXMLDOMElement> element;
    const HRESULT hr = m_spDom->get_documentElement(&element);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // For an empty document the DOM answers S_FALSE with a null element, which the FAILED test
    // above lets through.
    if (!element)
        return E_FAIL;
    return WrapConfigElement(element, ppConfigElement);
}

// setProperty replaces the whole value, so the present declarations are read back and the new one
// is joined behind them. With xmlns:a and urn:b the text grows by xmlns:a='urn:b' between blanks.
// The URI goes between single quotes as it is, so it must not contain one.
STDMETHODIMP CConfigRoot::AppendSelectionNamespace(BSTR szNamespace, BSTR szURI)
{
    CONFIGROOT_CHECK_DOCUMENT();
    TRACE_RETURN_IF_FALSE(szNamespace && szURI, E_POINTER);
    CComBSTR name(kSelectionNamespaces);
    if (!name)
        return E_OUTOFMEMORY;
    CComVariant vSelectionNamespaces;
    HRESULT hr = m_spDom->getProperty(name, &vSelectionNamespaces);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    TRACE_RETURN_IF_FALSE(VT_BSTR==vSelectionNamespaces.vt, E_UNEXPECTED);

    CComBSTR declarations;
    hr = configtext::JoinToBstr({BstrView(vSelectionNamespaces.bstrVal), u" ", BstrView(szNamespace), u"='",
                                 BstrView(szURI), u"' "},
                                &declarations);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    CComVariant value(declarations.View());
    if (V_VT(&value) != VT_BSTR)
        return E_OUTOFMEMORY;
    hr = m_spDom->setProperty(name, value);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

// Asks pUnk for IXMLDOMNode, which a wrapper answers with its DOM node, so wrappers and bare DOM
// nodes both work. This object's own document plays no part, hence no document check.
STDMETHODIMP CConfigRoot::GetType(IUnknown* pUnk, DWORD* pdwType)
{
    if (!pdwType)
        return E_POINTER;
    *pdwType = 0;
    ComPtr<IXMLDOMNode> node;
    if (!pUnk || FAILED(pUnk->QueryInterface(&node)) || !node)
        return E_NOINTERFACE;
    DOMNodeType type = NODE_INVALID;
    const HRESULT hr = node->get_nodeType(&type);
    if (FAILED(hr))
        return hr;
    *pdwType = static_cast<DWORD>(type);
    return hr;
}

// The given document replaces the one made in construction, so the settings of FinalConstruct do
// not reach it: it keeps its own selection namespaces and load mode.
HRESULT WrapConfigRoot(IXMLDOMDocument2* document, IConfigRoot** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CComObject<CConfigRoot>* root = nullptr;
    const HRESULT hr = CreateComObject(&root);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    root->SetDocument(document);
    *out = root;
    return S_OK;
}
