#pragma once
// CustomSocketProtocol::AsyncGetHostByName: a host-name lookup (IPv4) that a cancel event
// ends at once. It stands where the search component polled a hidden window for a Winsock
// lookup; here platform/net's ResolveHost runs it on a lookup thread and watches the event.
//
// On failure the thread's last error holds the reason: kWsaECancelled when the event was
// set, WSAHOST_NOT_FOUND, WSANO_DATA, WSATRY_AGAIN or WSAETIMEDOUT otherwise.

#include <array>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

class Event;

namespace CustomSocketProtocol {

inline constexpr DWORD kWsaECancelled = 10111;   // WSA_E_CANCELLED
// A name server that never answers is given up after this long.
inline constexpr int kLookupTimeoutMs = 30000;

using Ipv4Address = std::array<BYTE, 4>;

// The host's IPv4 addresses in the resolver's order; false with the last error set on
// failure (addresses then empty). cancel may be null.
bool AsyncGetHostByName(const std::string& hostName, std::vector<Ipv4Address>& addresses, const Event* cancel);

}   // namespace CustomSocketProtocol
