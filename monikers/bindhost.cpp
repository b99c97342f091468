#include "monikers/bindhost.h"

#include <string.h>

#include "platform/base/textconv.h"
#include "connectionbar/barurl.h"
#include "connectionbar/connectionbar.h"

std::u16string GetBindHost(std::u16string_view bindText)
{
    const std::string bar = Utf16ToUtf8(bindText);
    CConnectionBarA parsed;
    if (!parsed.Parse(std::string_view(bar)))
        return {};
    const CConnectionBarA* host = parsed.Find("host");
    if (!host)
        return {};
    BarUrlA url;
    if (!ReadBarUrl(std::string_view(host->Value()), url))
        return {};
    return Utf8ToUtf16(url.host);
}

std::string BindTextForTrace(std::u16string_view text)
{
    const std::string narrow = Utf16ToUtf8(text);
    return ConnectionBarDisplayForm(std::string_view(narrow));
}

void WipeSecret(void* data, std::size_t size) noexcept
{
    if (data && size)
        ::explicit_bzero(data, size);
}
