#pragma once
// The incoming message connections a listener serves, in the order they came, each with its
// peer's address and its standing with the host:
// - unbound: it has not sent a create or connect (it may be a peer that never means to);
// - speaking: a whole message of it has come, and the host has not yet served it: when it
//   is accepted (the listener looks without reading) or when its reader has it whole;
// - binding: a create or connect is being served on it (IConnectionPeer::MarkBinding);
// - bound: it completed one (IConnectionPeer::MarkBound).
// Only an unbound connection gives way to newer ones; a speaking, binding or bound one never
// does, so a client's connection is not closed between its request and its binding.
//
// The rule, for a new connection from address A, taken from the listen queue in a pass of
// the listener (BeginPass), where "silent" means unbound, come in an earlier pass and heard
// silent (its reader read the preamble, and no whole message waits):
// - A holds kMaxUnboundPerAddress connections not bound, or it holds its share of those
//   places (the connection limit divided among the addresses holding such connections, at
//   least kMinUnboundShare) and opens connections faster than kUnboundOpenRate a second (a
//   bucket of that many): the newcomer is refused unless it is speaking, so a flood costs no
//   thread and closes nothing; a speaking one gets in, in place of A's oldest silent one
//   when A has one;
// - at the connection limit: the oldest silent (or not yet heard) connection of the address
//   holding the most unbound connections is closed, so the address over its share loses its
//   own first and one holding few is the last to lose one; only when no connection can give
//   way is the newcomer refused.
// A client, on another address or on the flood's own, whose request comes with its
// connection (or soon after: the listener keeps a refused connection waiting a while, see
// listener.h) thus gets in, and its connection is not closed before it binds.
//
// Thread-safe; time comes from the caller (the listener's clock). The table holds its
// connections weakly: a connection's readers remove it when the last of them leaves.

#include <cstddef>
#include <cstdint>
#include <functional>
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

    // The listener takes a new batch of connections from its queue.
    void BeginPass();
    // What the listener sees on a connection's socket, without reading: a whole message, or
    // silence, or nothing yet since its reader has not read the preamble (not heard yet).
    enum class ELook { kSilent, kNotHeardYet, kSpeaking };
    using Look = std::function<ELook(const MessageConnection&)>;
    // Enters a connection from `peer` (IPv4, network order) opened at nowMs; `speaking` when
    // its first request has come whole. A connection about to give way is looked at once more
    // with `look` (may be empty: all silent): one that speaks now is kept and marked speaking,
    // and one not heard yet does not give way to its own address. The connections it
    // displaces are added to `evicted` (already out of the table; the caller closes them).
    // False when the newcomer is refused.
    bool Admit(std::uint32_t peer, const std::shared_ptr<MessageConnection>& connection, std::int64_t nowMs,
               bool speaking, std::vector<std::shared_ptr<MessageConnection>>& evicted, const Look& look = {});
    // Its reader has a whole message for the host. False when the connection is no longer in
    // the table (closed to make room).
    bool MarkSpeaking(const MessageConnection* connection);
    // A create or connect is being served on it (true) or was, and left it unbound (false).
    // False when the connection is no longer in the table (closed to make room).
    bool MarkBinding(const MessageConnection* connection, bool binding);
    // False when the connection is no longer in the table (closed to make room).
    bool MarkBound(const MessageConnection* connection);
    void Remove(const MessageConnection* connection);
    std::size_t Count() const;
    // Connections of the address that are not bound.
    std::size_t UnboundCount(std::uint32_t peer) const;

private:
    enum class EStanding { kUnbound, kSpeaking, kBinding, kBound };
    struct SEntry {
        std::uint32_t peer;
        const MessageConnection* key;
        std::weak_ptr<MessageConnection> connection;
        EStanding standing = EStanding::kUnbound;
        std::uint64_t pass = 0;
        // The last look at it, and in which pass: a connection is looked at once a pass.
        std::uint64_t lookedPass = 0;
        ELook looked = ELook::kSilent;
    };
    struct SAddress {
        std::size_t unbound = 0;          // entries not bound
        std::size_t connections = 0;
        double tokens = double(kUnboundOpenRate);
        std::int64_t refilledMs = 0;
    };
    using Entries = std::list<SEntry>;

    // Takes a token of the address's bucket; false when it had none (it opens too fast).
    static bool TakeToken(SAddress& address, std::int64_t nowMs);
    // The unbound places each address may hold, the newcomer counted among the holders.
    std::size_t ShareLocked(std::uint32_t newcomer) const;
    // The oldest unbound entry of `peer` from an earlier pass that is silent, or end().
    Entries::iterator OldestOwnLocked(std::uint32_t peer, const Look& look);
    // The oldest unbound entry of the address holding the most unbound entries (one that
    // speaks now is marked and passed over), or end().
    Entries::iterator HeaviestEvictableLocked(const Look& look);
    Entries::iterator HeaviestUnboundLocked();
    // The look at an entry (once a pass): kSpeaking marks it.
    ELook LookLocked(SEntry& entry, const Look& look);
    void EvictLocked(Entries::iterator it, std::vector<std::shared_ptr<MessageConnection>>& evicted);
    void EraseLocked(Entries::iterator it);
    void PruneAddressesLocked(std::int64_t nowMs);

    const std::size_t m_max;
    mutable std::mutex m_lock;
    Entries m_entries;   // oldest first
    std::map<std::uint32_t, SAddress> m_addresses;
    std::uint64_t m_pass = 0;
};
