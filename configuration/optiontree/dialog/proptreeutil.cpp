/*
 * Wraps the COM calls on configuration elements so that callers work with UTF-16 strings, smart
 * pointers and one set of results. The readers fold failed, missing and null answers into plain
 * values, while the selecting functions empty their output first, so nothing from an earlier call
 * survives a failure. No state is kept between calls.
 */
#include "configuration/optiontree/dialog/proptreeutil.h"

#include "configuration/optiontree/description.h"
#include "configuration/xmlconfigtext.h"
#include "platform/com/bstr.h"

namespace PropTreeDetail {

std::u16string Attribute(IConfigElement* element, const OLECHAR* name)
{
    // An attribute that is present but empty looks the same as a missing one here; HasAttribute
    // tells them apart.
    std::u16string text;
    if (XmlConfig::ReadAttribute(element, name, text) != S_OK)
        text.clear();
    return text;
}

bool HasAttribute(IConfigElement* element, const OLECHAR* name)
{
    std::u16string text;
    return XmlConfig::ReadAttribute(element, name, text) == S_OK;
}

HRESULT ElementText(IConfigElement* element, std::u16string& text)
{
    CComBSTR value;
    const HRESULT hr = element->GetText(&value);
    if (FAILED(hr))
        return hr;
    // A null BSTR counts as empty text. On failure the caller's string is left as it was.
    text = value ? value.Str() : std::u16string();
    return S_OK;
}

HRESULT SetElementText(IConfigElement* element, std::u16string_view text)
{
    return element->SetText(CComBSTR(text));
}

HRESULT SelectElement(IConfigElement* from, std::u16string_view xpath, ComPtr<IConfigElement>& element)
{
    element = nullptr;
    ComPtr<IUnknown> found;
    const HRESULT hr = from->SelectSingle(CComBSTR(xpath), &found);
    if (FAILED(hr))
        return hr;
    // A call can succeed without a node, so both the S_OK and the pointer are checked before the
    // cast.
    if (hr != S_OK || !found)
        return kConfigNotFound;
    if (FAILED(found->QueryInterface(&element)) || !element)
        return E_NOINTERFACE;
    return S_OK;
}

// Every node a path selects, as IUnknown, in document order.
HRESULT SelectAll(IConfigElement* from, std::u16string_view xpath, std::vector<ComPtr<IUnknown>>& nodes)
{
    nodes.clear();
    ComPtr<IEnumUnknown> list;
    const HRESULT hr = from->Select(CComBSTR(xpath), &list);
    if (FAILED(hr))
        return hr;
    // No list at all means no match, which is a success with an empty vector.
    if (!list)
        return S_OK;
    for (;;) {
        ComPtr<IUnknown> node;
        ULONG fetched = 0;
        if (list->Next(1, &node, &fetched) != S_OK || fetched != 1)
            break;
        nodes.push_back(node);
    }
    return S_OK;
}

bool SameElement(IConfigElement* a, IConfigElement* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    // The pointer test settles the common case; CompareRef is for two references to one node.
    return a == b || a->CompareRef(b) == S_OK;
}

std::u16string PathOf(IConfigElement* element)
{
    CComBSTR path;
    if (FAILED(XmlConfig::GetElementPath(element, &path)) || !path)
        return {};
    return path.Str();
}

}   // namespace PropTreeDetail
