#pragma once
// The incoming message connections a listener serves, in the order they came, each with its
// peer's address and whether the host marked it bound (IConnectionPeer::MarkBound: it
// completed a create or connect). A connection the host has not bound yet may be a peer
// that never means to bind, so it gives way to newer ones:
// - at kMaxUnboundPerAddress unbound connections of one address, a new connection from that
//   address closes the oldest of them;
// - at the connection limit, a new connection closes the oldest unbound one of any address;
//   only when every connection is bound is the new one refused.
// A peer that reopens what is closed thus churns its own connections and never keeps a
// binding client out. Bound connections are never closed here.
//
// Thread-safe. The table holds its connections weakly: a connection's readers remove it when
// the last of them leaves.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class MessageConnection;

inline constexpr std::size_t kMaxUnboundPerAddress = 32;

class IncomingTable {
public:
    explicit IncomingTable(std::size_t maxConnections) : m_max(maxConnections) {}

    // Enters a connection from `peer` (IPv4, network order). The connections it displaces are
    // added to `evicted` (already out of the table; the caller closes them). False when the
    // table holds only bound connections at the limit: the new one is refused.
    bool Admit(std::uint32_t peer, const std::shared_ptr<MessageConnection>& connection,
               std::vector<std::shared_ptr<MessageConnection>>& evicted);
    // False when the connection is no longer in the table (closed to make room).
    bool MarkBound(const MessageConnection* connection);
    void Remove(const MessageConnection* connection);
    std::size_t Count() const;
    std::size_t UnboundCount(std::uint32_t peer) const;

private:
    struct SEntry {
        std::uint32_t peer;
        const MessageConnection* key;
        std::weak_ptr<MessageConnection> connection;
        bool bound = false;
    };
    void EvictLocked(std::list<SEntry>::iterator it, std::vector<std::shared_ptr<MessageConnection>>& evicted);

    const std::size_t m_max;
    mutable std::mutex m_lock;
    std::list<SEntry> m_entries;   // oldest first
};
