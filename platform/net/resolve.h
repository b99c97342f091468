#pragma once
// Name resolution that a caller can give up on. The lookup runs on a thread of a
// process-wide set of lookup threads, so a caller never waits past its deadline or its
// stop event for a name server that does not answer; a lookup the caller left finishes on
// its own thread and its answer is thrown away. Numeric addresses are read at once,
// without a thread.
//
// The lookup threads belong to one process-wide owner that joins them at exit. At most
// kMaxLookupThreads run at once; a lookup beyond that fails with WSATRY_AGAIN.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

class Event;

inline constexpr int kMaxLookupThreads = 16;

struct ResolvedAddress {
    sockaddr_storage address{};   // with the port asked for
    socklen_t length = 0;
    int family = 0;               // AF_INET or AF_INET6

    const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&address); }
    // The address without the port: "127.0.0.1", "::1".
    std::string Text() const;
};

// Resolves `host` (a name or a numeric address) for TCP on `port`. family is AF_INET,
// AF_INET6 or AF_UNSPEC. Returns 0 and at least one address, or: WSAEINVAL for an empty
// host, WSAHOST_NOT_FOUND for an unknown name, WSANO_DATA for a name without an address
// of the family, WSATRY_AGAIN for a temporary failure, WSAETIMEDOUT when timeoutMs
// (negative: no limit) passed first, ERROR_OPERATION_ABORTED when the stop event was set.
DWORD ResolveHost(const std::string& host, std::uint16_t port, int family, int timeoutMs, const Event* stop,
                  std::vector<ResolvedAddress>& out);
