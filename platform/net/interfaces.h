#pragma once
// The computer's own IPv4 addresses, for the interface lists of the settings and the
// server's listening addresses, and its adapters' hardware addresses.

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

struct LocalInterface {
    std::string name;      // "lo", "eth0"
    std::string address;   // dotted IPv4 text
    bool up = false;
    bool loopback = false;
};

// Every IPv4 address of every interface, in the system's order; an interface with
// several addresses appears once per address. 0 or the Winsock code of the failure.
DWORD GetLocalInterfaces(std::vector<LocalInterface>& out);
// The dotted texts of the interfaces that are up, loopback included, without repeats.
std::vector<std::string> LocalIPv4Addresses();

struct LocalHardwareAddress {
    std::string name;             // "eth0"
    std::vector<BYTE> address;    // as the adapter reports it; may be empty (tunnels)
};

// The hardware (link-layer) address of every adapter but loopback, in the system's order.
// 0 or the Winsock code of the failure.
DWORD GetLocalHardwareAddresses(std::vector<LocalHardwareAddress>& out);
