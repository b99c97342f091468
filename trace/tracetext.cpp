/*
 * Converts trace texts between UTF-8 and UTF-16, treating a null narrow text as empty.
 */
#include "trace/tracetext.h"

#include <cstring>

#include "platform/base/textconv.h"

const std::u16string& CTraceText::GetWide()
{
    // The optional marks the work as done, so even an empty text is converted only once.
    if (!m_wide)
        m_wide = m_text ? Utf8ToUtf16(std::string_view(m_text, std::strlen(m_text))) : std::u16string();
    return *m_wide;
}

std::u16string WidenText(const char* text)
{
    CTraceText trace(text);
    return trace.GetWide();
}

std::string NarrowText(const char16_t* text)
{
    return Utf16ToUtf8(WideView(text));
}
