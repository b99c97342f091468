// CXmlConfig::Merge: a recursive merge of one element into another. Everything that can
// refuse the merge (a type clash, a key path missing on the right) is checked over the
// whole tree before the first write, so a refused merge changes nothing.
#include "configuration/xmlconfig/xmlconfig.h"

#include <algorithm>
#include <string>
#include <vector>

#include "trace/trace.h"
#include "platform/com/variant.h"
#include "platform/xml/xmldom.h"

namespace XmlConfig {

namespace MergeDetail {

// An XPath 1.0 string literal equal to value: XPath decodes no entities and has no escapes,
// so the value goes into the quote it lacks, or into concat() when it holds both.
std::u16string KeyLiteral(std::u16string_view value)
{
    if (value.find(u'\'') == std::u16string_view::npos)
        return u"'" + std::u16string(value) + u"'";
    if (value.find(u'"') == std::u16string_view::npos)
        return u"\"" + std::u16string(value) + u"\"";
    std::u16string out = u"concat(";
    std::size_t start = 0;
    while (start < value.size()) {
        if (start > 0)
            out += u", ";
        if (value[start] == u'\'') {
            out += u"\"'\"";
            ++start;
            continue;
        }
        const std::size_t end = std::min(value.find(u'\'', start), value.size());
        out += u"'";
        out.append(value.substr(start, end - start));
        out += u"'";
        start = end;
    }
    out += u")";
    return out;
}

// S_OK with the text, S_FALSE (empty text) when the attribute is absent.
HRESULT ReadAttr(IConfigElement* element, const OLECHAR* name, std::u16string& text)
{
    text.clear();
    CComBSTR value;
    const HRESULT hr = GetAttributeValue(element, name, value);
    if (hr == kConfigNotFound)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    text = value.Str();
    return S_OK;
}

HRESULT ChildElements(IConfigElement* element, std::vector<ComPtr<IConfigElement>>& children)
{
    children.clear();
    ComPtr<IEnumUnknown> found;
    const HRESULT hr = element->Select(CComBSTR(u"*"), &found);
    if (FAILED(hr))
        return hr;
    if (!found)
        return S_OK;
    for (;;) {
        ComPtr<IUnknown> item;
        ULONG fetched = 0;
        if (found->Next(1, &item, &fetched) != S_OK || fetched != 1 || !item)
            break;
        ComPtr<IConfigElement> child;
        if (SUCCEEDED(item->QueryInterface(&child)) && child)
            children.push_back(std::move(child));
    }
    return S_OK;
}

bool HasChildElements(IConfigElement* element)
{
    ComPtr<IUnknown> first;
    return SUCCEEDED(element->SelectSingle(CComBSTR(u"*"), &first)) && first;
}

bool SameNode(IConfigElement* a, IConfigElement* b)
{
    ComPtr<IXMLDOMNode> na, nb;
    if (FAILED(a->QueryInterface(&na)) || FAILED(b->QueryInterface(&nb)) || !na || !nb)
        return a == b;
    return IsSameObject(na, nb);
}

// The key paths of the two elements whose children are matched: the "KeyXPath" of each
// element itself. E_NOTIMPL when the left one names a key path and the right one has none.
HRESULT KeyPaths(IConfigElement* left, IConfigElement* right, std::u16string& szKeyXPathLeft,
                 std::u16string& szKeyXPathRight)
{
    HRESULT hr = ReadAttr(left, u"KeyXPath", szKeyXPathLeft);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = ReadAttr(right, u"KeyXPath", szKeyXPathRight);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (!szKeyXPathLeft.empty() && hr == S_FALSE)
        return TRACE_FAILED_CHECK(szKeyXPathRight, E_NOTIMPL);
    return S_OK;
}

// The query that finds the right partner of a left child.
HRESULT PartnerQuery(IConfigElement* leftChild, const std::u16string& szKeyXPathLeft,
                     const std::u16string& szKeyXPathRight, std::u16string& query)
{
    CComBSTR name;
    HRESULT hr = leftChild->GetName(&name);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    query = name.Str();
    if (szKeyXPathLeft.empty() || szKeyXPathRight.empty())
        return S_OK;
    std::u16string key;
    if (szKeyXPathLeft.front() == u'`') {
        key = szKeyXPathLeft.substr(1);
    } else {
        CComBSTR value;
        hr = leftChild->ValueOf(CComBSTR(szKeyXPathLeft), &value);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        key = value.Str();
    }
    query += u"[" + szKeyXPathRight + u"=" + KeyLiteral(key) + u"]";
    return S_OK;
}

// The first node of the query under right that is not yet taken.
HRESULT FindPartner(IConfigElement* right, const std::u16string& query,
                    const std::vector<ComPtr<IConfigElement>>& taken, ComPtr<IConfigElement>& partner)
{
    partner = nullptr;
    ComPtr<IEnumUnknown> found;
    const HRESULT hr = right->Select(CComBSTR(query), &found);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (!found)
        return S_OK;
    for (;;) {
        ComPtr<IUnknown> item;
        ULONG fetched = 0;
        if (found->Next(1, &item, &fetched) != S_OK || fetched != 1 || !item)
            return S_OK;
        ComPtr<IConfigElement> candidate;
        if (FAILED(item->QueryInterface(&candidate)) || !candidate)
            continue;
        const bool used = std::any_of(taken.begin(), taken.end(),
                                      [&](const ComPtr<IConfigElement>& t) { return SameNode(t.p, candidate.p); });
        if (!used) {
            partner = std::move(candidate);
            return S_OK;
        }
    }
}

HRESULT CheckTypes(IConfigElement* left, IConfigElement* right)
{
    std::u16string leftType, rightType;
    HRESULT hrLeft = ReadAttr(left, u"type", leftType);
    HRESULT hrRight = ReadAttr(right, u"type", rightType);
    if (FAILED(hrLeft))
        return TRACE_FAILED_HR(hrLeft);
    if (FAILED(hrRight))
        return TRACE_FAILED_HR(hrRight);
    if (hrLeft == S_OK && hrRight == S_OK && leftType != rightType)
        return TRACE_FAILED_CHECK(leftType == rightType, E_INVALIDARG);
    return S_OK;
}

// Walks the merge without writing: the same matching, with the matched right children
// marked as taken instead of removed.
HRESULT CheckMerge(IConfigElement* left, IConfigElement* right, int mode)
{
    HRESULT hr = CheckTypes(left, right);
    if (FAILED(hr) || mode == 0)
        return hr;
    std::u16string keyLeft, keyRight;
    if (FAILED(hr = KeyPaths(left, right, keyLeft, keyRight)))
        return hr;
    std::vector<ComPtr<IConfigElement>> children, taken;
    if (FAILED(hr = ChildElements(left, children)))
        return TRACE_FAILED_HR(hr);
    for (const ComPtr<IConfigElement>& child : children) {
        std::u16string query;
        ComPtr<IConfigElement> partner;
        if (FAILED(hr = PartnerQuery(child.p, keyLeft, keyRight, query)) ||
            FAILED(hr = FindPartner(right, query, taken, partner)))
            return hr;
        if (!partner)
            continue;
        if (FAILED(hr = CheckMerge(child.p, partner.p, mode)))
            return hr;
        taken.push_back(std::move(partner));
    }
    return S_OK;
}

HRESULT CopyAttributes(IConfigElement* left, IConfigElement* right)
{
    ComPtr<IXMLDOMElement> leftDom, rightDom;
    if (FAILED(left->QueryInterface(&leftDom)) || FAILED(right->QueryInterface(&rightDom)) || !leftDom ||
        !rightDom)
        return TRACE_FAILED_CHECK(leftDom && rightDom, E_NOINTERFACE);
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    HRESULT hr = rightDom->get_attributes(&attributes);
    if (FAILED(hr) || !attributes)
        return FAILED(hr) ? TRACE_FAILED_HR(hr) : S_OK;
    LONG count = 0;
    if (FAILED(hr = attributes->get_length(&count)))
        return TRACE_FAILED_HR(hr);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> attribute;
        if (FAILED(hr = attributes->get_item(i, &attribute)))
            return TRACE_FAILED_HR(hr);
        if (!attribute)
            continue;
        CComBSTR name, text;
        if (FAILED(hr = attribute->get_nodeName(&name)) || FAILED(hr = attribute->get_text(&text)))
            return TRACE_FAILED_HR(hr);
        CComVariant value(text.Str());
        if (V_VT(&value) != VT_BSTR)
            return E_OUTOFMEMORY;
        if (FAILED(hr = leftDom->setAttribute(name, value)))
            return TRACE_FAILED_HR(hr);
    }
    return S_OK;
}

// The value text of two leaf elements. An element with child elements has no text of its
// own here: its text is that of its children, which are merged one by one, and replacing
// it would drop the left children.
HRESULT MergeText(IConfigElement* left, IConfigElement* right, int mode)
{
    if (HasChildElements(left) || HasChildElements(right))
        return S_OK;
    CComBSTR leftText, rightText;
    HRESULT hr = left->GetText(&leftText);
    if (SUCCEEDED(hr))
        hr = right->GetText(&rightText);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (leftText.Str() == rightText.Str())
        return S_OK;
    if (mode == 3) {
        CComVariant flag(u"true");
        ComPtr<IXMLDOMElement> leftDom;
        if (FAILED(left->QueryInterface(&leftDom)) || !leftDom)
            return E_NOINTERFACE;
        hr = leftDom->setAttribute(CComBSTR(u"conflict"), flag);
        return FAILED(hr) ? TRACE_FAILED_HR(hr) : S_OK;
    }
    if (rightText.Length() == 0)
        return S_OK;
    hr = left->SetText(rightText);
    return FAILED(hr) ? TRACE_FAILED_HR(hr) : S_OK;
}

HRESULT DoMerge(IConfigElement* left, IConfigElement* right, int mode)
{
    HRESULT hr = CopyAttributes(left, right);
    if (FAILED(hr) || FAILED(hr = MergeText(left, right, mode)))
        return hr;
    if (mode != 0) {
        std::u16string keyLeft, keyRight;
        if (FAILED(hr = KeyPaths(left, right, keyLeft, keyRight)))
            return hr;
        std::vector<ComPtr<IConfigElement>> children;
        const std::vector<ComPtr<IConfigElement>> none;
        if (FAILED(hr = ChildElements(left, children)))
            return TRACE_FAILED_HR(hr);
        for (const ComPtr<IConfigElement>& child : children) {
            std::u16string query;
            ComPtr<IConfigElement> partner;
            if (FAILED(hr = PartnerQuery(child.p, keyLeft, keyRight, query)) ||
                FAILED(hr = FindPartner(right, query, none, partner)))
                return hr;
            if (!partner)
                continue;
            if (FAILED(hr = DoMerge(child.p, partner.p, mode)))
                return hr;
            if (FAILED(hr = partner->Remove()))
                return TRACE_FAILED_HR(hr);
        }
    }
    if (mode == 2)
        return S_OK;
    std::vector<ComPtr<IConfigElement>> rest;
    if (FAILED(hr = ChildElements(right, rest)))
        return TRACE_FAILED_HR(hr);
    for (const ComPtr<IConfigElement>& child : rest) {
        ComPtr<IConfigElement> appended;
        if (FAILED(hr = left->AppendElementClone(child.p, &appended)))
            return TRACE_FAILED_HR(hr);
    }
    return S_OK;
}

}   // namespace MergeDetail

HRESULT CXmlConfig::Merge(IConfigElement* left, IConfigElement* right, int mode)
{
    if (!left || !right)
        return TRACE_FAILED_CHECK(left && right, E_POINTER);
    if (mode < 0 || mode > 3)
        return TRACE_FAILED_CHECK(mode >= 0 && mode <= 3, E_INVALIDARG);
    const HRESULT hr = MergeDetail::CheckMerge(left, right, mode);
    if (FAILED(hr))
        return hr;
    return MergeDetail::DoMerge(left, right, mode);
}

}   // namespace XmlConfig
