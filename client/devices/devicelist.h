#pragma once
// The client's list of the cameras ("devices") that servers announce, kept sorted by name,
// then by server computer (both without case). Entries are values; an index is valid
// until the next change of the list.
//
// Last heard is monotonic milliseconds: a step of the wall clock neither expires every
// device nor keeps a silent one. Hearing a sender is kept per address (every datagram
// hears its sender, so that costs one lookup, not a pass over the list); a device was last
// heard when it was merged or when its sender was last heard, whichever is later.
//
// Threads: the main window's thread.

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
    std::int64_t lastHeardMs = 0;                 // when it was merged
    std::int32_t capability = -1;                 // type code x 256 + 259; -1: not given
    bool stream = false;                          // announced on a configured server's connection

    sockaddr_in Address() const;
    // The camera type code: capability >> 8, minus 1.
    int CameraType() const { return (capability >> 8) - 1; }
    // The device takes camera-menu commands (low byte 3 or 4).
    bool AcceptsMenu() const { return (capability & 0xFF) == 3 || (capability & 0xFF) == 4; }
};

std::array<std::uint8_t, 16> AddressBytes(const sockaddr_in& address);

// Two 16-byte addresses are equal; compared as two words, the lists' scans do it per device.
inline bool SameAddress(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b)
{
    std::uint64_t x[2];
    std::uint64_t y[2];
    std::memcpy(x, a.data(), sizeof x);
    std::memcpy(y, b.data(), sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// The same host: family and IPv4 address, whatever the port.
inline bool SameHost(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b)
{
    return a[0] == b[0] && a[1] == b[1] && std::memcmp(a.data() + 4, b.data() + 4, 4) == 0;
}

// "%s by %s": name and server computer.
std::string DeviceLabel(const SDeviceEntry& device);
// "%s by %s (%s:%d)": name, server computer, address in dotted form and port.
std::string DeviceComboText(const SDeviceEntry& device);

inline constexpr std::int64_t kDeviceSilenceMs = 15000;
// Servers whose accepted password hash is kept.
inline constexpr std::size_t kMaxServerHashes = 256;

// How many devices may be listed: per sender address and in total.
struct DeviceCaps {
    std::size_t perPeer = SIZE_MAX;
    std::size_t total = SIZE_MAX;
};
struct DeviceMergeResult {
    bool changed = false;
    std::size_t dropped = 0;   // reply devices left out by the caps
};

class CClientDeviceList {
public:
    const std::vector<SDeviceEntry>& Devices() const { return m_devices; }
    std::size_t Size() const { return m_devices.size(); }
    bool Empty() const { return m_devices.empty(); }
    const SDeviceEntry& operator[](std::size_t i) const { return m_devices[i]; }
    void Clear()
    {
        m_devices.clear();
        m_heard.clear();
        m_hostsStale = true;
    }

    // Every device announced from that address was heard now.
    // When a device was last heard: merged, or its sender heard.
    std::int64_t LastHeardMs(const SDeviceEntry& device) const;
    void Touch(const sockaddr_in& from, std::int64_t nowMs);

    // The devices that belong to this announcement and are unchanged: same socket, same
    // computer, and a reply device of the same name and capability. Each reply device
    // matches at most one entry, so a repeated name cannot hide a new one.
    std::size_t CountUnchanged(const CClientSocket* socket, std::string_view computer,
                               const std::vector<Qvn2Device>& reply) const;
    using Caps = DeviceCaps;
    using MergeResult = DeviceMergeResult;
    // A reply `i`/`i2`. Nothing changes when every reply device is listed unchanged, or the
    // reply lists none. Otherwise the devices the reply replaces go and the reply's come,
    // as many as the caps leave room for (in reply order).
    //
    // A configured server's reply (fromStream) replaces the devices of its own connection,
    // the earlier devices of the same server address and port, and the datagram devices
    // with its identity or computer (the computer read as the operator reads it, without
    // case and trailing blanks); another configured server's devices stay, even with the
    // same computer name. It is always merged: when the total cap leaves no room, datagram
    // devices are evicted (the last in list order first).
    //
    // A datagram reply replaces only datagram devices with its identity or computer: any
    // host can send datagrams, only the server answers on its stream. Its per-peer cap
    // counts the datagram devices of the sender's host, whatever their source port.
    //
    // beforeChange runs once before the list changes (indexes into it are still valid then).
    // The new entries are sorted and merged in, so a change costs one pass over the list.
    MergeResult Merge(CClientSocket* socket, const sockaddr_in& from, std::string_view identity,
                      std::string_view computer, const std::vector<Qvn2Device>& reply, std::int64_t nowMs,
                      bool fromStream, Caps caps = {}, const std::function<void()>& beforeChange = {});

    // Removes the devices without a socket or silent for more than 15 s; true when any went.
    bool Expire(std::int64_t nowMs);
    // Removes the devices announced from that address (only the datagram devices when
    // datagramsOnly); true when any went.
    bool RemoveFrom(const sockaddr_in& from, bool datagramsOnly = false);
    // Datagram devices from that host (family and IPv4 address, any port) are listed.
    bool ListsDatagramHost(const sockaddr_in& from) const;
    // How many hosts have datagram devices listed.
    std::size_t DatagramHostCount() const;
    // The socket closed: its devices keep no pointer to it.
    void ForgetSocket(const CClientSocket* socket);

    // The device (name and computer) that this socket's peer at `from` announced itself: a
    // stream's own server, or the datagram peer at that address. -1 when there is none, so
    // a peer cannot speak for another server's cameras.
    int FindAnnounced(const CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                      std::string_view name) const;

    // Password hashes the operator accepted, one per server (its identity, address and kind
    // of connection):
    // a hash goes only into frames for that server's devices. They outlive the devices
    // (a server that is heard again under the same identity keeps its hash) and are never
    // traced. An empty hash forgets the server's.
    void AcceptHash(std::size_t index, std::string hash);
    // The accepted hash of the server of device index; empty when none.
    const std::string& AcceptedHash(std::size_t index) const;
    // The same for a device record, listed or not.
    const std::string& AcceptedHashOf(const SDeviceEntry& device) const;

    // A datagram device a lookup must not take (a namesake of a configured server's).
    using Refused = std::function<bool(const SDeviceEntry&)>;
    // Index of the last device with that name (case-sensitive), one that a configured
    // server's connection announced before any datagram device; a datagram device that
    // `refused` names does not count. -1 when none.
    int FindDevice(std::string_view name, const Refused& refused = {}) const;
    // The same by label (the empty label is the caller's: the current device).
    int FindDeviceByLabel(std::string_view label, const Refused& refused = {}) const;

    void Sort();
    // The list's order: by name, then by server computer, both without case.
    static bool Before(const SDeviceEntry& a, const SDeviceEntry& b);

private:

    struct SServerHash {
        std::string identity;
        std::array<std::uint8_t, 16> address{};
        bool stream = false;
        std::string hash;
    };

    // Puts the sorted new entries in place of the devices [first, last) when those are all
    // leaving (`leaving` of them) and the new entries sort between the block's neighbours,
    // where the full merge would put them too; false (nothing changed) otherwise.
    bool ReplaceBlock(std::size_t first, std::size_t last, std::size_t leaving);
    template <typename Matches>
    int FindLast(Matches&& matches, const Refused& refused) const;
    void IndexHosts() const;
    // Devices from that address are listed and were heard now.
    void NoteListed(const std::array<std::uint8_t, 16>& address, std::int64_t nowMs);

    struct SAddressHash {
        std::size_t operator()(const std::array<std::uint8_t, 16>& address) const
        {
            std::uint64_t words[2];
            std::memcpy(words, address.data(), sizeof words);
            return static_cast<std::size_t>((words[0] * 0x9E3779B97F4A7C15ULL) ^ words[1]);
        }
    };

    std::vector<SDeviceEntry> m_devices;
    std::vector<SDeviceEntry> m_incoming;   // a merge's new entries; kept for its capacity
    std::vector<char> m_leaving;            // a merge's leaving devices, by index; kept likewise
    std::vector<SServerHash> m_hashes;
    // When each sender address of the listed devices was last heard; may keep addresses
    // whose devices went, until they fall silent.
    std::unordered_map<std::array<std::uint8_t, 16>, std::int64_t, SAddressHash> m_heard;
    // The hosts of the listed datagram devices, made again after a change of the list.
    mutable std::unordered_set<std::uint64_t> m_datagramHosts;
    mutable bool m_hostsStale = true;
};
