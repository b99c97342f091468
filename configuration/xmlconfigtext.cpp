/*
 * Builds the XPath that leads back to a configuration element, and escapes text for use in XML.
 * BuildPath climbs to the topmost element by recursion and writes the steps on the way back,
 * asking FindStepPosition at each level whether the name alone is ambiguous. The internal helpers
 * may throw std::bad_alloc; the public functions are noexcept and turn it into a null result.
 */
#include "configuration/xmlconfigtext.h"

#include <new>
#include <string>
#include <string_view>

#include "configuration/configinterfaces.h"
#include "platform/base/numbers.h"
#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"

namespace XmlConfig {

namespace {

// An empty view means that c needs no escaping. The five characters are all ASCII, so a surrogate
// half never matches and a pair passes through EscapeXml intact.
std::u16string_view EntityOf(char16_t c)
{
    switch (c) {
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'&':
        return u"&amp;";
    case u'\'':
        return u"&apos;";
    case u'"':
        return u"&quot;";
    default:
        return {};
    }
}

// The position (from 1) of element among the parent's children of the same name, and
// whether the parent has two or more of them. The walk stops once the match is known and a
// second entry has been seen. Position 0 when the element is not among them.
struct StepPosition {
    int position = 0;
    bool several = false;
};

// Expects a fresh result, because a position already set would end the search for the element. For
// the first of three entries, position becomes 1, the second entry proves there are several, and
// the third is not fetched. For the third of three, all are read and position becomes 3.
[[nodiscard]] HRESULT FindStepPosition(IConfigElement* element, IConfigElement* parent, BSTR name,
                                       StepPosition& result)
{
    ComPtr<IEnumUnknown> siblings;
    HRESULT hr = parent->Select(name, &siblings);
    if (FAILED(hr) || !siblings)
        return FAILED(hr) ? hr : E_FAIL;
    int seen = 0;
    for (;;) {
        // Declared inside the loop so that each round releases its entry and hands Next a null
        // pointer to fill.
        ComPtr<IUnknown> entry;
        if (siblings->Next(1, &entry, nullptr) != S_OK)
            break;
        ++seen;
        // Identity is asked of CompareRef instead of comparing interface pointers, as two pointers
        // may stand for the same node.
        if (result.position == 0 && element->CompareRef(entry) == S_OK)
            result.position = seen;
        if (result.position != 0 && seen >= 2)
            break;
    }
    result.several = seen >= 2;
    return S_OK;
}

// The path as text; false when it cannot be built. Throws std::bad_alloc.
bool BuildPath(IConfigElement* element, std::u16string& path)
{
    CComBSTR name;
    if (FAILED(element->GetName(&name)))
        return false;
    ComPtr<IConfigElement> parent;
    if (FAILED(element->GetParent(&parent)) || !parent) {
        // The recursion ends here, and assign discards whatever path held, so the caller's string
        // need not be empty.
        path.assign(1, u'/');
        path.append(name.View().data(), name.View().size());
        return true;
    }
    StepPosition step;
    if (FAILED(FindStepPosition(element, parent, name, step)))
        return false;
    // The ancestors must be written before this step is appended. For b inside a, the inner call
    // writes "/a" and this one adds "/b". The depth of the recursion is the depth of the element.
    if (!BuildPath(parent, path))
        return false;
    path += u'/';
    path += name.View();
    // The predicate counts from 1, as XPath does, and is left out for a sole child to keep the
    // path short.
    if (step.several) {
        path += u"[position()=";
        path += FormatInt16(step.position);
        path += u']';
    }
    return true;
}

}   // namespace

BSTR GetElementPath(IConfigElement* pConfigElement) noexcept
{
    if (!pConfigElement)
        return nullptr;
    // An exception leaving a noexcept function would end the process, so the string's allocation
    // failure is caught here.
    try {
        std::u16string path;
        if (!BuildPath(pConfigElement, path))
            return nullptr;
        return SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT GetElementPath(IConfigElement* pConfigElement, BSTR* pszPath) noexcept
{
    if (!pszPath)
        return E_POINTER;
    *pszPath = GetElementPath(pConfigElement);
    return *pszPath ? S_OK : E_FAIL;
}

BSTR EscapeXml(const OLECHAR* text) noexcept
{
    const std::u16string_view in = WideView(text);
    if (in.empty())
        return nullptr;
    try {
        std::u16string out;
        // Only a lower bound, as each entity is longer than its character: "a<b" grows from 3
        // units to the 6 of "a&lt;b".
        out.reserve(in.size());
        // One pass over the input, so the & of an entity just written is not escaped again.
        for (char16_t c : in) {
            const std::u16string_view entity = EntityOf(c);
            if (entity.empty())
                out += c;
            else
                out += entity;
        }
        return SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}   // namespace XmlConfig
