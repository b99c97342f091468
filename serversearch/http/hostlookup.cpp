/*
 * Resolves a host name through ResolveHost, then copies the IPv4 results out as four-byte arrays
 * and turns the outcome into a bool plus the thread's last error.
 */
#include "serversearch/http/hostlookup.h"

#include <netinet/in.h>

#include <cstring>

#include "platform/base/hresult.h"
#include "platform/net/resolve.h"

namespace CustomSocketProtocol {

bool AsyncGetHostByName(const std::string& hostName, std::vector<Ipv4Address>& addresses, const Event* cancel)
{
    addresses.clear();
    std::vector<ResolvedAddress> found;
    const DWORD error = ResolveHost(hostName, 0, AF_INET, kLookupTimeoutMs, cancel, found);
    if (error != 0) {
        SetLastError(error == ERROR_OPERATION_ABORTED ? kWsaECancelled : error);
        return false;
    }
    for (const ResolvedAddress& a : found) {
        if (a.family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a.address);
        Ipv4Address bytes;
        std::memcpy(bytes.data(), &in->sin_addr.s_addr, 4);   // network order: most significant first
        addresses.push_back(bytes);
    }
    // A lookup that succeeds without an IPv4 entry still fails here, so true means at least one
    // address.
    if (addresses.empty()) {
        SetLastError(WSANO_DATA);
        return false;
    }
    SetLastError(0);
    return true;
}

}   // namespace CustomSocketProtocol
