/*
 * Moves text between COM strings and libxml2's UTF-8 and checks it against the XML rules for
 * characters, names and declarations. The NewBstr family builds strings for callers, while
 * VariantText and XmlTextOf go the other way. The name checks hand over to libxml2, and the
 * declaration check is built in two layers: ParsePseudoAttributes splits the data into ordered
 * pairs, then IsDeclarationData checks their order and values. The functions share no state, so
 * they may be called in any order.
 */
#include "platform/xml/xmltext.h"

#include <cstring>

#include "platform/base/textconv.h"

namespace xmldom {

HRESULT NewBstr(std::string_view utf8, BSTR* out)
{
    if (!out)
        return E_POINTER;
    std::u16string wide = Utf8ToUtf16(utf8);
    *out = SysAllocStringLen(wide.data(), UINT(wide.size()));
    // SysAllocStringLen gives a non-null string even for length 0, so null here means a failed
    // allocation, not empty text.
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewBstr(std::u16string_view text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// text is freed on each way out: success, a failed HRESULT and an exception from the conversion.
// It must outlive the NewBstr call, because View only points into it.
HRESULT NewBstrTaking(xmlChar* text, BSTR* out)
{
    HRESULT hr = E_OUTOFMEMORY;
    try {
        hr = NewBstr(View(text), out);
    } catch (...) {
        xmlFree(text);
        throw;
    }
    xmlFree(text);
    return hr;
}

HRESULT NewBstrVariant(std::string_view utf8, VARIANT* out)
{
    if (!out)
        return E_POINTER;
    // Set to VT_EMPTY first, so a failed conversion leaves a VARIANT that the caller can still
    // clear.
    VariantInit(out);
    BSTR text = nullptr;
    HRESULT hr = NewBstr(utf8, &text);
    if (FAILED(hr))
        return hr;
    out->vt = VT_BSTR;
    out->bstrVal = text;
    return S_OK;
}

// A BSTR is read directly; other types are converted in a temporary first, so a VT_I4 of 42 gives
// "42". utf8 keeps its old value when the conversion fails.
bool VariantText(const VARIANT& value, std::string& utf8)
{
    if (value.vt == VT_BSTR) {
        utf8 = BstrToUtf8(value.bstrVal);
        return true;
    }
    CComVariant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_BSTR)))
        return false;
    utf8 = BstrToUtf8(converted.bstrVal);
    return true;
}

bool IsXmlText(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < 0x20) {
            if (c != 0x09 && c != 0x0A && c != 0x0D)
                return false;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate needs a low one right after it: D83D DE00 passes, D83D at the end
            // of the text does not.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            // Steps over the low half, which the next round would otherwise refuse as a lone
            // surrogate.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        } else if (c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> XmlTextOf(BSTR text)
{
    std::u16string_view view = BstrView(text);
    if (!IsXmlText(view))
        return std::nullopt;
    return Utf16ToUtf8(view);
}

bool IsQName(const std::string& name)
{
    // libxml2 stops at the first NUL, so without the find a name of "a", NUL, "b" would be checked
    // as just "a". It returns 0 for a valid name, and the 0 argument disallows surrounding spaces.
    return !name.empty() && name.find('\0') == std::string::npos && xmlValidateQName(XmlChars(name), 0) == 0;
}

bool IsNCName(const std::string& name)
{
    // Differs from IsQName in refusing colons: "a:b" is a QName but not an NCName.
    return !name.empty() && name.find('\0') == std::string::npos && xmlValidateNCName(XmlChars(name), 0) == 0;
}

std::pair<std::string, std::string> SplitQName(const std::string& name)
{
    // Cuts at the first colon only. ":b" gives an empty prefix just as "b" does, so a caller that
    // must tell them apart has to check the name first.
    std::size_t colon = name.find(':');
    if (colon == std::string::npos)
        return {std::string(), name};
    return {name.substr(0, colon), name.substr(colon + 1)};
}

std::string QualifiedName(const xmlNode* node)
{
    std::string name(View(node->name));
    if (node->ns && node->ns->prefix && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE))
        return std::string(View(node->ns->prefix)) + ":" + name;
    return name;
}

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}   // namespace

std::optional<PseudoAttributes> ParsePseudoAttributes(std::string_view data)
{
    PseudoAttributes result;
    std::size_t i = 0;
    auto skip = [&] {
        while (i < data.size() && IsSpace(data[i]))
            ++i;
    };
    skip();
    while (i < data.size()) {
        std::size_t start = i;
        while (i < data.size() && !IsSpace(data[i]) && data[i] != '=')
            ++i;
        std::string name(data.substr(start, i - start));
        // Also stops data that begins with '=', since the name is then empty and IsQName refuses
        // it.
        if (!IsQName(name))
            return std::nullopt;
        skip();
        if (i >= data.size() || data[i] != '=')
            return std::nullopt;
        ++i;
        skip();
        if (i >= data.size() || (data[i] != '"' && data[i] != '\''))
            return std::nullopt;
        char quote = data[i++];
        std::size_t end = data.find(quote, i);
        if (end == std::string_view::npos)
            return std::nullopt;
        // The value is taken literally; references such as &amp; are not resolved. Repeated names
        // are kept as separate pairs.
        std::string value(data.substr(i, end - i));
        if (value.find('<') != std::string::npos)
            return std::nullopt;
        result.emplace_back(std::move(name), std::move(value));
        i = end + 1;
        // Pairs need white space between them: a="1"b="2" is refused.
        if (i < data.size() && !IsSpace(data[i]))
            return std::nullopt;
        skip();
    }
    return result;
}

bool IsDeclarationData(std::string_view data, std::string* encoding)
{
    std::optional<PseudoAttributes> attrs = ParsePseudoAttributes(data);
    if (!attrs || attrs->empty())
        return false;
    const auto& version = (*attrs)[0];
    // At least one digit must follow "1.", so "1.0" and "1.10" pass and "1." fails.
    if (version.first != "version" || version.second.size() < 3 || version.second.compare(0, 2, "1.") != 0)
        return false;
    for (std::size_t i = 2; i < version.second.size(); ++i)
        if (version.second[i] < '0' || version.second[i] > '9')
            return false;
    // next is the first pair not yet accepted. It moves only when the expected name stands there,
    // so standalone before encoding leaves a pair over and fails the final test.
    std::size_t next = 1;
    std::string found;
    if (next < attrs->size() && (*attrs)[next].first == "encoding") {
        found = (*attrs)[next].second;
        if (found.empty())
            return false;
        for (std::size_t i = 0; i < found.size(); ++i) {
            char c = found[i];
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            bool other = (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
            // The first character must be a letter: "UTF-8" passes, "8859-1" does not.
            if (!(letter || (i > 0 && other)))
                return false;
        }
        ++next;
    }
    if (next < attrs->size() && (*attrs)[next].first == "standalone") {
        if ((*attrs)[next].second != "yes" && (*attrs)[next].second != "no")
            return false;
        ++next;
    }
    if (next != attrs->size())
        return false;
    if (encoding)
        *encoding = found;
    return true;
}

bool IsDeclaration(const xmlNode* node)
{
    return node && node->type == XML_PI_NODE && IsDeclarationTarget(View(node->name));
}

bool IsBlank(const xmlChar* text)
{
    // Null counts as blank, the same as an empty string.
    if (!text)
        return true;
    for (; *text; ++text)
        if (!IsSpace(char(*text)))
            return false;
    return true;
}

}   // namespace xmldom
