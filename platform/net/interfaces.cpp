/*
 * Reads the system's interface list through getifaddrs and copies the wanted entries into plain
 * structs. One pass keeps the IPv4 entries, another the link-layer ones, and LocalIPv4Addresses
 * filters the first pass's result. Each pass frees the system's list before it returns, so names
 * and addresses are copied out first.
 */
#include "platform/net/interfaces.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/base/hresult.h"
#include "platform/net/socket.h"

DWORD GetLocalInterfaces(std::vector<LocalInterface>& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return LastSocketError();
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the family
        // is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        LocalInterface item;
        item.name = entry->ifa_name ? entry->ifa_name : "";
        item.address = FormatIPv4(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
        item.up = (entry->ifa_flags & IFF_UP) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(std::move(item));
    }
    ::freeifaddrs(list);
    return ERROR_SUCCESS;
}

std::vector<std::string> LocalIPv4Addresses()
{
    std::vector<LocalInterface> interfaces;
    std::vector<std::string> addresses;
    // A failure gives an empty list, which the caller can't tell from having no address.
    if (GetLocalInterfaces(interfaces) != ERROR_SUCCESS)
        return addresses;
    for (const auto& item : interfaces) {
        // The linear search drops repeats while keeping the system's order.
        if (item.up && !item.address.empty() &&
            std::find(addresses.begin(), addresses.end(), item.address) == addresses.end())
            addresses.push_back(item.address);
    }
    return addresses;
}

DWORD GetLocalHardwareAddresses(std::vector<LocalHardwareAddress>& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return LastSocketError();
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // On Linux the AF_PACKET entries carry the link-layer address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // sll_halen can exceed the 8 bytes sll_addr holds, as with InfiniBand's 20-byte addresses,
        // so the copy stops at the array's end.
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof(link->sll_addr));
        LocalHardwareAddress item;
        item.name = entry->ifa_name ? entry->ifa_name : "";
        item.address.assign(link->sll_addr, link->sll_addr + length);
        out.push_back(std::move(item));
    }
    ::freeifaddrs(list);
    return ERROR_SUCCESS;
}
