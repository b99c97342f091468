#pragma once
// The client's list of the cameras ("devices") that servers announce, kept sorted by name,
// then by server computer (both without case). Entries are values; an index is valid
// until the next change of the list.
//
// Last heard is monotonic milliseconds: a step of the wall clock neither expires every
// device nor keeps a silent one.
//
// Threads: the main window's thread.

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/net/qvn2reply.h"

class CClientSocket;

// One announced camera.
struct SDeviceEntry {
    CClientSocket* socket = nullptr;              // where it was announced; null once closed
    std::array<std::uint8_t, 16> serverAddress{}; // the sender's 16-byte IPv4 socket address
    std::string serverIdentity;
    std::string serverComputer;
    std::string name;
    std::int64_t lastHeardMs = 0;
    std::int32_t capability = -1;                 // type code x 256 + 259; -1: not given

    sockaddr_in Address() const;
    // The camera type code: capability >> 8, minus 1.
    int CameraType() const { return (capability >> 8) - 1; }
    // The device takes camera-menu commands (low byte 3 or 4).
    bool AcceptsMenu() const { return (capability & 0xFF) == 3 || (capability & 0xFF) == 4; }
};

std::array<std::uint8_t, 16> AddressBytes(const sockaddr_in& address);

// "%s by %s": name and server computer.
std::string DeviceLabel(const SDeviceEntry& device);
// "%s by %s (%s:%d)": name, server computer, address in dotted form and port.
std::string DeviceComboText(const SDeviceEntry& device);

inline constexpr std::int64_t kDeviceSilenceMs = 15000;

class CClientDeviceList {
public:
    const std::vector<SDeviceEntry>& Devices() const { return m_devices; }
    std::size_t Size() const { return m_devices.size(); }
    bool Empty() const { return m_devices.empty(); }
    const SDeviceEntry& operator[](std::size_t i) const { return m_devices[i]; }
    void Clear() { m_devices.clear(); }

    // Every device announced from that address was heard now.
    void Touch(const sockaddr_in& from, std::int64_t nowMs);

    // The devices that belong to this announcement and are unchanged: same socket, same
    // computer, and a reply device of the same name and capability. Each reply device
    // matches at most one entry, so a repeated name cannot hide a new one.
    std::size_t CountUnchanged(const CClientSocket* socket, std::string_view computer,
                               const std::vector<Qvn2Device>& reply) const;
    // A reply `i`/`i2`. Returns false when nothing changes (every reply device is listed
    // unchanged, or the reply lists none). Otherwise removes the devices with that
    // identity or computer and appends the reply's. keepStreams leaves the devices of
    // stream sockets alone (a datagram must not take a stream server's cameras): isStream
    // tells a socket's kind.
    template <typename IsStream>
    bool Merge(CClientSocket* socket, const sockaddr_in& from, std::string_view identity, std::string_view computer,
               const std::vector<Qvn2Device>& reply, std::int64_t nowMs, bool keepStreams, IsStream&& isStream);

    // Removes the devices without a socket or silent for more than 15 s; true when any went.
    bool Expire(std::int64_t nowMs);
    // Removes the devices announced from that address; true when any went.
    bool RemoveFrom(const sockaddr_in& from);
    // The socket closed: its devices keep no pointer to it.
    void ForgetSocket(const CClientSocket* socket);

    // Index of the last device with that name (case-sensitive); -1 when none.
    int FindDevice(std::string_view name) const;
    // Index of the last device with that label; -1 when none (the empty label is the
    // caller's: the current device).
    int FindDeviceByLabel(std::string_view label) const;

    void Sort();

private:
    std::vector<SDeviceEntry> m_devices;
};

template <typename IsStream>
bool CClientDeviceList::Merge(CClientSocket* socket, const sockaddr_in& from, std::string_view identity,
                              std::string_view computer, const std::vector<Qvn2Device>& reply, std::int64_t nowMs,
                              bool keepStreams, IsStream&& isStream)
{
    if (CountUnchanged(socket, computer, reply) == reply.size())
        return false;
    std::erase_if(m_devices, [&](const SDeviceEntry& device) {
        if (device.serverIdentity != identity && device.serverComputer != computer)
            return false;
        return !(keepStreams && device.socket != nullptr && isStream(device.socket));
    });
    const std::array<std::uint8_t, 16> address = AddressBytes(from);
    for (const Qvn2Device& announced : reply) {
        SDeviceEntry entry;
        entry.socket = socket;
        entry.serverAddress = address;
        entry.serverIdentity = identity;
        entry.serverComputer = computer;
        entry.name = announced.name;
        entry.capability = announced.capability;
        entry.lastHeardMs = nowMs;
        m_devices.push_back(std::move(entry));
    }
    Sort();
    return true;
}
