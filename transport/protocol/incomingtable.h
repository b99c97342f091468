#pragma once
// The incoming message connections a listener serves, in the order they came, each with its
// peer's address and its standing with the host: unbound, binding (a create or connect is
// being served on it: IConnectionPeer::MarkBinding) or bound (it completed one:
// IConnectionPeer::MarkBound). An unbound connection may be a peer that never means to bind,
// so it gives way to newer ones; a connection that is binding or bound never does.
//
// The rule, for a new connection from address A (every "oldest" below is the oldest unbound
// connection not being bound):
// - A already holds kMaxUnboundPerAddress unbound connections: A's oldest is closed;
// - A holds at least its share of the unbound places (the connection limit divided among the
//   addresses holding unbound connections, at least kMinUnboundShare) and opens connections
//   faster than kUnboundOpenRate a second (a bucket of that many): A's oldest is closed;
// - at the connection limit: the oldest of the address that holds the most unbound
//   connections is closed, so an address holding few is the last to lose one; only when no
//   connection can give way is the new one refused.
// A peer that reopens what is closed thus churns its own connections first, and a client on
// another address (or one that binds at once on the same address) is not closed for it.
//
// Thread-safe; time comes from the caller (the listener's clock). The table holds its
// connections weakly: a connection's readers remove it when the last of them leaves.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class MessageConnection;

inline constexpr std::size_t kMaxUnboundPerAddress = 32;
inline constexpr std::size_t kMinUnboundShare = 4;
inline constexpr std::size_t kUnboundOpenRate = 8;   // connections a second, and the bucket's size

class IncomingTable {
public:
    explicit IncomingTable(std::size_t maxConnections) : m_max(maxConnections == 0 ? 1 : maxConnections) {}

    // Enters a connection from `peer` (IPv4, network order) opened at nowMs. The connections
    // it displaces are added to `evicted` (already out of the table; the caller closes them).
    // False when no connection can give way at the limit: the new one is refused.
    bool Admit(std::uint32_t peer, const std::shared_ptr<MessageConnection>& connection, std::int64_t nowMs,
               std::vector<std::shared_ptr<MessageConnection>>& evicted);
    // A create or connect is being served on it (true) or was, and left it unbound (false).
    // False when the connection is no longer in the table (closed to make room).
    bool MarkBinding(const MessageConnection* connection, bool binding);
    // False when the connection is no longer in the table (closed to make room).
    bool MarkBound(const MessageConnection* connection);
    void Remove(const MessageConnection* connection);
    std::size_t Count() const;
    std::size_t UnboundCount(std::uint32_t peer) const;

private:
    enum class EStanding { kUnbound, kBinding, kBound };
    struct SEntry {
        std::uint32_t peer;
        const MessageConnection* key;
        std::weak_ptr<MessageConnection> connection;
        EStanding standing = EStanding::kUnbound;
    };
    struct SAddress {
        std::size_t unbound = 0;          // kUnbound and kBinding entries
        std::size_t connections = 0;
        double tokens = double(kUnboundOpenRate);
        std::int64_t refilledMs = 0;
    };
    using Entries = std::list<SEntry>;

    // Takes a token of the address's bucket; false when it had none (it opens too fast).
    static bool TakeToken(SAddress& address, std::int64_t nowMs);
    // The unbound places each address may hold, the newcomer counted among the holders.
    std::size_t ShareLocked(std::uint32_t newcomer) const;
    // The oldest unbound entry of `peer` that is not being bound, or end().
    Entries::iterator OldestEvictableLocked(std::uint32_t peer);
    // Of the address holding the most unbound entries that can give way.
    Entries::iterator HeaviestEvictableLocked();
    void EvictLocked(Entries::iterator it, std::vector<std::shared_ptr<MessageConnection>>& evicted);
    void EraseLocked(Entries::iterator it);
    void PruneAddressesLocked(std::int64_t nowMs);

    const std::size_t m_max;
    mutable std::mutex m_lock;
    Entries m_entries;   // oldest first
    std::map<std::uint32_t, SAddress> m_addresses;
};
