/*
 * Turns the attributes of a configuration element into what the property tree needs: a role, a
 * label, a validity rule and a choice list. Attribute reading goes through ReadAttribute, and its
 * callers here mostly take S_OK as "present" and any other result as "absent". Labels are built in
 * layers, from GetDescriptionText through GetDisplayName to GetItemLabel. ReadRuleAttributes
 * collects the parts that ComposeRule joins into one script expression, and SelectChoice picks
 * from the list that ReadChoices fills. The functions share no state, so they need no set-up call.
 */
#include "configuration/optiontree/description.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "trace/trace.h"
#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/variant.h"
#include "platform/xml/xmldom.h"

namespace XmlConfig {

namespace OptionTreeDescription {

// A missing attribute does not match, not even when expected is empty.
bool AttributeIs(IConfigElement* element, const OLECHAR* name, std::u16string_view expected)
{
    std::u16string text;
    return ReadAttribute(element, name, text) == S_OK && text == expected;
}

// An attribute with an empty text counts as present here, unlike in AttributeNotEmpty.
bool AttributePresent(IConfigElement* element, const OLECHAR* name)
{
    std::u16string text;
    return ReadAttribute(element, name, text) == S_OK;
}

bool AttributeNotEmpty(IConfigElement* element, const OLECHAR* name)
{
    std::u16string text;
    return ReadAttribute(element, name, text) == S_OK && !text.empty();
}

std::u16string ElementName(IConfigElement* element)
{
    CComBSTR name;
    if (!element || FAILED(element->GetName(&name)))
        return {};
    return name.Str();
}

// The text to look for must not be empty: find would match it at every position and the loop would
// not end.
void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::u16string::npos) {
        text.replace(at, from.size(), to);
        // Continues behind the inserted text, so a replacement is not scanned again in the same
        // pass: "&amp;amp;" becomes "&amp;" and stays so.
        at += to.size();
    }
}

}   // namespace OptionTreeDescription

namespace otd = OptionTreeDescription;

// The output text is assigned only on success. A caller that reuses one string for several
// attributes must check the result before it uses the text.
HRESULT ReadAttribute(IConfigElement* element, const OLECHAR* name, std::u16string& text)
{
    if (!element)
        return E_POINTER;
    ComPtr<IConfigAttribute> attribute;
    const HRESULT hr = element->GetAttribute(CComBSTR(name), &attribute);
    // A success code other than S_OK, or S_OK without an object, also becomes kConfigNotFound.
    // Other failures pass through, so a caller can tell a read error from an absent attribute.
    if (hr != S_OK || !attribute)
        return FAILED(hr) && hr != kConfigNotFound ? hr : kConfigNotFound;
    CComBSTR value;
    const HRESULT got = attribute->GetText(&value);
    if (FAILED(got))
        return got;
    text = value.Str();
    return S_OK;
}

HRESULT SelectElements(IConfigElement* from, std::u16string_view xpath, std::vector<ComPtr<IConfigElement>>& elements)
{
    elements.clear();
    if (!from)
        return E_POINTER;
    ComPtr<IEnumUnknown> list;
    const HRESULT hr = from->Select(CComBSTR(xpath), &list);
    if (FAILED(hr))
        return hr;
    // A successful selection without a list skips the loop and gives an empty vector with S_OK.
    for (; list;) {
        ComPtr<IUnknown> node;
        ULONG fetched = 0;
        if (list->Next(1, &node, &fetched) != S_OK || fetched != 1 || !node)
            break;
        ComPtr<IConfigElement> element;
        if (SUCCEEDED(node->QueryInterface(&element)) && element)
            elements.push_back(element);
    }
    return S_OK;
}

// Writes through the element's DOM interface, whose setAttribute creates the attribute or replaces
// its value, so callers need not check whether it exists.
HRESULT WriteAttribute(IConfigElement* element, const OLECHAR* name, std::u16string_view text)
{
    if (!element)
        return E_POINTER;
    ComPtr<IXMLDOMElement> dom;
    if (FAILED(element->QueryInterface(&dom)) || !dom)
        return E_NOINTERFACE;
    CComVariant value(text);
    // The variant holds a BSTR only if its string could be allocated, so another type is reported
    // as out of memory.
    if (V_VT(&value) != VT_BSTR)
        return E_OUTOFMEMORY;
    return dom->setAttribute(CComBSTR(name), value);
}

bool IsKnownTypeName(std::u16string_view name)
{
    return name == u"BSTR" || name == u"bool" || name == u"IP" || name == u"RGBQUAD" || name == u"URL" ||
           name == u"SYSTEMTIME" || SDigitDescriptor::FromTypeName(name).IsNumeric();
}

// The order of the tests decides when several attributes are present: a group with both
// custom="modal-edit" and a type is an EditGroup, and hidden="true" wins over everything. The
// match is exact, so hidden="True" does not hide.
EElementRole GetElementRole(IConfigElement* element)
{
    if (!element || otd::AttributeIs(element, u"hidden", u"true"))
        return EElementRole::Hidden;
    // An empty "custom" falls through to the later tests, whereas an empty "dependson", "add" or
    // "do" already decides the role.
    if (otd::AttributeNotEmpty(element, u"custom"))
        return EElementRole::EditGroup;
    if (otd::AttributePresent(element, u"dependson"))
        return EElementRole::GeneratedGroup;
    if (otd::AttributePresent(element, u"add"))
        return otd::ElementName(element) == u"clone" ? EElementRole::Ignored : EElementRole::Appender;
    if (otd::AttributePresent(element, u"do"))
        return EElementRole::Action;
    std::u16string type;
    if (ReadAttribute(element, u"type", type) == S_OK)
        return IsKnownTypeName(type) ? EElementRole::Value : EElementRole::NoItem;
    return EElementRole::Group;
}


// The order of the passes affects doubly escaped text. "&amp;lt;" becomes "&lt;" and stays, since
// the pass for "&lt;" is already over, but "&amp;quot;" becomes "&quot;" and then a plain quote,
// since that pass comes later.
std::u16string UnescapeEntities(std::u16string_view text)
{
    std::u16string out(text);
    otd::ReplaceAll(out, u"&lt;", u"<");
    otd::ReplaceAll(out, u"&gt;", u">");
    otd::ReplaceAll(out, u"&amp;", u"&");
    otd::ReplaceAll(out, u"&apos;", u"'");
    otd::ReplaceAll(out, u"&quot;", u"\"");
    return out;
}

HRESULT GetDescriptionText(IConfigElement* element, const OLECHAR* attribute, std::u16string& text)
{
    text.clear();
    if (!element)
        return E_POINTER;
    std::u16string source;
    if (ReadAttribute(element, attribute, source) != S_OK || source.empty())
        return S_FALSE;
    // The empty check above guarantees a first character. "`Gate" gives "Gate", and a lone
    // backquote gives S_OK with an empty text.
    if (source.front() == u'`') {
        text = source.substr(1);
        return S_OK;
    }
    CComBSTR value;
    // A failed evaluation is not reported: text keeps the empty value set at the start.
    if (SUCCEEDED(element->ValueOf(CComBSTR(source), &value)))
        text = value.Str();
    return S_OK;
}

HRESULT GetDisplayName(IConfigElement* element, std::u16string& name)
{
    if (!element)
        return E_POINTER;
    std::u16string text;
    // Falls back to the element's name for a missing attribute and also for an XPath that failed
    // or gave nothing, since both end in an empty text.
    if (GetDescriptionText(element, u"displayname", text) != S_OK || text.empty()) {
        CComBSTR elementName;
        const HRESULT hr = element->GetName(&elementName);
        if (FAILED(hr))
            return hr;
        text = elementName.Str();
    }
    name = UnescapeEntities(text);
    return S_OK;
}

HRESULT GetItemLabel(IConfigElement* element, std::u16string& label)
{
    std::u16string name;
    const HRESULT hr = GetDisplayName(element, name);
    if (FAILED(hr))
        return hr;
    // The second pass resolves text that was escaped twice: "&amp;lt;b" is "&lt;b" as display name
    // and "<b" as label.
    label = UnescapeEntities(name);
    return S_OK;
}

// Backslashes and quotes would otherwise end or alter the literal: a'b becomes a\'b. Line breaks,
// U+2028 and U+2029 are escaped because script engines may treat them as line ends, which a string
// literal must not contain.
std::u16string EscapeScriptString(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'\\': out += u"\\\\"; break;
        case u'\'': out += u"\\'"; break;
        case u'"': out += u"\\\""; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\u2028': out += u"\\u2028"; break;
        case u'\u2029': out += u"\\u2029"; break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

// Each clause is put in parentheses, so operators inside it cannot mix with the && that joins
// them. A check_value of "<100" alone gives (SelectOne('text()').xml<100).
std::u16string ComposeRule(const SRuleAttributes& attributes)
{
    std::u16string rule;
    auto add = [&rule](const std::u16string& clause) {
        if (!rule.empty())
            rule += u" && ";
        rule += clause;
    };
    if (attributes.restriction)
        add(u"(" + *attributes.restriction + u")");
    // Outside an apply the first half is already true and the search is skipped. During an apply
    // the path must select exactly one node with the current text, so a second element with the
    // same value breaks the rule.
    if (attributes.unique)
        add(u"(!IsOnApply() || SelectAll('" + EscapeScriptString(*attributes.unique) +
            u"[text()=current()/text()]').length==1)");
    if (attributes.checkValue)
        add(u"(SelectOne('text()').xml" + *attributes.checkValue + u")");
    // The pattern is inserted without quotes, so the attribute has to hold a complete script
    // expression. Each \d in it arrives as \\d, and a result of null from exec means no match.
    if (attributes.matchRegexp) {
        std::u16string doubled;
        for (char16_t c : *attributes.matchRegexp) {
            doubled.push_back(c);
            if (c == u'\\')
                doubled.push_back(c);
        }
        add(u"((" + doubled + u").exec(SelectOne('text()').xml) != null)");
    }
    return rule;
}

// An attribute that is present but empty still sets its optional, and ComposeRule then adds a
// clause for it. Only a missing or unreadable one is left out.
SRuleAttributes ReadRuleAttributes(IConfigElement* element)
{
    SRuleAttributes attributes;
    std::u16string text;
    if (ReadAttribute(element, u"restriction", text) == S_OK)
        attributes.restriction = text;
    if (ReadAttribute(element, u"unique", text) == S_OK)
        attributes.unique = text;
    if (ReadAttribute(element, u"check_value", text) == S_OK)
        attributes.checkValue = text;
    if (ReadAttribute(element, u"match_regexp", text) == S_OK)
        attributes.matchRegexp = text;
    return attributes;
}

// S_FALSE means the element has no "lookup" and so is no choice item. S_OK with an empty list
// means that the lookup selected nothing usable.
HRESULT ReadChoices(IConfigElement* element, std::vector<SChoice>& choices)
{
    choices.clear();
    if (!element)
        return E_POINTER;
    std::u16string lookup;
    if (ReadAttribute(element, u"lookup", lookup) != S_OK)
        return S_FALSE;
    ComPtr<IEnumUnknown> found;
    HRESULT hr = element->Select(CComBSTR(lookup), &found);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (!found)
        return S_OK;
    for (;;) {
        ComPtr<IUnknown> item;
        ULONG fetched = 0;
        if (found->Next(1, &item, &fetched) != S_OK || fetched != 1 || !item)
            break;
        ComPtr<IConfigElement> entry;
        std::u16string type;
        // The tests run from left to right, so the type is read only once the node is known to be
        // an element. For other nodes the traced type is empty.
        if (FAILED(item->QueryInterface(&entry)) || !entry || ReadAttribute(entry.p, u"type", type) != S_OK ||
            type != u"BSTR") {
            TRACE_MESSAGE("warning", "unsupported lookup type: %s\n", Utf16ToUtf8(type).c_str());
            continue;
        }
        SChoice choice;
        CComBSTR value;
        // If the text cannot be read, the entry is kept with an empty value.
        if (SUCCEEDED(entry->GetText(&value)))
            choice.value = value.Str();
        std::u16string display;
        // Without a usable display text the raw value is shown, so an entry with a value does not
        // appear blank.
        if (GetDescriptionText(entry.p, u"displayname", display) == S_OK && !display.empty())
            choice.display = display;
        else
            choice.display = choice.value;
        choices.push_back(std::move(choice));
    }
    return S_OK;
}

// With the values "a" and "b", looking for "b" gives 1 without write-back, and looking for "c"
// gives 0 with write-back. Test for npos before using the result as an index.
std::size_t SelectChoice(const std::vector<SChoice>& choices, std::u16string_view value, bool& writeBack)
{
    writeBack = false;
    if (choices.empty())
        return std::u16string::npos;
    // An empty value is not searched for, so it takes the first entry with write-back even if some
    // entry has an empty value.
    if (!value.empty()) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (choices[i].value == value)
                return i;
        }
    }
    // The entry shown now differs from the stored value. The flag tells the caller to store the
    // chosen one, as this function changes no document.
    writeBack = true;
    return 0;
}

}   // namespace XmlConfig
