/*
 * Both texts of a connection come from one table, indexed by the connection type. The display text
 * goes from the row's string number through the options string table and is converted to UTF-8;
 * the short text is the row's prefix followed by the record fields its Shows value picks. Each
 * lookup checks the type's range before it indexes, so an unknown type ends in 0 or an empty text.
 */
#include "server/options/connectiontexts.h"

#include <array>
#include <string_view>

#include "platform/base/numbers.h"
#include "platform/base/textconv.h"
#include "server/config/camconfig.h"
#include "server/options/optionsresources.h"

namespace {

// What the short form shows after its prefix.
enum class Shows {
    Nothing,          // no short form
    ComAddress,       // "COM%d:%d": port, RS-485 address
    Host,             // "%s": addrINet
    HostComAddress,   // "%s COM%d:%d"
    HostChannel,      // "%s CH%d": the port number used as channel
};

struct ConnectionTextEntry {
    UINT stringId;
    std::string_view prefix;
    Shows shows;
};

// A row's position is its connection type, so rows must not be reordered. A row left out at the
// end would still compile, as string number 0 with an empty prefix and no short form.
constexpr std::array<ConnectionTextEntry, kConnTypeCount> kTexts = {{
    {134, "QV485 ", Shows::ComAddress},         // 0
    {135, "QV485 QVDA ", Shows::ComAddress},    // 1
    {110, "IP ", Shows::Host},                  // 2
    {111, "AXIS HTTP ", Shows::HostComAddress}, // 3
    {113, "AXIS TCP ", Shows::HostComAddress},  // 4
    {112, "CBC ", Shows::HostComAddress},       // 5
    {120, "RS485 ", Shows::ComAddress},         // 6
    {121, "RS485 QVDA ", Shows::ComAddress},    // 7
    {127, "QV IP ", Shows::HostComAddress},     // 8
    {128, "CBC ", Shows::HostChannel},          // 9
    {137, "IP ", Shows::HostChannel},           // 10
    {138, "", Shows::Nothing},                  // 11
    {139, "", Shows::Nothing},                  // 12
    {140, "QV HIP ", Shows::HostComAddress},    // 13
}};

bool Known(int type)
{
    return type >= 0 && type < kConnTypeCount;
}

}   // namespace

UINT ConnectionStringId(int connectionType)
{
    return Known(connectionType) ? kTexts[static_cast<std::size_t>(connectionType)].stringId : 0;
}

std::string ConnectionDisplayText(int connectionType)
{
    if (!Known(connectionType))
        return {};
    return Utf16ToUtf8(LoadOptionsString(ConnectionStringId(connectionType)));
}

std::string ConnectionShortText(const CCamConfig& record)
{
    if (!Known(record.connection))
        return {};
    const ConnectionTextEntry& t = kTexts[static_cast<std::size_t>(record.connection)];
    const std::string comAddress = "COM" + FormatInt(record.comm) + ":" + FormatInt(record.addr485);
    switch (t.shows) {
    case Shows::Nothing:
        return {};
    case Shows::ComAddress:
        return std::string(t.prefix) + comAddress;
    case Shows::Host:
        return std::string(t.prefix) + record.addrINet;
    case Shows::HostComAddress:
        return std::string(t.prefix) + record.addrINet + " " + comAddress;
    case Shows::HostChannel:
        return std::string(t.prefix) + record.addrINet + " CH" + FormatInt(record.comm);
    }
    return {};
}
