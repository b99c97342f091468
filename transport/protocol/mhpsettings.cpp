/*
 * Starts from the defaults in ProtocolSettings and replaces one only when its registry value can
 * be read and passes its check, so one bad value leaves the others in force.
 */
#include "transport/protocol/mhpsettings.h"

#include "platform/base/textconv.h"
#include "platform/net/socket.h"
#include "platform/registry/registry.h"

ProtocolSettings ReadProtocolSettings()
{
    ProtocolSettings s;
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kMhpSettingsKey, KEY_READ) != LONG(ERROR_SUCCESS))
        return s;
    std::u16string address;
    if (key.QueryStringValue(u"MhpListenAddress", address) == LONG(ERROR_SUCCESS)) {
        const std::string text = Utf16ToUtf8(address);
        if (ParseIPv4(text))
            s.listenAddress = text;
    }
    DWORD value = 0;
    // Without the range check, 65536 would narrow to 0 and silently mean a port chosen by the
    // system.
    if (key.QueryDWORDValue(u"MhpListenPort", value) == LONG(ERROR_SUCCESS) && value <= 65535)
        s.listenPort = std::uint16_t(value);
    if (key.QueryDWORDValue(u"MhpMaxMessage", value) == LONG(ERROR_SUCCESS))
        s.maxMessage = value;
    if (key.QueryDWORDValue(u"MhpMaxConnections", value) == LONG(ERROR_SUCCESS) && value > 0)
        s.maxConnections = value;
    return s;
}
