/*
 * Spreads out the merging of device announcements per sender. Hold answers whether an announcement
 * waits or is merged at once; after a merge, Merged must be called, because the time it records is
 * what Hold compares against next. Waiting announcements leave through TakeDue or TakeFrom, and
 * Recycle returns their buffers for reuse. The Drop methods discard those whose sender or socket
 * is gone. The held list and its byte total change together, so the budget test in Hold can rely
 * on the total.
 */
#include "client/devices/announcementpacer.h"

#include <algorithm>
#include <cstring>

#include "client/devices/devicelist.h"

// Counts the text and two 4-byte-sized numbers per device, since capabilities has one entry for
// each entry of nameEnds. It uses sizes rather than capacities, so the total does not depend on
// which recycled buffers an entry received.
std::size_t SHeldAnnouncement::Bytes() const
{
    return sizeof *this + identity.size() + computer.size() + names.size() +
           nameEnds.size() * (sizeof(std::uint32_t) + sizeof(int));
}

// Cuts names at the stored ends: "GateYard" with ends 4 and 8 gives "Gate" and "Yard". The views
// dangle once this announcement is moved, refilled or destroyed, so it must outlive the result.
std::vector<Qvn2Device> SHeldAnnouncement::Devices() const
{
    std::vector<Qvn2Device> devices;
    devices.reserve(nameEnds.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < nameEnds.size(); ++i) {
        devices.push_back(Qvn2Device{std::string_view(names).substr(start, nameEnds[i] - start), capabilities[i]});
        start = nameEnds[i];
    }
    return devices;
}

// Compares bytes exactly, case included, and builds no device list for it.
bool SHeldAnnouncement::Lists(std::string_view computerName, std::string_view name) const
{
    if (computer != computerName)
        return false;
    std::size_t start = 0;
    for (const std::uint32_t end : nameEnds) {
        if (std::string_view(names).substr(start, end - start) == name)
            return true;
        start = end;
    }
    return false;
}

std::size_t CAnnouncementPacer::KeyHash::operator()(const Key& key) const
{
    // The key is a byte array with no alignment for 64-bit reads, hence the copy. The second word
    // holds the stream mark, so both words must enter the hash.
    std::uint64_t words[2];
    std::memcpy(words, key.data(), sizeof words);
    return static_cast<std::size_t>((words[0] * 0x9E3779B97F4A7C15ULL) ^ words[1]);
}

CAnnouncementPacer::Key CAnnouncementPacer::SenderKey(const sockaddr_in& from, bool fromStream)
{
    Key key = AddressBytes(from);
    if (!fromStream) {
        // Bytes 2 and 3 hold the port. With them cleared, datagrams from ports 5000 and 5001 of
        // one host give the same key.
        key[2] = 0;
        key[3] = 0;
    } else {
        key[8] = 1;   // never an address's own byte: those end at 8
    }
    return key;
}

bool CAnnouncementPacer::Hold(CClientSocket* socket, const sockaddr_in& from, bool fromStream,
                              std::string_view identity, std::string_view computer,
                              const std::vector<Qvn2Device>& devices, std::int64_t nowMs)
{
    const Key key = SenderKey(from, fromStream);
    const auto held = Find(socket, key);
    std::int64_t dueMs = 0;
    if (held != m_held.end()) {
        // A replacement keeps the first one's due time. Were it counted again from now, a sender
        // that never pauses would push its own merge back forever.
        dueMs = held->dueMs;
    } else {
        const auto sender = m_senders.find(key);
        if (sender == m_senders.end() || nowMs - sender->second >= m_paceMs)
            return false;
        // With a pace of 250, a sender merged at 1000 that announces at 1100 is due at 1250; one
        // that announces at 1250 or later has already been let through above.
        dueMs = sender->second + m_paceMs;
    }

    // The same sum as SHeldAnnouncement::Bytes, taken before anything is stored; the struct's own
    // size is added in the budget test.
    std::size_t bytes = identity.size() + computer.size();
    for (const Qvn2Device& device : devices)
        bytes += device.name.size() + sizeof(std::uint32_t) + sizeof(int);
    // The entry being replaced gives its bytes back, so only the difference counts against the
    // budget. The number limit applies to new entries alone, as a replacement adds none.
    const std::size_t replaced = held != m_held.end() ? held->Bytes() : 0;
    if (held == m_held.end() && m_held.size() >= kMaxHeldAnnouncements)
        return false;
    if (m_heldBytes - replaced + bytes + sizeof(SHeldAnnouncement) > kMaxHeldAnnouncementBytes) {
        // Over the budget: the earlier held one is older than this, which is merged now.
        if (held != m_held.end()) {
            // If the old entry stayed, it would come due later and overwrite the newer list that
            // the caller is about to merge.
            m_heldBytes -= replaced;
            Recycle(std::move(*held));
            m_held.erase(held);
        }
        return false;
    }

    SHeldAnnouncement* target = nullptr;
    if (held != m_held.end()) {
        target = &*held;
    } else if (!m_spare.empty()) {
        // A spare still has its former contents. Every field is assigned or cleared below, which
        // keeps the allocated capacity and lets nothing old through.
        m_held.push_back(std::move(m_spare.back()));
        m_spare.pop_back();
        target = &m_held.back();
    } else {
        target = &m_held.emplace_back();
    }
    m_heldBytes -= replaced;
    target->socket = socket;
    target->from = from;
    target->fromStream = fromStream;
    target->identity.assign(identity);
    target->computer.assign(computer);
    target->names.clear();
    target->nameEnds.clear();
    target->capabilities.clear();
    for (const Qvn2Device& device : devices) {
        target->names.append(device.name);
        // The end is taken after the append, so it is also where the next name starts. It fits 32
        // bits because the budget test has already limited the text to 4 MiB.
        target->nameEnds.push_back(static_cast<std::uint32_t>(target->names.size()));
        target->capabilities.push_back(device.capability);
    }
    target->dueMs = dueMs;
    m_heldBytes += target->Bytes();
    return true;
}

void CAnnouncementPacer::Merged(const sockaddr_in& from, bool fromStream, std::int64_t nowMs)
{
    // A spray of senders leaves a record each; those whose pace has passed go first, and
    // the next clean-up waits until the records have doubled, so each costs its share.
    if (m_senders.size() >= m_forgetAt) {
        Forget(nowMs);
        // If 3000 records are still fresh after the clean-up, the next one comes at 6000; if 1000
        // are left, the minimum of 4096 applies.
        m_forgetAt = std::max(kFirstForget, 2 * m_senders.size());
    }
    m_senders[SenderKey(from, fromStream)] = nowMs;
}

// Takes entries that have already left the byte total. Once 16 spares are kept, a further one is
// left to its owner to free.
void CAnnouncementPacer::Recycle(SHeldAnnouncement&& announcement)
{
    if (m_spare.size() < kSpares)
        m_spare.push_back(std::move(announcement));
}

std::optional<SHeldAnnouncement> CAnnouncementPacer::TakeDue(std::int64_t nowMs)
{
    const auto first = std::min_element(m_held.begin(), m_held.end(),
                                        [](const SHeldAnnouncement& a, const SHeldAnnouncement& b) {
                                            return a.dueMs < b.dueMs;
                                        });
    // The end test must come first, as an empty list has no element to read. An entry due exactly
    // now is taken.
    if (first == m_held.end() || first->dueMs > nowMs)
        return std::nullopt;
    return Take(first);
}

SHeldAnnouncement CAnnouncementPacer::Take(std::vector<SHeldAnnouncement>::iterator held)
{
    // Subtract before the move: a moved-from entry no longer reports the size that was added for
    // it.
    m_heldBytes -= held->Bytes();
    SHeldAnnouncement taken(std::move(*held));
    m_held.erase(held);
    return taken;
}

// Matches by pacing key, so a datagram finds the entry its host sent from another port. FindExact
// is the stricter lookup for callers that mean one address and port.
std::vector<SHeldAnnouncement>::iterator CAnnouncementPacer::Find(const CClientSocket* socket, const Key& key)
{
    return std::find_if(m_held.begin(), m_held.end(), [&](const SHeldAnnouncement& announcement) {
        return announcement.socket == socket && SameAddress(SenderKey(announcement.from, announcement.fromStream), key);
    });
}

std::vector<SHeldAnnouncement>::iterator CAnnouncementPacer::FindExact(const CClientSocket* socket,
                                                                       const sockaddr_in& from)
{
    const Key address = AddressBytes(from);
    return std::find_if(m_held.begin(), m_held.end(), [&](const SHeldAnnouncement& announcement) {
        return announcement.socket == socket && SameAddress(AddressBytes(announcement.from), address);
    });
}

// The pointer goes into the held list and is good only until the next call that adds, replaces or
// removes an entry. After a replacement from a new port, the former port finds nothing, since Hold
// stores the latest address.
const SHeldAnnouncement* CAnnouncementPacer::Held(const CClientSocket* socket, const sockaddr_in& from)
{
    const auto held = FindExact(socket, from);
    return held == m_held.end() ? nullptr : &*held;
}

std::optional<SHeldAnnouncement> CAnnouncementPacer::TakeFrom(const CClientSocket* socket, const sockaddr_in& from)
{
    const auto held = FindExact(socket, from);
    if (held == m_held.end())
        return std::nullopt;
    return Take(held);
}

std::optional<std::int64_t> CAnnouncementPacer::NextDueMs() const
{
    std::optional<std::int64_t> next;
    for (const SHeldAnnouncement& announcement : m_held)
        if (!next || announcement.dueMs < *next)
            next = announcement.dueMs;
    return next;
}

template <typename Predicate>
void CAnnouncementPacer::DropIf(Predicate&& drop)
{
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (!drop(*it)) {
            ++it;
            continue;
        }
        // As in Take, the bytes are subtracted before the entry's buffers move away; erase then
        // yields the next entry to look at.
        m_heldBytes -= it->Bytes();
        Recycle(std::move(*it));
        it = m_held.erase(it);
    }
}

void CAnnouncementPacer::DropFrom(const sockaddr_in& from, bool datagramsOnly)
{
    // Uses the full address with its port, not the pacing key, so an entry from another port of
    // the same host stays.
    const Key key = AddressBytes(from);
    DropIf([&](const SHeldAnnouncement& announcement) {
        return SameAddress(AddressBytes(announcement.from), key) && !(datagramsOnly && announcement.fromStream);
    });
}

void CAnnouncementPacer::DropSocket(const CClientSocket* socket)
{
    DropIf([&](const SHeldAnnouncement& announcement) { return announcement.socket == socket; });
}

// The pace and the clean-up threshold keep their values.
void CAnnouncementPacer::Clear()
{
    m_held.clear();
    m_spare.clear();
    m_senders.clear();
    m_heldBytes = 0;
}

// An expired record and no record get the same answer from Hold, so removing it changes no
// decision.
void CAnnouncementPacer::Forget(std::int64_t nowMs)
{
    // A sender with a held announcement needs no record: the held one carries its time.
    std::erase_if(m_senders, [&](const auto& sender) { return nowMs - sender.second >= m_paceMs; });
}
