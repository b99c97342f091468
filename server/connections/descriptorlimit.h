#pragma once
// The process's limit on open descriptors. Every connection holds a few (its events, its
// socket or port), so a server with hundreds of IP cameras needs more than the usual soft
// limit of 1,024. The server raises the soft limit to the hard one once at start, before
// any connection is made; beyond the hard limit a camera whose connection cannot be made
// is left out (connectionregistry.h).

#include <cstdint>

struct DescriptorLimit {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;   // UINT64_MAX: unlimited
};

// The current soft and hard limits.
DescriptorLimit GetDescriptorLimit();

// Raises the soft limit to the hard one (to the system's largest allowed count when the
// hard limit is unlimited) and traces the change. False when the limit cannot be read or
// set; the process then goes on with the limit it has.
bool RaiseDescriptorLimit();
