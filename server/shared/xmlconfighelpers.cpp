/*
 * Compares, finds, creates and fills configuration elements on behalf of the tree binding.
 * CompareElements and the binding both gather nodes through SelectAll, while GetChildElement and
 * CreateElementPath call each other to walk or build a path. The exchange functions pick a
 * direction from exchange.write and hand the text to the attribute setters or getters. Failures
 * come back as HRESULTs or null pointers, and nodes created before a failure are not taken back.
 */
#include "server/shared/xmlconfighelpers.h"

#include <vector>

#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/textconv.h"
#include "platform/xml/xmldom.h"

namespace XmlConfig {
namespace {

// An element's own text; an element without text counts as empty.
HRESULT OwnText(IConfigElement* element, CComBSTR& text)
{
    text.Empty();
    HRESULT hr = element->GetText(&text);
    // Other success codes become S_OK too; the text was emptied first, so a call that stores
    // nothing cannot leave an old value behind.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CompareAttributes(IConfigElement* a, IConfigElement* b)
{
    std::vector<ComPtr<IUnknown>> attributes;
    HRESULT hr = SelectAll(a, u"@*", attributes);
    if (FAILED(hr))
        return hr;
    for (const auto& item : attributes) {
        ComPtr<IConfigAttribute> attribute;
        if (FAILED(item.QueryInterface(&attribute)) || !attribute)
            return E_NOINTERFACE;
        CComBSTR name;
        CComBSTR text;
        if (FAILED(hr = attribute->GetName(&name)) || FAILED(hr = attribute->GetText(&text)))
            return hr;
        ComPtr<IConfigAttribute> other;
        hr = b->GetAttribute(name, &other);
        // Tested before the general failure check: E_FAIL is itself a failure code and would
        // otherwise be reported as an error instead of a difference.
        if (hr == E_FAIL || hr == kConfigNotFound || (SUCCEEDED(hr) && !other))
            return 1;   // the store answers E_FAIL for a missing attribute
        if (FAILED(hr))
            return hr;
        CComBSTR otherText;
        if (FAILED(hr = other->GetText(&otherText)))
            return hr;
        if (text.View() != otherText.View())
            return 1;
    }
    return 0;
}

}   // namespace

HRESULT SelectAll(IConfigElement* element, const char16_t* xpath, std::vector<ComPtr<IUnknown>>& items)
{
    items.clear();
    ComPtr<IEnumUnknown> list;
    CComBSTR query(xpath);
    HRESULT hr = element->Select(query, &list);
    if (FAILED(hr))
        return hr;
    if (!list)
        return E_UNEXPECTED;
    // Fetches one object per round until Next returns something other than S_OK. A failure midway
    // returns with the objects fetched so far still in items.
    for (;;) {
        ComPtr<IUnknown> item;
        ULONG fetched = 0;
        hr = list->Next(1, &item, &fetched);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK || fetched == 0)
            return S_OK;
        items.push_back(std::move(item));
    }
}

// Goes from the cheapest test to the dearest and stops at the first difference. The result 1
// passes for success under FAILED, so callers have to compare with 0.
HRESULT CompareElements(IConfigElement* a, IConfigElement* b, bool deep)
{
    if (!a || !b)
        return E_POINTER;
    CComBSTR xmlA;
    CComBSTR xmlB;
    HRESULT hr = a->GetXml(&xmlA);
    if (FAILED(hr) || FAILED(hr = b->GetXml(&xmlB)))
        return hr;
    // Identical XML settles it at once; differing XML does not, since attribute order, for one,
    // may vary between equal elements.
    if (xmlA.View() == xmlB.View())
        return 0;

    CComBSTR nameA;
    CComBSTR nameB;
    if (FAILED(hr = a->GetName(&nameA)) || FAILED(hr = b->GetName(&nameB)))
        return hr;
    if (nameA.View() != nameB.View())
        return 1;

    CComBSTR textA;
    CComBSTR textB;
    if (FAILED(hr = OwnText(a, textA)) || FAILED(hr = OwnText(b, textB)))
        return hr;
    if (textA.View() != textB.View())
        return 1;

    hr = CompareAttributes(a, b);
    // A nonzero hr is either a difference or a failure, and both end the comparison here.
    if (hr != 0 || !deep)
        return hr;

    std::vector<ComPtr<IUnknown>> childrenA;
    std::vector<ComPtr<IUnknown>> childrenB;
    if (FAILED(hr = SelectAll(a, u"*", childrenA)) || FAILED(hr = SelectAll(b, u"*", childrenB)))
        return hr;
    // Equal counts let the loop index both lists with one i. Children pair by position, so x,y
    // against y,x differs at the first pair by name.
    if (childrenA.size() != childrenB.size())
        return 1;
    for (std::size_t i = 0; i < childrenA.size(); ++i) {
        ComPtr<IConfigElement> childA;
        ComPtr<IConfigElement> childB;
        if (FAILED(childrenA[i].QueryInterface(&childA)) || FAILED(childrenB[i].QueryInterface(&childB)))
            return E_NOINTERFACE;
        hr = CompareElements(childA, childB, true);
        if (hr != 0)
            return hr;
    }
    return 0;
}

HRESULT GetValueText(IConfigElement* element, std::u16string_view xpath, CComBSTR& value)
{
    // A literal key never touches the element, which may therefore be null: "`abc" yields "abc".
    if (!xpath.empty() && xpath.front() == u'`') {
        value = CComBSTR(xpath.substr(1));
        return value.m_str ? S_OK : E_OUTOFMEMORY;
    }
    if (!element)
        return E_POINTER;
    CComBSTR query(xpath);
    // Evaluated into a local, so value keeps its old text when the call fails.
    CComBSTR result;
    HRESULT hr = element->ValueOf(query, &result);
    if (FAILED(hr))
        return hr;
    value = std::move(result);
    return hr;
}

ComPtr<IConfigElement> GetChildElement(IConfigElement* element, std::u16string_view name, bool create)
{
    if (!element)
        return nullptr;
    CComBSTR query(name);
    ComPtr<IUnknown> match;
    HRESULT hr = element->SelectSingle(query, &match);
    // A match that is not an element gives null even with create set; nothing is created in its
    // place.
    if (SUCCEEDED(hr) && match) {
        ComPtr<IConfigElement> child;
        (void)match.QueryInterface(&child);
        return child;
    }
    if (!create)
        return nullptr;
    return CreateElementPath(element, name);
}

// For "a/b/c" the loop finds or creates a, then b inside it, and c is appended after the loop. A
// second call with the same path reuses a and b but adds another c. GetChildElement receives one
// step without a slash, so the mutual recursion ends there.
ComPtr<IConfigElement> CreateElementPath(IConfigElement* element, std::u16string_view path)
{
    ComPtr<IConfigElement> current(element);
    if (!current || path.empty())
        return nullptr;
    for (;;) {
        const std::size_t slash = path.find(u'/');
        if (slash == std::u16string_view::npos)
            break;
        current = GetChildElement(current, path.substr(0, slash), true);
        if (!current)
            return nullptr;
        path.remove_prefix(slash + 1);
    }
    CComBSTR name(path);
    ComPtr<IConfigElement> created;
    HRESULT hr = current->CreateElement(name, &created);
    if (FAILED(hr)) {
        (void)TRACE_FAILED_HR(hr);
        return nullptr;
    }
    return created;
}

HRESULT SetAttributeValue(IUnknown* element, const OLECHAR* name, const VARIANT& value)
{
    if (!element)
        return E_POINTER;
    ComPtr<IXMLDOMElement> domElement;
    if (FAILED(element->QueryInterface(&domElement)) || !domElement)
        return E_NOINTERFACE;
    CComBSTR attributeName(name ? name : u"");
    return domElement->setAttribute(attributeName, value);
}

HRESULT SetAttributeValue(IUnknown* element, const OLECHAR* name, std::u16string_view value)
{
    CComVariant text(value);
    // The cast selects the VARIANT overload above, which does the work.
    return SetAttributeValue(element, name, static_cast<const VARIANT&>(text));
}

HRESULT ExchangeString(const OLECHAR* name, const CXmlExchange& exchange, std::string& text)
{
    if (exchange.write)
        return SetAttributeValue(exchange.element, name, std::u16string_view(Utf8ToUtf16(text)));
    return GetAttributeText(exchange.element, name, text);
}

HRESULT ExchangeBool(const OLECHAR* name, const CXmlExchange& exchange, bool& flag)
{
    if (exchange.write)
        return SetAttributeValue(exchange.element, name, std::u16string_view(flag ? u"1" : u"0"));
    CComBSTR text;
    HRESULT hr = GetAttributeValue(exchange.element, name, text);
    // Returning here for anything but S_OK, a missing attribute included, is what leaves flag
    // unchanged.
    if (hr != S_OK)
        return hr;
    int number = 0;
    // "2" gives true, while "0" and "abc" give false.
    flag = ParseCInt(text.View(), number) && number != 0;
    return S_OK;
}

std::string ToUtf8(std::u16string_view text)
{
    const std::size_t zero = text.find(u'\0');
    if (zero != std::u16string_view::npos)
        text = text.substr(0, zero);
    return Utf16ToUtf8(text);
}

}   // namespace XmlConfig
