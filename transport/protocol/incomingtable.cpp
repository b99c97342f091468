#include "transport/protocol/incomingtable.h"

#include <algorithm>

void IncomingTable::EvictLocked(std::list<SEntry>::iterator it, std::vector<std::shared_ptr<MessageConnection>>& evicted)
{
    if (auto c = it->connection.lock())
        evicted.push_back(std::move(c));
    m_entries.erase(it);
}

bool IncomingTable::Admit(std::uint32_t peer, const std::shared_ptr<MessageConnection>& connection,
                          std::vector<std::shared_ptr<MessageConnection>>& evicted)
{
    std::lock_guard lock(m_lock);
    std::size_t unboundOfPeer = 0;
    auto oldestOfPeer = m_entries.end();
    auto oldestUnbound = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->bound)
            continue;
        if (oldestUnbound == m_entries.end())
            oldestUnbound = it;
        if (it->peer == peer && unboundOfPeer++ == 0)
            oldestOfPeer = it;
    }
    if (unboundOfPeer >= kMaxUnboundPerAddress) {
        if (oldestUnbound == oldestOfPeer)
            oldestUnbound = m_entries.end();
        EvictLocked(oldestOfPeer, evicted);
    }
    if (m_entries.size() >= m_max) {
        if (oldestUnbound == m_entries.end()) {
            // The address's own eviction above made no room for others: find the next one.
            oldestUnbound = std::find_if(m_entries.begin(), m_entries.end(), [](const SEntry& e) { return !e.bound; });
        }
        if (oldestUnbound == m_entries.end())
            return false;
        EvictLocked(oldestUnbound, evicted);
    }
    m_entries.push_back(SEntry{peer, connection.get(), connection, false});
    return true;
}

bool IncomingTable::MarkBound(const MessageConnection* connection)
{
    std::lock_guard lock(m_lock);
    for (SEntry& e : m_entries) {
        if (e.key == connection) {
            e.bound = true;
            return true;
        }
    }
    return false;
}

void IncomingTable::Remove(const MessageConnection* connection)
{
    std::lock_guard lock(m_lock);
    m_entries.remove_if([&](const SEntry& e) { return e.key == connection; });
}

std::size_t IncomingTable::Count() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

std::size_t IncomingTable::UnboundCount(std::uint32_t peer) const
{
    std::lock_guard lock(m_lock);
    return std::size_t(std::count_if(m_entries.begin(), m_entries.end(),
                                     [&](const SEntry& e) { return !e.bound && e.peer == peer; }));
}
