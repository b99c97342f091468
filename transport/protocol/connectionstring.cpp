/*
 * Splits a message-side connection string into protocol name and bar, and builds such a string
 * from an address and port.
 */
#include "transport/protocol/connectionstring.h"

#include "platform/base/textconv.h"
#include "connectionbar/connectionbar.h"

HRESULT ParseConnectionString(std::u16string_view text, std::u16string& bar)
{
    if (text.size() < 3 || text.front() != u'{' || text.back() != u'}')
        return E_INVALIDARG;
    const std::u16string_view inner = text.substr(1, text.size() - 2);
    // The first '|' separates, so any later one stays in the bar. "{|}" passes the shape checks
    // but fails on its empty name.
    const std::size_t sep = inner.find(u'|');
    if (sep == std::u16string_view::npos)
        return E_INVALIDARG;
    if (!EqualsNoCase(inner.substr(0, sep), kMhpProtocolName))
        return MHP_E_UNKNOWN_PROTOCOL;
    bar = std::u16string(inner.substr(sep + 1));
    return S_OK;
}

std::u16string FormatConnectionString(std::string_view address, std::uint16_t port)
{
    return u"{" + std::u16string(kMhpProtocolName) + u"|" +
           FormatProbeBar<char16_t>(Utf8ToUtf16(address), port, u"") + u"}";
}
