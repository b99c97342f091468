/*
 * Decides whether an interface could ever listen, testing the address before the port and
 * returning the first reason found as text.
 */
#include "server/config/interfacerule.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "server/config/attributetable.h"
#include "server/shared/serverlines.h"

bool IsDottedIPv4(std::string_view text)
{
    in_addr address{};
    return !text.empty() && text.size() <= 15 && ::inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

std::optional<std::string> InterfaceNeverListens(const CInterfaceConfig& item)
{
    if (!IsDottedIPv4(item.address))
        return "address \"" + LineText(item.address) + "\" is not a dotted IPv4 address";
    if (item.port < 0 || item.port > kMaxInterfacePort)
        return "port " + std::to_string(item.port) + " is outside 0.." + std::to_string(kMaxInterfacePort);
    return std::nullopt;
}
