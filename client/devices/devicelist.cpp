/*
 * Keeps the client's device list in one fixed order, by name and then computer without case,
 * merging server replies into it and dropping devices that fall silent or withdraw. A reply first
 * passes a cheap check for news, then the caps decide how many devices fit, and the new entries
 * replace the sender's old ones where they lie or through a full merge. Beside the list stand the
 * time each listed address was last heard, the accepted password hash per server and a set of
 * datagram hosts rebuilt on demand. Lookups scan from the end and prefer stream devices. Indexes
 * handed out hold until the next change of the list.
 */
#include "client/devices/devicelist.h"

#include <arpa/inet.h>

#include "client/devices/deviceclaims.h"
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <functional>

sockaddr_in SDeviceEntry::Address() const
{
    // Starting from zeros and copying the smaller of the two sizes keeps the copy inside both
    // buffers, whatever the platform's sockaddr_in size.
    sockaddr_in address{};
    std::memcpy(&address, serverAddress.data(), std::min(sizeof address, serverAddress.size()));
    return address;
}

// These bytes serve as map key and are compared whole, so two records of one peer must give
// identical bytes.
std::array<std::uint8_t, 16> AddressBytes(const sockaddr_in& address)
{
    // Family, port and address as received, then zeros: the sin_zero bytes of the peer's
    // record are not part of the identity.
    sockaddr_in clean{};
    clean.sin_family = address.sin_family;
    clean.sin_port = address.sin_port;
    clean.sin_addr = address.sin_addr;
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &clean, std::min(sizeof clean, bytes.size()));
    return bytes;
}

std::string DeviceLabel(const SDeviceEntry& device)
{
    return device.name + " by " + device.serverComputer;
}

std::string DeviceComboText(const SDeviceEntry& device)
{
    // Address and port are kept in network byte order, hence inet_ntop and ntohs. The result reads
    // "Gate by PC (a.b.c.d:port)".
    const sockaddr_in address = device.Address();
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
    return DeviceLabel(device) + " (" + dotted + ":" + std::to_string(ntohs(address.sin_port)) + ")";
}

void CClientDeviceList::Touch(const sockaddr_in& from, std::int64_t nowMs)
{
    // Only addresses with listed devices are kept: hearing others costs nothing.
    if (const auto heard = m_heard.find(AddressBytes(from)); heard != m_heard.end())
        heard->second = nowMs;
}

// The later of two times counts: the device's own merge and the last sign of life from its
// address. One message from a server thus keeps all devices of that address fresh without touching
// their entries. An address no longer in the map falls back to the merge time.
std::int64_t CClientDeviceList::LastHeardMs(const SDeviceEntry& device) const
{
    const auto heard = m_heard.find(device.serverAddress);
    return heard != m_heard.end() ? std::max(heard->second, device.lastHeardMs) : device.lastHeardMs;
}

void CClientDeviceList::NoteListed(const std::array<std::uint8_t, 16>& address, std::int64_t nowMs)
{
    // Addresses whose devices went stay until they fall silent; a spray of senders is
    // thinned to the listed ones once they outnumber the list.
    if (m_heard.size() >= 2 * m_devices.size() + 1024) {
        // With 10 devices listed the thinning starts at 2 * 10 + 1024 = 1044 addresses. The slack
        // keeps this pass over the list rare.
        std::unordered_map<std::array<std::uint8_t, 16>, std::int64_t, SAddressHash> listed;
        for (const SDeviceEntry& device : m_devices)
            if (const auto heard = m_heard.find(device.serverAddress); heard != m_heard.end())
                listed.emplace(heard->first, heard->second);
        m_heard = std::move(listed);
    }
    // Written after the thinning: during a merge the new devices are not in the list yet, so an
    // earlier entry would be thinned away.
    m_heard[address] = nowMs;
}

// Counts how many reply devices are already listed for this socket and computer with the same name
// and capability. Duplicates count one by one: a reply naming "A" twice against one listed "A"
// gives 1, not 2, so the caller sees news.
std::size_t CClientDeviceList::CountUnchanged(const CClientSocket* socket, std::string_view computer,
                                              const std::vector<Qvn2Device>& reply) const
{
    // Reply devices as (name, capability) keys, each once with how many are still
    // unmatched, in an open-addressed table: two allocations, and a server that answers
    // every poll with a thousand cameras is checked in one pass over the list.
    struct SKey {
        // The view points into the reply's own string, which outlives this table.
        std::string_view name;
        int capability;
        std::size_t unmatched;
    };
    const auto hashOf = [](std::string_view name, int capability) {
        return std::hash<std::string_view>{}(name) ^ (static_cast<std::size_t>(capability) * 0x9E3779B97F4A7C15ULL);
    };
    // A power of two lets the mask below stand in for a modulo, and at least twice the reply's
    // size keeps half the slots empty, so a probe always ends. 1000 devices get 2048 slots.
    std::size_t slotCount = 16;
    while (slotCount < reply.size() * 2)
        slotCount *= 2;
    std::vector<std::uint32_t> table(slotCount, UINT32_MAX);
    std::vector<SKey> keys;
    keys.reserve(reply.size());
    // Returns the key's slot, or the empty slot where it belongs, by stepping on from the hashed
    // position. The reference lets the loop below fill an empty slot directly; it stays valid
    // because the table never grows.
    const auto slotOf = [&](std::string_view name, int capability) -> std::uint32_t& {
        for (std::size_t at = hashOf(name, capability) & (slotCount - 1);; at = (at + 1) & (slotCount - 1)) {
            std::uint32_t& slot = table[at];
            if (slot == UINT32_MAX || (keys[slot].capability == capability && keys[slot].name == name))
                return slot;
        }
    };
    for (const Qvn2Device& device : reply) {
        std::uint32_t& slot = slotOf(device.name, device.capability);
        if (slot != UINT32_MAX) {
            ++keys[slot].unmatched;
            continue;
        }
        slot = static_cast<std::uint32_t>(keys.size());
        keys.push_back(SKey{device.name, device.capability, 1});
    }
    std::size_t count = 0;
    for (const SDeviceEntry& device : m_devices) {
        if (device.socket != socket || device.serverComputer != computer)
            continue;
        const std::uint32_t slot = slotOf(device.name, device.capability);
        if (slot != UINT32_MAX && keys[slot].unmatched > 0) {
            // Each listed device uses up one announced one, so surplus namesakes in the list
            // cannot raise the count above the reply's size.
            --keys[slot].unmatched;
            ++count;
        }
    }
    return count;
}

// Works in two phases: everything up to the beforeChange call only counts and marks, everything
// after it alters the list. Keep that split, since an early return must leave indexes, heard times
// and the host index as they were.
CClientDeviceList::MergeResult CClientDeviceList::Merge(CClientSocket* socket, const sockaddr_in& from,
                                                        std::string_view identity, std::string_view computer,
                                                        const std::vector<Qvn2Device>& reply, std::int64_t nowMs,
                                                        bool fromStream, Caps caps,
                                                        const std::function<void()>& beforeChange)
{
    MergeResult result;
    // Every announced device is listed already, so nothing is done. An empty reply also ends here,
    // 0 being equal to 0, and therefore removes nothing.
    if (CountUnchanged(socket, computer, reply) == reply.size())
        return result;
    const std::array<std::uint8_t, 16> address = AddressBytes(from);
    // A configured server's computer is read as the operator reads it: a datagram device of
    // "vm " or "VM" is one of the server "VM"'s.
    const std::string operatorComputer = fromStream ? OperatorName(computer) : std::string();
    // Decides which listed devices this reply supersedes. A stream device yields only to a stream
    // reply, on the same socket or from the same address; a datagram device yields on an equal
    // identity or computer name.
    const auto replaced = [&](const SDeviceEntry& device) {
        if (device.stream)
            return fromStream && (device.socket == socket || SameAddress(device.serverAddress, address));
        if (device.serverIdentity == identity || device.serverComputer == computer)
            return true;
        return fromStream && OperatorName(device.serverComputer) == operatorComputer;
    };
    // Counted before anything changes, so an announcement that the caps drop whole costs
    // one pass and leaves the list (and whatever depends on its indexes) alone.
    m_leaving.assign(m_devices.size(), 0);
    std::size_t leaving = 0;
    std::size_t fromPeer = 0;
    std::size_t streams = 0;
    // Starting with first at the end and last at 0 lets the min and max below settle on the
    // half-open range from the first to one past the last leaving device.
    std::size_t first = m_devices.size();   // the leaving devices' span
    std::size_t last = 0;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const SDeviceEntry& device = m_devices[i];
        if (replaced(device)) {
            m_leaving[i] = 1;
            ++leaving;
            first = std::min(first, i);
            last = i + 1;
        } else if (device.stream) {
            ++streams;
            if (fromStream && device.socket == socket)
                ++fromPeer;
        } else if (!fromStream && SameHost(device.serverAddress, address)) {
            // Counted by host without the port, so one machine sending from several ports shares a
            // single cap. Devices about to be replaced are not counted against it.
            ++fromPeer;
        }
    }
    // The sizes are unsigned, so the comparison comes before the subtraction. With a cap of 1000
    // and 990 devices staying, a reply of 30 gets room for 10.
    const std::size_t peerRoom = caps.perPeer > fromPeer ? caps.perPeer - fromPeer : 0;
    std::size_t take = std::min(reply.size(), peerRoom);
    std::size_t staying = m_devices.size() - leaving;
    if (fromStream && staying + take > caps.total) {
        // A configured server's cameras take the place of datagram devices.
        std::size_t evict = std::min(staying + take - caps.total, staying - streams);
        // Runs from the end, so the datagram devices last in name order go first. The span is
        // widened along with the marks because ReplaceBlock relies on it.
        for (std::size_t i = m_devices.size(); evict != 0 && i-- > 0;)
            if (m_leaving[i] == 0 && !m_devices[i].stream) {
                m_leaving[i] = 1;
                ++leaving;
                --staying;
                --evict;
                first = std::min(first, i);
                last = std::max(last, i + 1);
            }
    }
    // Computed after the evictions: in the example 9970 stay and all 30 fit. If too few datagram
    // devices could make room, the rest of the reply is dropped here.
    const std::size_t totalRoom = caps.total > staying ? caps.total - staying : 0;
    take = std::min(take, totalRoom);
    result.dropped = reply.size() - take;
    // The dropped count is still reported, but changed stays false and beforeChange is not called.
    if (leaving == 0 && take == 0)
        return result;
    result.changed = true;
    m_hostsStale = true;
    // The caller's last chance to read devices by their old indexes; it has to run before the
    // first entry moves.
    if (beforeChange)
        beforeChange();
    // A reply that only removes devices lists nothing, so its address is not recorded as heard.
    if (take != 0)
        NoteListed(address, nowMs);
    // A member used as scratch space, so its capacity carries over from merge to merge. It must be
    // empty again when Merge returns.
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
        entry.stream = fromStream;
    }
    // Stable, so devices that compare equal keep the reply's order.
    std::stable_sort(m_incoming.begin(), m_incoming.end(), &CClientDeviceList::Before);
    // A server's cameras usually lie together in the list: when the leaving devices are one
    // block and the new ones fit in its place, the block is replaced where it lies.
    if (leaving == 0)
        first = last = static_cast<std::size_t>(
            std::upper_bound(m_devices.begin(), m_devices.end(), m_incoming.front(), &CClientDeviceList::Before) -
            m_devices.begin());
    if (ReplaceBlock(first, last, leaving))
        return result;
    if (leaving != 0) {
        // Closes the gaps in one pass without changing the order of what stays. The marks still
        // fit because no entry has moved since they were set.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_devices.size(); ++i)
            if (m_leaving[i] == 0) {
                // Skips moving an entry onto itself.
                if (kept != i)
                    m_devices[kept] = std::move(m_devices[i]);
                ++kept;
            }
        m_devices.resize(kept);
    }
    // Both parts are sorted now: the kept devices up to here and the new ones behind them. The
    // merge joins them in order and puts listed devices before equal new ones.
    const std::size_t sorted = m_devices.size();
    m_devices.insert(m_devices.end(), std::make_move_iterator(m_incoming.begin()),
                     std::make_move_iterator(m_incoming.end()));
    m_incoming.clear();
    const auto middle = m_devices.begin() + static_cast<std::ptrdiff_t>(sorted);
    std::inplace_merge(m_devices.begin(), middle, m_devices.end(), &CClientDeviceList::Before);
    return result;
}

// Puts the incoming devices in the place of the block from first to last, and returns false with
// nothing changed when the sorted order would not hold. The caller then takes the general route.
bool CClientDeviceList::ReplaceBlock(std::size_t first, std::size_t last, std::size_t leaving)
{
    // A span longer than the number of leaving devices has a staying device in between, which
    // would be overwritten.
    if (last - first != leaving)
        return false;
    if (!m_incoming.empty()) {
        // An equal neighbour before stays before the new entries, one after must not be equal.
        if (first > 0 && Before(m_incoming.front(), m_devices[first - 1]))
            return false;
        // The new entries must sort strictly before the neighbour behind: on a tie the general
        // merge puts the listed device first, and both routes have to give the same order.
        if (last < m_devices.size() && !Before(m_incoming.back(), m_devices[last]))
            return false;
    }
    const auto at = m_devices.begin() + static_cast<std::ptrdiff_t>(first);
    // Entries are overwritten as far as both sides reach, and only the difference is inserted or
    // erased. With 5 leaving and 7 coming, 5 are overwritten and 2 inserted; with 3 coming, 3 are
    // overwritten and 2 erased.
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

// A device whose socket was forgotten goes at once, whatever its last heard time. The others go
// once their silence exceeds the limit; a silence of exactly the limit still stays.
bool CClientDeviceList::Expire(std::int64_t nowMs)
{
    const bool any = std::erase_if(m_devices, [&](const SDeviceEntry& device) {
                         return device.socket == nullptr || nowMs - LastHeardMs(device) > kDeviceSilenceMs;
                     }) != 0;
    if (any)
        m_hostsStale = true;
    // A silent address has no device left: every device's merge heard its address too.
    std::erase_if(m_heard, [&](const auto& heard) { return nowMs - heard.second > kDeviceSilenceMs; });
    return any;
}

// Matches the full address including the port, unlike the per-host counts. With datagramsOnly set,
// stream devices of that address stay.
bool CClientDeviceList::RemoveFrom(const sockaddr_in& from, bool datagramsOnly)
{
    const auto address = AddressBytes(from);
    const bool any = std::erase_if(m_devices, [&](const SDeviceEntry& device) {
                         return SameAddress(device.serverAddress, address) && !(datagramsOnly && device.stream);
                     }) != 0;
    // The address stays heard while devices of it remain.
    if (std::none_of(m_devices.begin(), m_devices.end(),
                     [&](const SDeviceEntry& device) { return SameAddress(device.serverAddress, address); }))
        m_heard.erase(address);
    // The old flag is kept as well: a removal that finds nothing must not hide an earlier change
    // that has not been indexed yet.
    m_hostsStale = m_hostsStale || any;
    return any;
}

namespace {

std::uint64_t HostKey(const std::array<std::uint8_t, 16>& address)
{
    // Takes the first 8 bytes: family, port and IPv4 address. On a little-endian machine the port,
    // in bytes 2 and 3, is bits 16 to 31 of the key, which the mask below clears.
    std::uint64_t key = 0;
    std::memcpy(&key, address.data(), sizeof key);
    // The port's two bytes do not name the host.
    return key & ~(std::uint64_t{0xFFFF} << 16);
}

}   // namespace

// Rebuilds the host set only when it is asked for after a change, so a run of merges costs no
// rebuild each. Code that adds or removes devices has to set m_hostsStale, or the answers come
// from the old list.
void CClientDeviceList::IndexHosts() const
{
    if (!m_hostsStale)
        return;
    m_datagramHosts.clear();
    for (const SDeviceEntry& device : m_devices)
        if (!device.stream)
            m_datagramHosts.insert(HostKey(device.serverAddress));
    m_hostsStale = false;
}

// True for any port of a host that has a datagram device listed; a host with stream devices alone
// does not count.
bool CClientDeviceList::ListsDatagramHost(const sockaddr_in& from) const
{
    IndexHosts();
    return m_datagramHosts.count(HostKey(AddressBytes(from))) != 0;
}

std::size_t CClientDeviceList::DatagramHostCount() const
{
    IndexHosts();
    return m_datagramHosts.size();
}

// The entries stay where they are, so indexes remain valid, and Expire removes them at its next
// run. Neither addresses nor kinds change, so the host index need not be marked stale.
void CClientDeviceList::ForgetSocket(const CClientSocket* socket)
{
    for (SDeviceEntry& device : m_devices)
        if (device.socket == socket)
            device.socket = nullptr;
}

int CClientDeviceList::FindAnnounced(const CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                                     std::string_view name) const
{
    const auto address = AddressBytes(from);
    for (std::size_t i = m_devices.size(); i-- > 0;) {
        const SDeviceEntry& device = m_devices[i];
        // The null check keeps a null socket from matching devices whose own socket was forgotten.
        // Name and computer are compared exactly, with case, and of several matches the last one
        // in the list wins.
        if (device.socket != nullptr && device.socket == socket && SameAddress(device.serverAddress, address) &&
            device.name == name && device.serverComputer == computer)
            return static_cast<int>(i);
    }
    return -1;
}

// A hash belongs to identity, address and kind together, so a datagram sender that repeats a
// stream server's identity does not share its hash. An empty hash forgets the entry, and an index
// outside the list is ignored.
void CClientDeviceList::AcceptHash(std::size_t index, std::string hash)
{
    if (index >= m_devices.size())
        return;
    const SDeviceEntry& device = m_devices[index];
    const auto at = std::find_if(m_hashes.begin(), m_hashes.end(), [&](const SServerHash& server) {
        return server.identity == device.serverIdentity && server.address == device.serverAddress &&
               server.stream == device.stream;
    });
    if (hash.empty()) {
        if (at != m_hashes.end())
            m_hashes.erase(at);
        return;
    }
    if (at != m_hashes.end()) {
        // Replaced in place, so the entry keeps its age in the order by which the oldest is
        // dropped.
        at->hash = std::move(hash);
        return;
    }
    // Each entry comes from a password the operator typed; the cap holds whatever peers
    // announce, the oldest server's hash making room.
    if (m_hashes.size() >= kMaxServerHashes)
        m_hashes.erase(m_hashes.begin());
    m_hashes.push_back(SServerHash{device.serverIdentity, device.serverAddress, device.stream, std::move(hash)});
}

const std::string& CClientDeviceList::AcceptedHash(std::size_t index) const
{
    // Gives the reference something lasting to point to when there is no hash. A reference to a
    // stored hash holds only until the next AcceptHash, which may move or erase entries.
    static const std::string kNone;
    if (index >= m_devices.size())
        return kNone;
    return AcceptedHashOf(m_devices[index]);
}

const std::string& CClientDeviceList::AcceptedHashOf(const SDeviceEntry& device) const
{
    static const std::string kNone;
    for (const SServerHash& server : m_hashes)
        if (server.identity == device.serverIdentity && server.address == device.serverAddress &&
            server.stream == device.stream)
            return server.hash;
    return kNone;
}

// Returns the last matching stream device, or else the last matching datagram device that is not
// refused, or -1. An empty refused function refuses none.
template <typename Matches>
int CClientDeviceList::FindLast(Matches&& matches, const Refused& refused) const
{
    // Any host can announce a twin of a configured server's camera by datagram: a name or
    // label that the server lists means the server's camera.
    int any = -1;
    for (std::size_t i = m_devices.size(); i-- > 0;) {
        if (!matches(m_devices[i]))
            continue;
        if (m_devices[i].stream)
            return static_cast<int>(i);
        // The scan goes on after this, because a stream device may lie nearer the front: with a
        // datagram match at 7 and a stream match at 2, the result is 2.
        if (any < 0 && !(refused && refused(m_devices[i])))
            any = static_cast<int>(i);
    }
    return any;
}

int CClientDeviceList::FindDevice(std::string_view name, const Refused& refused) const
{
    return FindLast([&](const SDeviceEntry& device) { return device.name == name; }, refused);
}

int CClientDeviceList::FindDeviceByLabel(std::string_view label, const Refused& refused) const
{
    // The label is "<name> by <computer>": compared in its two parts, not built per device.
    return FindLast(
        [&](const SDeviceEntry& device) {
            // The length test comes first and keeps the substr offsets below within the label.
            // "Gate by PC" has 4 + 4 + 2 = 10 characters. Different pairs can share a label, such
            // as "A by B" on "C" and "A" on "B by C"; FindLast then picks one.
            return label.size() == device.name.size() + 4 + device.serverComputer.size() &&
                   label.substr(0, device.name.size()) == device.name &&
                   label.substr(device.name.size(), 4) == " by " &&
                   label.substr(device.name.size() + 4) == device.serverComputer;
        },
        refused);
}

// The one order of the list. The binary search, the merge and ReplaceBlock all depend on it, so a
// change here must keep it a strict ordering that returns false for equal devices.
bool CClientDeviceList::Before(const SDeviceEntry& a, const SDeviceEntry& b)
{
    if (const int byName = ::strcasecmp(a.name.c_str(), b.name.c_str()); byName != 0)
        return byName < 0;
    return ::strcasecmp(a.serverComputer.c_str(), b.serverComputer.c_str()) < 0;
}

void CClientDeviceList::Sort()
{
    // Stable, so devices equal in name and computer without case keep their relative places.
    std::stable_sort(m_devices.begin(), m_devices.end(), &CClientDeviceList::Before);
}
