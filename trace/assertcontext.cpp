/*
 * Collects named results in a map that ignores case and writes them into a check's text in place
 * of its markers. The setters go through FindValue, which creates a missing record, and Expand
 * then runs ReplaceAll over the text for each record. Expand keeps its first non-empty result, so
 * values have to be recorded before it is called.
 */
#include "trace/assertcontext.h"

#include <algorithm>

#include "trace/errorcode.h"
#include "trace/tracetext.h"
#include "platform/base/numbers.h"
#include "platform/base/textconv.h"

std::size_t ReplaceAll(std::u16string& text, std::u16string_view find, std::u16string_view insert)
{
    if (find.empty())
        return 0;
    std::size_t count = 0;
    std::size_t pos = 0;
    while ((pos = text.find(find, pos)) != std::u16string::npos) {
        text.replace(pos, find.size(), insert);
        pos += insert.size();
        ++count;
    }
    return count;
}

bool CAssertContext::NoCaseLess::operator()(std::u16string_view a, std::u16string_view b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return ToLowerAscii(x) < ToLowerAscii(y); });
}

void CAssertContext::SetValue(const char* name, LONG value)
{
    FindValue(WidenText(name)).code = value;
}

void CAssertContext::SetUnsignedValue(const char* name, ULONG value)
{
    FindValue(WidenText(name)).text = FormatInt16(value);
}

void CAssertContext::SetSignedValue(const char* name, LONGLONG value)
{
    FindValue(WidenText(name)).text = FormatInt16(value);
}

CAssertContext::SValue& CAssertContext::FindValue(std::u16string_view name)
{
    // The transparent comparator lets find take the view directly; a key string is built only for
    // a new name.
    if (auto it = m_values.find(name); it != m_values.end())
        return it->second;
    return m_values.emplace(std::u16string(name), SValue{}).first->second;
}

std::u16string CAssertContext::Expand(const char* expression)
{
    if (m_values.empty())
        return WidenText(expression);
    if (m_expanded.empty()) {
        m_expanded = WidenText(expression);
        for (const auto& [name, value] : m_values) {
            // Text and code are separate: a name recorded only through SetValue has an empty text,
            // so _AR(hr) becomes "hr()" while _ARE(hr) shows the code.
            const std::u16string shown = name + u"(" + value.text + u")";
            ReplaceAll(m_expanded, u"_AR(" + name + u")", shown);
            ReplaceAll(m_expanded, u"_TR(" + name + u")", shown);
            ReplaceAll(m_expanded, u"_ARE(" + name + u")", name + u"(" + FormatErrorCode(DWORD(value.code)) + u")");
        }
    }
    return m_expanded;
}
