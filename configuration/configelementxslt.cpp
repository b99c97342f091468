// The XSLT side of CConfigElement: Transform, TransformToObject and ValueOf.
#include "configuration/configelement.h"

#include <new>
#include <string>

#include "configuration/confignamespace.h"
#include "configuration/configroot.h"
#include "configuration/configtextutil.h"
#include "trace/trace.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace {

// The stylesheet of ValueOf; the escaped expression goes in place of the placeholder, inside
// the double-quoted select attribute.
constexpr std::u16string_view kValueTemplateHead =
    u"<?xml version='1.0' encoding='UTF-8'?><xsl:stylesheet version='1.0'"
    u"\txmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    u"\t<xsl:output method='text' version='1.0' encoding='UTF-8'/>"
    u"\t<xsl:template match='*'>"
    u"\t\t<xsl:value-of select=\"";
// Starts with the quote that closes the select attribute. With the expression @name between the
// two halves the template body reads select="@name"/>, so a raw double quote inside the expression
// would end the attribute early.
constexpr std::u16string_view kValueTemplateTail =
    u"\"/>"
    u"\t</xsl:template></xsl:stylesheet>";

[[nodiscard]] HRESULT SetBstrProperty(IXMLDOMDocument2* document, const OLECHAR* name, std::u16string_view value)
{
    CComBSTR propertyName(name);
    CComVariant propertyValue(value);
    // A failed allocation shows only as a null BSTR or a variant of another type, so both are
    // tested before the DOM sees them.
    if (!propertyName || V_VT(&propertyValue) != VT_BSTR)
        return E_OUTOFMEMORY;
    return document->setProperty(propertyName, propertyValue);
}

// The copy of the stylesheet resolves and reads below the folder of the file it came from,
// as the original would; a stylesheet without a file (ValueOf's, or one built in memory)
// reads no file at all. A failure here only leaves the copy without a folder.
void KeepStylesheetFolder(IConfigElement* pXSL, IXMLDOMDocument2* stylesheet)
{
    ComPtr<IXMLDOMNode> node;
    ComPtr<IXMLDOMDocument> owner;
    CComBSTR url;
    // The wrapper answers for IXMLDOMNode with its DOM node, whose owner document knows the URL it
    // was loaded from. The chain stops at the first step that fails, so no later call runs on a
    // null pointer.
    if (FAILED(pXSL->QueryInterface(&node)) || !node || FAILED(node->get_ownerDocument(&owner)) || !owner ||
        FAILED(owner->get_url(&url)) || url.IsEmpty())
        return;
    if (FAILED(SetBstrProperty(stylesheet, u"BaseURL", url.View())))
        TRACE_MESSAGE("warning", "stylesheet folder not kept\n");
}

// A document holding the stylesheet text, with XPath selection and the xsl prefix declared.
[[nodiscard]] HRESULT LoadStylesheet(IConfigElement* pXSL, ComPtr<IXMLDOMDocument2>& stylesheet)
{
    ComPtr<IXMLDOMDocument> document;
    HRESULT hr = CreateXmlDocument(&document);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = document->QueryInterface(&stylesheet);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = SetBstrProperty(stylesheet, u"SelectionLanguage", u"XPath");
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    std::u16string namespaces;
    // Building the string can throw, and the interface methods that end up here must not, so
    // bad_alloc becomes an HRESULT.
    try {
        namespaces = u"xmlns:xsl='";
        namespaces += kXslNamespaceUri;
        namespaces += u"'";
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
        return TRACE_FAILED_HR(hr);
    }
    hr = SetBstrProperty(stylesheet, u"SelectionNamespaces", namespaces);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = stylesheet->put_async(VARIANT_FALSE);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);

    CComBSTR text;
    hr = pXSL->GetXml(&text);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The DOM reports text that does not parse with S_FALSE, which FAILED lets through; the flag
    // catches that case and turns it into E_FAIL.
    VARIANT_BOOL isSuccessful = VARIANT_FALSE;
    hr = stylesheet->loadXML(text, &isSuccessful);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    TRACE_RETURN_IF_FALSE(VARIANT_TRUE==isSuccessful, E_FAIL);
    KeepStylesheetFolder(pXSL, stylesheet);
    return S_OK;
}

}   // namespace

// Parses a fresh copy of the stylesheet through LoadStylesheet, then runs it on this element's
// node and returns the output as text. Parameters and objects are refused before *pszResult is
// cleared, so after E_NOTIMPL the caller's variable still has its old value; after a later failure
// it is null.
STDMETHODIMP CConfigElement::Transform(IConfigElement* pXSL, BSTR* pszResult, BSTR szMode,
                                       IPropertyBag2* pParameters, IPropertyBag2* pObjects)
{
    if (!pXSL || !pszResult)
        return E_POINTER;
    if (pParameters || pObjects)
        return E_NOTIMPL;
    *pszResult = nullptr;

    ComPtr<IXMLDOMDocument2> stylesheet;
    HRESULT hr = LoadStylesheet(pXSL, stylesheet);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);

    ComPtr<IXMLDOMNode> spDisp;
    if (m_spXMLDOMElement)
        (void)m_spXMLDOMElement->QueryInterface(&spDisp);
    if (!spDisp)
        return TRACE_FAILED_CHECK(spDisp, E_NOINTERFACE);

    // A null or empty mode starts in the default mode.
    CComBSTR output;
    hr = spDisp->transformNodeWithMode(stylesheet, szMode, &output);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    *pszResult = output.Detach();
    return S_OK;
}

// Unlike Transform, passes the stylesheet's own DOM node on without making a copy. The output goes
// into a new ConfigRoot when ppResult is given, and into this element's own document when it is
// null.
STDMETHODIMP CConfigElement::TransformToObject(IConfigElement* pXSL, IConfigRoot** ppResult)
{
    TRACE_RETURN_IF_FALSE(m_spXMLDOMElement.p, E_UNEXPECTED);
    if (!pXSL)
        return E_POINTER;
    if (ppResult)
        *ppResult = nullptr;
    ComPtr<IXMLDOMNode> stylesheet;
    if (FAILED(pXSL->QueryInterface(&stylesheet)) || !stylesheet)
        return E_NOINTERFACE;

    ComPtr<IConfigRoot> result;
    ComPtr<IXMLDOMDocument> target;
    HRESULT hr = S_OK;
    if (ppResult) {
        hr = CConfigRoot::CreateInstance(&result);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        // The ConfigRoot hands this query to its inner DOM document, so target and result are two
        // views of one document: what the transformation writes to target is what the caller reads
        // through result.
        hr = result->QueryInterface(&target);
        if (FAILED(hr) || !target)
            return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_NOINTERFACE);
    } else {
        hr = m_spXMLDOMElement->get_ownerDocument(&target);
        if (FAILED(hr) || !target)
            return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_UNEXPECTED);
    }

    CComVariant output(static_cast<IUnknown*>(target.Get()));
    hr = m_spXMLDOMElement->transformNodeToObject(stylesheet, output);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // Set only once the transformation has succeeded; on failure *ppResult stays null and the
    // ComPtr releases the new document.
    if (ppResult)
        *ppResult = result.Detach();
    return S_OK;
}

// Evaluates an expression by running a stylesheet built around it: PrepareXPath readies the text,
// JoinToBstr sets it between the template halves, a scratch ConfigRoot parses the whole, and
// Transform applies it to this element. A null pszValue is refused only by Transform, after that
// work.
STDMETHODIMP CConfigElement::ValueOf(BSTR szXPath, BSTR* pszValue)
{
    CComBSTR expression;
    HRESULT hr = PrepareXPath(szXPath, true, &expression);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    CComBSTR stylesheetText;
    hr = configtext::JoinToBstr({kValueTemplateHead, expression.View(), kValueTemplateTail}, &stylesheetText);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);

    ComPtr<IConfigRoot> scratch;
    hr = CConfigRoot::CreateInstance(&scratch);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = scratch->LoadXml(stylesheetText);
    // LoadXml answers S_OK or E_FAIL. After E_FAIL the same buffer is read once more as UTF-8
    // bytes, and the second attempt decides the result.
    if (hr != S_OK) {
        CComBSTR converted;
        hr = configtext::Utf8BytesToBstr(stylesheetText, &converted);
        if (SUCCEEDED(hr))
            hr = scratch->LoadXml(converted);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
    }
    ComPtr<IConfigElement> stylesheet;
    hr = scratch->GetRootElement(&stylesheet);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);

    // The null mode selects the default mode, to which the single template belongs; its match='*'
    // fits because the transformation starts at an element.
    hr = Transform(stylesheet, pszValue, nullptr, nullptr, nullptr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}
