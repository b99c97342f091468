/*
 * Fills a configuration element with items produced by the stylesheet it carries. An element that
 * already has children besides the stylesheet is left alone and those children are returned.
 * Otherwise the stylesheet transforms the element that the dependson path selects, the output is
 * parsed in a temporary document, and clones of the resulting elements replace the old content.
 * The stylesheet is put back first, so the element keeps it next to its items, and a later call
 * finds those items and generates nothing.
 */
#include "configuration/optiontree/generate.h"

#include <string>

#include "configuration/optiontree/description.h"
#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"

namespace XmlConfig {

namespace GenerateDetail {

// name() compares the name as written, prefix included, so a stylesheet under another prefix
// counts as an ordinary child.
constexpr char16_t kStylesheetStep[] = u"*[name()='xsl:stylesheet']";
constexpr char16_t kOtherChildren[] = u"*[name()!='xsl:stylesheet']";

HRESULT SelectElements(IConfigElement* element, const char16_t* xpath, std::vector<ComPtr<IConfigElement>>& out)
{
    out.clear();
    ComPtr<IEnumUnknown> found;
    const HRESULT hr = element->Select(CComBSTR(xpath), &found);
    if (FAILED(hr))
        return hr;
    // A missing enumerator means nothing matched, which is an empty list and not an error.
    if (!found)
        return S_OK;
    for (;;) {
        ComPtr<IUnknown> item;
        ULONG fetched = 0;
        if (found->Next(1, &item, &fetched) != S_OK || fetched != 1 || !item)
            return S_OK;
        ComPtr<IConfigElement> child;
        if (SUCCEEDED(item->QueryInterface(&child)) && child)
            out.push_back(std::move(child));
    }
}

// Null stands for a failed selection as well as for no match; callers only test the pointer.
ComPtr<IConfigElement> SelectElement(IConfigElement* element, const std::u16string& xpath)
{
    ComPtr<IUnknown> found;
    ComPtr<IConfigElement> result;
    if (SUCCEEDED(element->SelectSingle(CComBSTR(xpath), &found)) && found)
        (void)found->QueryInterface(&result);
    return result;
}

}   // namespace GenerateDetail

namespace gd = GenerateDetail;

// S_FALSE means the items were already there, S_OK that they were generated now; both are success
// codes, so a caller that cares must compare the value.
HRESULT GenerateGroupItems(IConfigElement* element, std::vector<ComPtr<IConfigElement>>& items)
{
    items.clear();
    if (!element)
        return TRACE_FAILED_CHECK(element, E_POINTER);
    HRESULT hr = gd::SelectElements(element, gd::kOtherChildren, items);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (!items.empty())
        return S_FALSE;

    ComPtr<IConfigElement> stylesheet = gd::SelectElement(element, gd::kStylesheetStep);
    if (!stylesheet)
        return TRACE_FAILED_CHECK(stylesheet, E_FAIL);
    std::u16string dependsOn;
    // The value is an XPath evaluated from this element. Only S_OK counts, so a success code such
    // as S_FALSE is treated as a missing attribute.
    if (ReadAttribute(element, u"dependson", dependsOn) != S_OK || dependsOn.empty())
        return TRACE_FAILED_CHECK(dependsOn, E_INVALIDARG);
    ComPtr<IConfigElement> source = gd::SelectElement(element, dependsOn);
    if (!source)
        return TRACE_FAILED_CHECK(source, kConfigNotFound);

    CComBSTR result;
    if (FAILED(hr = source->Transform(stylesheet.p, &result, nullptr, nullptr, nullptr)))
        return TRACE_FAILED_HR(hr);
    // A transform may give several top-level elements, and XML allows one root: "<a/><b/>" would
    // not load alone, but inside the wrapper it becomes a root with two children.
    CComBSTR wrapped(u"<_generated_by_engine_>\n" + std::u16string(result.Str()) + u"\n</_generated_by_engine_>\n");
    CXmlConfig generated;
    if (!generated.m_spConfigRoot)
        return TRACE_FAILED_CHECK(generated.m_spConfigRoot, E_UNEXPECTED);
    if (FAILED(hr = generated.m_spConfigRoot->LoadXml(wrapped)) || FAILED(hr = generated.UpdateRootElement()))
        return TRACE_FAILED_HR(hr);
    std::vector<ComPtr<IConfigElement>> made;
    if (FAILED(hr = gd::SelectElements(generated.m_spRootElement.p, u"*", made)))
        return TRACE_FAILED_HR(hr);
    // The removal below takes all child elements, the stylesheet included, so a copy has to be
    // made first.
    ComPtr<IConfigElement> stylesheetCopy;
    if (FAILED(hr = stylesheet->Clone(&stylesheetCopy)))
        return TRACE_FAILED_HR(hr);

    // Everything that can fail before the element changes has been done.
    if (FAILED(hr = element->RemoveSelection(CComBSTR(u"*"))))
        return TRACE_FAILED_HR(hr);
    ComPtr<IConfigElement> appended;
    if (FAILED(hr = element->AppendElementClone(stylesheetCopy.p, &appended)))
        return TRACE_FAILED_HR(hr);
    for (const ComPtr<IConfigElement>& item : made) {
        ComPtr<IConfigElement> copy;
        if (FAILED(hr = element->AppendElementClone(item.p, &copy)))
            return TRACE_FAILED_HR(hr);
        // The caller gets the clones that live in the element, not the originals of the temporary
        // document.
        items.push_back(std::move(copy));
    }
    return S_OK;
}

}   // namespace XmlConfig
