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
    // reply lists none. Otherwise removes the devices with that identity or computer and
    // appends the reply's, as many as the caps leave room for (in reply order). keepStreams
    // leaves the devices of stream sockets alone (a datagram must not take a stream
    // server's cameras): isStream tells a socket's kind. beforeChange runs once before the
    // list changes (indexes into it are still valid then). The new entries are sorted and
    // merged in, so a change costs one pass over the list.
    template <typename IsStream>
    MergeResult Merge(CClientSocket* socket, const sockaddr_in& from, std::string_view identity,
                      std::string_view computer, const std::vector<Qvn2Device>& reply, std::int64_t nowMs,
                      bool keepStreams, IsStream&& isStream, Caps caps = {},
                      const std::function<void()>& beforeChange = {});

    // Removes the devices without a socket or silent for more than 15 s; true when any went.
    bool Expire(std::int64_t nowMs);
    // Removes the devices announced from that address; true when any went.
    bool RemoveFrom(const sockaddr_in& from);
    // The socket closed: its devices keep no pointer to it.
    void ForgetSocket(const CClientSocket* socket);

    // The device (name and computer) that this socket's peer at `from` announced itself: a
    // stream's own server, or the datagram peer at that address. -1 when there is none, so
    // a peer cannot speak for another server's cameras.
    int FindAnnounced(const CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                      std::string_view name) const;

    // Password hashes the operator accepted, one per server (its identity and address):
    // a hash goes only into frames for that server's devices. They outlive the devices
    // (a server that is heard again under the same identity keeps its hash) and are never
    // traced. An empty hash forgets the server's.
    void AcceptHash(std::size_t index, std::string hash);
    // The accepted hash of the server of device index; empty when none.
    const std::string& AcceptedHash(std::size_t index) const;
    // The same for a device record, listed or not.
    const std::string& AcceptedHashOf(const SDeviceEntry& device) const;

    // Index of the last device with that name (case-sensitive); -1 when none.
    int FindDevice(std::string_view name) const;
    // Index of the last device with that label; -1 when none (the empty label is the
    // caller's: the current device).
    int FindDeviceByLabel(std::string_view label) const;

    void Sort();
    // The list's order: by name, then by server computer, both without case.
    static bool Before(const SDeviceEntry& a, const SDeviceEntry& b);

private:

    struct SServerHash {
        std::string identity;
        std::array<std::uint8_t, 16> address{};
        std::string hash;
    };

    // Puts the sorted new entries in place of the devices [first, last) when those are all
    // leaving (`leaving` of them) and the new entries sort between the block's neighbours,
    // where the full merge would put them too; false (nothing changed) otherwise.
    bool ReplaceBlock(std::size_t first, std::size_t last, std::size_t leaving);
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
    std::vector<SServerHash> m_hashes;
    // When each sender address of the listed devices was last heard; may keep addresses
    // whose devices went, until they fall silent.
    std::unordered_map<std::array<std::uint8_t, 16>, std::int64_t, SAddressHash> m_heard;
};

template <typename IsStream>
CClientDeviceList::MergeResult CClientDeviceList::Merge(CClientSocket* socket, const sockaddr_in& from,
                                                        std::string_view identity, std::string_view computer,
                                                        const std::vector<Qvn2Device>& reply, std::int64_t nowMs,
                                                        bool keepStreams, IsStream&& isStream, Caps caps,
                                                        const std::function<void()>& beforeChange)
{
    MergeResult result;
    if (CountUnchanged(socket, computer, reply) == reply.size())
        return result;
    const auto goes = [&](const SDeviceEntry& device) {
        if (device.serverIdentity != identity && device.serverComputer != computer)
            return false;
        return !(keepStreams && device.socket != nullptr && isStream(device.socket));
    };
    // Counted before anything changes, so an announcement that the caps drop whole costs
    // one pass and leaves the list (and whatever depends on its indexes) alone.
    const std::array<std::uint8_t, 16> address = AddressBytes(from);
    std::size_t leaving = 0;
    std::size_t fromPeer = 0;
    std::size_t first = m_devices.size();   // the leaving devices' span
    std::size_t last = 0;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const SDeviceEntry& device = m_devices[i];
        if (goes(device)) {
            ++leaving;
            first = std::min(first, i);
            last = i + 1;
        } else if (SameAddress(device.serverAddress, address)) {
            ++fromPeer;
        }
    }
    const std::size_t staying = m_devices.size() - leaving;
    const std::size_t peerRoom = caps.perPeer > fromPeer ? caps.perPeer - fromPeer : 0;
    const std::size_t totalRoom = caps.total > staying ? caps.total - staying : 0;
    const std::size_t take = std::min({reply.size(), peerRoom, totalRoom});
    result.dropped = reply.size() - take;
    if (leaving == 0 && take == 0)
        return result;
    result.changed = true;
    if (beforeChange)
        beforeChange();
    if (take != 0)
        NoteListed(address, nowMs);
    m_incoming.clear();
    m_incoming.reserve(take);
    for (std::size_t i = 0; i < take; ++i) {
        const Qvn2Device& announced = reply[i];
        SDeviceEntry& entry = m_incoming.emplace_back();
        entry.socket = socket;
        entry.serverAddress = address;
        entry.serverIdentity = identity;
        entry.serverComputer = computer;
        entry.name = announced.name;
        entry.capability = announced.capability;
        entry.lastHeardMs = nowMs;
    }
    std::stable_sort(m_incoming.begin(), m_incoming.end(), &CClientDeviceList::Before);
    // A server's cameras usually lie together in the list: when the leaving devices are one
    // block and the new ones fit in its place, the block is replaced where it lies.
    if (leaving == 0)
        first = last = static_cast<std::size_t>(
            std::upper_bound(m_devices.begin(), m_devices.end(), m_incoming.front(), &CClientDeviceList::Before) -
            m_devices.begin());
    if (ReplaceBlock(first, last, leaving))
        return result;
    if (leaving != 0)
        std::erase_if(m_devices, goes);
    const std::size_t sorted = m_devices.size();
    m_devices.insert(m_devices.end(), std::make_move_iterator(m_incoming.begin()),
                     std::make_move_iterator(m_incoming.end()));
    m_incoming.clear();
    const auto middle = m_devices.begin() + static_cast<std::ptrdiff_t>(sorted);
    std::inplace_merge(m_devices.begin(), middle, m_devices.end(), &CClientDeviceList::Before);
    return result;
}

inline bool CClientDeviceList::ReplaceBlock(std::size_t first, std::size_t last, std::size_t leaving)
{
    if (last - first != leaving)
        return false;
    if (!m_incoming.empty()) {
        // An equal neighbour before stays before the new entries, one after must not be equal.
        if (first > 0 && Before(m_incoming.front(), m_devices[first - 1]))
            return false;
        if (last < m_devices.size() && !Before(m_incoming.back(), m_devices[last]))
            return false;
    }
    const auto at = m_devices.begin() + static_cast<std::ptrdiff_t>(first);
    const std::size_t common = std::min(leaving, m_incoming.size());
    std::move(m_incoming.begin(), m_incoming.begin() + static_cast<std::ptrdiff_t>(common), at);
    if (m_incoming.size() > common)
        m_devices.insert(at + static_cast<std::ptrdiff_t>(common),
                         std::make_move_iterator(m_incoming.begin() + static_cast<std::ptrdiff_t>(common)),
                         std::make_move_iterator(m_incoming.end()));
    else
        m_devices.erase(at + static_cast<std::ptrdiff_t>(common), at + static_cast<std::ptrdiff_t>(leaving));
    m_incoming.clear();
    return true;
}
