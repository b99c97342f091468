/*
 * Decides which incoming connections are kept when an address or the whole table is crowded. Admit
 * charges the address's token bucket, applies the per-address limits, evicts if needed and appends
 * the entry; the Mark methods then move it between standings, and only unbound entries can be
 * evicted. The entry list and the per-address counters change together under m_lock, which the
 * public methods take and the Locked helpers expect to be held.
 */
#include "transport/protocol/incomingtable.h"

#include <algorithm>

bool IncomingTable::TakeToken(SAddress& address, std::int64_t nowMs)
{
    const double capacity = double(kUnboundOpenRate);
    if (nowMs > address.refilledMs) {
        // The bucket refills continuously, 8 tokens per 1000 ms: an empty one holds 2 after 250 ms
        // and is capped at 8. A clock that stands still or steps back adds nothing.
        address.tokens = std::min(capacity, address.tokens + double(nowMs - address.refilledMs) * capacity / 1000.0);
        address.refilledMs = nowMs;
    }
    if (address.tokens < 1.0)
        return false;
    address.tokens -= 1.0;
    return true;
}

std::size_t IncomingTable::ShareLocked(std::uint32_t newcomer) const
{
    std::size_t holding = 0;
    for (const auto& [peer, address] : m_addresses)
        holding += address.unbound > 0 || peer == newcomer ? 1 : 0;
    // With m_max 100 and 3 holders the share is 33; with 50 holders the quotient 2 is raised to
    // kMinUnboundShare.
    return std::max(kMinUnboundShare, m_max / std::max<std::size_t>(holding, 1));
}

void IncomingTable::BeginPass()
{
    std::lock_guard lock(m_lock);
    // Passes count from 1 after the first call, so the lookedPass of 0 in a new entry means it has
    // not been looked at.
    ++m_pass;
}

IncomingTable::ELook IncomingTable::LookLocked(SEntry& entry, const Look& look)
{
    if (entry.lookedPass != m_pass) {
        // `look` runs with m_lock held, so it must not call back into this table. An entry whose
        // connection is already gone counts as silent.
        const auto c = look ? entry.connection.lock() : nullptr;
        entry.looked = c ? look(*c) : ELook::kSilent;
        entry.lookedPass = m_pass;
    }
    if (entry.looked == ELook::kSpeaking)
        entry.standing = EStanding::kSpeaking;
    return entry.looked;
}

IncomingTable::Entries::iterator IncomingTable::OldestOwnLocked(std::uint32_t peer, const Look& look)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->peer == peer && it->standing == EStanding::kUnbound && it->pass < m_pass &&
            LookLocked(*it, look) == ELook::kSilent)
            return it;
    }
    return m_entries.end();
}

IncomingTable::Entries::iterator IncomingTable::HeaviestEvictableLocked(const Look& look)
{
    // Ends because LookLocked changes a speaking entry's standing, so HeaviestUnboundLocked cannot
    // return it again.
    for (;;) {
        const auto it = HeaviestUnboundLocked();
        if (it == m_entries.end() || LookLocked(*it, look) != ELook::kSpeaking)
            return it;
    }
}

IncomingTable::Entries::iterator IncomingTable::HeaviestUnboundLocked()
{
    // Per address: its evictable entries, and its oldest one with that one's place in line.
    struct SCandidate {
        std::size_t count = 0;
        std::size_t place = 0;
        Entries::iterator oldest;
    };
    std::map<std::uint32_t, SCandidate> candidates;
    std::size_t place = 0;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it, ++place) {
        if (it->standing != EStanding::kUnbound)
            continue;
        // try_emplace keeps the first entry met for a peer, which is its oldest because the list
        // is in arrival order. Later ones only raise the count.
        auto [at, fresh] = candidates.try_emplace(it->peer, SCandidate{0, place, it});
        ++at->second.count;
    }
    const SCandidate* best = nullptr;
    for (const auto& [peer, c] : candidates) {
        // Ties go to the address whose oldest came first.
        if (!best || c.count > best->count || (c.count == best->count && c.place < best->place))
            best = &c;
    }
    return best ? best->oldest : m_entries.end();
}

void IncomingTable::EraseLocked(Entries::iterator it)
{
    // `unbound` also counts speaking and binding entries; a bound one was already subtracted by
    // MarkBound. The address record stays even at zero connections, which keeps its bucket and the
    // reference Admit holds.
    const auto a = m_addresses.find(it->peer);
    if (a != m_addresses.end()) {
        if (it->standing != EStanding::kBound)
            --a->second.unbound;
        --a->second.connections;
    }
    m_entries.erase(it);
}

void IncomingTable::EvictLocked(Entries::iterator it, std::vector<std::shared_ptr<MessageConnection>>& evicted)
{
    // The strong reference goes to the caller, so the connection is not destroyed here under
    // m_lock.
    if (auto c = it->connection.lock())
        evicted.push_back(std::move(c));
    EraseLocked(it);
}

void IncomingTable::PruneAddressesLocked(std::int64_t nowMs)
{
    // An address without connections is forgotten once its bucket would be full again, so a
    // peer that comes from many addresses leaves nothing behind.
    std::erase_if(m_addresses, [&](const auto& item) {
        // Forgetting a full bucket loses nothing, as a new record starts full. With 2 tokens left,
        // 750 ms add 6 and reach 8.
        const SAddress& a = item.second;
        return a.connections == 0 &&
               a.tokens + double(nowMs - a.refilledMs) * double(kUnboundOpenRate) / 1000.0 >= double(kUnboundOpenRate);
    });
}

bool IncomingTable::Admit(std::uint32_t peer, const std::shared_ptr<MessageConnection>& connection, std::int64_t nowMs,
                          bool speaking, std::vector<std::shared_ptr<MessageConnection>>& evicted, const Look& look)
{
    std::lock_guard lock(m_lock);
    if (m_addresses.size() > 2 * m_max)
        PruneAddressesLocked(nowMs);
    const auto emplaced = m_addresses.try_emplace(peer);
    const auto at = emplaced.first;
    SAddress& address = at->second;
    if (emplaced.second)
        address.refilledMs = nowMs;
    // The token is spent even if the newcomer is then refused, so repeated attempts keep the
    // address marked as fast.
    const bool fast = !TakeToken(address, nowMs);
    const auto refuse = [&] {
        if (address.connections == 0)
            m_addresses.erase(at);
        return false;
    };
    if (address.unbound >= kMaxUnboundPerAddress || (fast && address.unbound >= ShareLocked(peer))) {
        // A flood of silent connections costs no thread and closes nothing: it is refused.
        // A speaking one gets in, in place of the address's oldest silent one if it has one.
        if (!speaking)
            return refuse();
        const auto own = OldestOwnLocked(peer, look);
        if (own != m_entries.end())
            EvictLocked(own, evicted);
    }
    // If an own entry was evicted above, the table is already below its limit, so one call
    // displaces at most one connection.
    if (m_entries.size() >= m_max) {
        const auto heaviest = HeaviestEvictableLocked(look);
        if (heaviest == m_entries.end())
            return refuse();
        EvictLocked(heaviest, evicted);
    }
    m_entries.push_back(
        SEntry{peer, connection.get(), connection, speaking ? EStanding::kSpeaking : EStanding::kUnbound, m_pass});
    ++address.unbound;
    ++address.connections;
    return true;
}

bool IncomingTable::MarkSpeaking(const MessageConnection* connection)
{
    std::lock_guard lock(m_lock);
    for (SEntry& e : m_entries) {
        if (e.key != connection)
            continue;
        // Only an unbound entry is raised; binding and bound ones keep their standing.
        if (e.standing == EStanding::kUnbound)
            e.standing = EStanding::kSpeaking;
        return true;
    }
    return false;
}

bool IncomingTable::MarkBinding(const MessageConnection* connection, bool binding)
{
    std::lock_guard lock(m_lock);
    for (SEntry& e : m_entries) {
        if (e.key != connection)
            continue;
        // Bound is final. A failed bind returns the entry to unbound, so it can be evicted again;
        // the address's counter does not change.
        if (e.standing != EStanding::kBound)
            e.standing = binding ? EStanding::kBinding : EStanding::kUnbound;
        return true;
    }
    return false;
}

bool IncomingTable::MarkBound(const MessageConnection* connection)
{
    std::lock_guard lock(m_lock);
    for (SEntry& e : m_entries) {
        if (e.key != connection)
            continue;
        // The check keeps a repeated call from subtracting twice.
        if (e.standing != EStanding::kBound) {
            e.standing = EStanding::kBound;
            --m_addresses[e.peer].unbound;
        }
        return true;
    }
    return false;
}

void IncomingTable::Remove(const MessageConnection* connection)
{
    std::lock_guard lock(m_lock);
    // `key` is only compared, so the entry is found even when its weak pointer has expired. An
    // evicted connection is no longer listed, and removing it does nothing.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const SEntry& e) { return e.key == connection; });
    if (it != m_entries.end())
        EraseLocked(it);
}

std::size_t IncomingTable::Count() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

std::size_t IncomingTable::UnboundCount(std::uint32_t peer) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_addresses.find(peer);
    return it == m_addresses.end() ? 0 : it->second.unbound;
}
