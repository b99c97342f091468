#pragma once
// Settings of the socket protocol component, read from HKEY_LOCAL_MACHINE
// "SOFTWARE\Quorvel\Marnholt" when a protocol object is created:
//   MhpListenAddress   REG_SZ     dotted IPv4 address of the listener   (default "127.0.0.1")
//   MhpListenPort      REG_DWORD  its port; 0 lets the system choose    (default 0)
//   MhpMaxMessage      REG_DWORD  largest message accepted from a peer  (default 16 MiB)
//   MhpMaxConnections  REG_DWORD  incoming connections served at once   (default 256)
// A missing or unusable value keeps its default. The message side has no authentication,
// so the listener stays on loopback unless an administrator sets another address.

#include <cstdint>
#include <string>

inline constexpr const char16_t* kMhpSettingsKey = u"SOFTWARE\\Quorvel\\Marnholt";

struct ProtocolSettings {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t listenPort = 0;
    std::uint32_t maxMessage = 16u * 1024 * 1024;
    std::uint32_t maxConnections = 256;
};

ProtocolSettings ReadProtocolSettings();
