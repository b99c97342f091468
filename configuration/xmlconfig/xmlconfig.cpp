/*
 * Connects a CXmlConfig to its COM document object and reads attributes from the elements of such
 * documents. Load tries the file first and the given text second, and a document that loads goes
 * on to UpdateRootElement, which fetches the root that callers work from. The document pointer
 * doubles as the state flag: while it is null, Load and UpdateRootElement refuse to work. The
 * attribute getters are layered, with GetAttributeValue asking the DOM and the text and integer
 * forms converting what it returns.
 */
#include "configuration/xmlconfig/xmlconfig.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "trace/trace.h"
#include "configuration/xmlconfig/filepresence.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/xml/xmldom.h"

namespace XmlConfig {

CXmlConfig::CXmlConfig(const OLECHAR* path, BSTR xml)
{
    HRESULT hr = CoCreateInstance(CLSID_ConfigRoot, nullptr, CLSCTX_SERVER, IID_IConfigRoot,
                                  reinterpret_cast<void**>(&m_spConfigRoot));
    if (FAILED(hr)) {
        // A null document is what Load and UpdateRootElement test for, so the pointer is reset
        // here whatever the failed call left in it.
        m_spConfigRoot = nullptr;
        (void)TRACE_FAILED_HR(hr);
        return;
    }
    // A constructor has no result to return, so m_spRootElement tells the owner how this went: it
    // is non-null after a successful load.
    if (path || xml)
        (void)Load(path, xml);
}

HRESULT CXmlConfig::Load(const OLECHAR* path, BSTR xml)
{
    if (!m_spConfigRoot)
        return E_UNEXPECTED;

    // Stays the answer when there is neither a usable file nor a text, since nothing below then
    // changes it.
    HRESULT hr = E_INVALIDARG;
    if (path) {
        // The copy is made before the member is touched, so running out of memory leaves the
        // earlier path in place.
        CComBSTR copy(path);
        if (!copy.m_str)
            return E_OUTOFMEMORY;
        m_bstrPath = std::move(copy);
        const std::string file = Utf16ToUtf8(WideView(path));
        if (IsPresentFile(file)) {
            hr = m_spConfigRoot->Load(m_bstrPath, nullptr);
            if (hr == S_OK) {
                // Once the file loads, its root decides the result: a document without a root
                // gives E_FAIL and xml is not tried. Such a file is not noted as loadable either.
                const HRESULT root = UpdateRootElement();
                if (root == S_OK)
                    NoteLoadableFile(file);
                return root;
            }
            // The defaults take over; KeepUnloadableFile saves this file before a save
            // would replace it.
            TRACE_MESSAGE("warning", "configuration file %s does not load (0x%08X); the default text is used\n",
                          file.c_str(), static_cast<unsigned>(hr));
        }
    }
    if (xml) {
        hr = m_spConfigRoot->LoadXml(xml);
        // For example, the four bytes of "<a/>" packed this way reach the first LoadXml as two
        // UTF-16 units, 0x613C and 0x3E2F, which is no XML; read as UTF-8 they give the four
        // characters back.
        if (hr != S_OK) {
            // A caller may pack UTF-8 bytes into a BSTR; its byte length covers them all.
            const UINT bytes = SysStringByteLen(xml);
            const std::u16string wide = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(xml), bytes));
            CComBSTR again{std::u16string_view(wide)};
            if (!again.m_str)
                return E_OUTOFMEMORY;
            hr = m_spConfigRoot->LoadXml(again);
        }
    }
    // S_FALSE is not a failure to this test, so a load that answered it continues, and the
    // presence of a root decides.
    if (FAILED(hr))
        return hr;
    return UpdateRootElement();
}

HRESULT CXmlConfig::UpdateRootElement()
{
    // Dropped first, so that a failure below cannot leave the root of an earlier document behind.
    m_spRootElement = nullptr;
    if (!m_spConfigRoot)
        return E_UNEXPECTED;
    HRESULT hr = m_spConfigRoot->GetRootElement(&m_spRootElement);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return m_spRootElement ? S_OK : E_FAIL;
}

HRESULT GetAttributeValue(IUnknown* pConfigElement, const OLECHAR* name, CComBSTR& value)
{
    if (!pConfigElement)
        return TRACE_FAILED_CHECK(pConfigElement, E_POINTER);
    ComPtr<IXMLDOMElement> element;
    if (FAILED(pConfigElement->QueryInterface(&element)) || !element)
        return E_NOINTERFACE;
    CComBSTR attributeName(name ? name : u"");
    const std::u16string_view view = attributeName.View();
    // An ordinary attribute's value comes in one call, without an attribute object.
    // Namespace declarations are no attribute nodes here and keep the node lookup, which
    // does not find them.
    if (view != u"xmlns" && view.substr(0, 6) != u"xmlns:") {
        VARIANT text;
        VariantInit(&text);
        const HRESULT got = element->getAttribute(attributeName, &text);
        // Both forms of "absent" are folded into one code, which keeps a missing attribute
        // distinct from an empty one (S_OK with an empty string).
        if (got == S_FALSE || (got == S_OK && text.vt == VT_NULL))
            return kConfigNotFound;
        if (got != S_OK) {
            VariantClear(&text);
            return got;
        }
        if (text.vt != VT_BSTR) {
            VariantClear(&text);
            return E_UNEXPECTED;
        }
        value.Empty();
        // The string's ownership moves from the VARIANT to value. The VARIANT must not be cleared
        // after this, or the string would be freed twice; the other exits clear it because they
        // keep nothing.
        value.Attach(text.bstrVal);
        return S_OK;
    }
    ComPtr<IXMLDOMAttribute> attribute;
    HRESULT hr = element->getAttributeNode(attributeName, &attribute);
    if (hr == S_FALSE || (hr == S_OK && !attribute))
        return kConfigNotFound;
    if (hr != S_OK)
        return hr;
    value.Empty();
    return attribute->get_text(&value.m_str);
}

HRESULT GetAttributeText(IUnknown* pConfigElement, const OLECHAR* name, std::string& value)
{
    CComBSTR text;
    HRESULT hr = GetAttributeValue(pConfigElement, name, text);
    if (hr == S_OK)
        value = text.Utf8();
    return hr;
}

HRESULT GetAttributeInt(IUnknown* pConfigElement, const OLECHAR* name, int& value)
{
    // Read into a local, so value changes only once a number was parsed. A missing attribute
    // returns kConfigNotFound and an empty one kMalformedValue, so a caller can default the first
    // and reject the second.
    CComBSTR text;
    HRESULT hr = GetAttributeValue(pConfigElement, name, text);
    if (hr != S_OK)
        return hr;
    return ParseCInt(text.View(), value) ? S_OK : kMalformedValue;
}

}   // namespace XmlConfig
