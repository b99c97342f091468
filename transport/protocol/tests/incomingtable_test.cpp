// The listener's rule for making room, on the incoming table alone with times given: floods
// of connections from one, two and sixteen addresses at several rates, a client on another
// address and one on the flood's own, and generated runs that check the rule's promises
// after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "transport/protocol/incomingtable.h"
#include "transport/protocol/messageconnection.h"

namespace {

std::shared_ptr<ProtocolShared> Shared(std::size_t max)
{
    ProtocolSettings settings;
    settings.maxConnections = std::uint32_t(max);
    return std::make_shared<ProtocolShared>(settings);
}

constexpr std::uint32_t Address(int last)
{
    return std::uint32_t(127) | std::uint32_t(last) << 24;   // 127.0.0.<last>, network order
}

// The table and the connections it was given, with what happened to each.
class Door {
public:
    explicit Door(std::size_t max) : m_shared(Shared(max)), m_table(max) {}

    // A new connection from `peer` at nowMs; its index, or -1 when refused.
    int Open(std::uint32_t peer, std::int64_t nowMs)
    {
        auto c = std::make_shared<MessageConnection>(UniqueSocket(), m_shared, true);
        std::vector<std::shared_ptr<MessageConnection>> evicted;
        const bool admitted = m_table.Admit(peer, c, nowMs, evicted);
        for (const auto& e : evicted) {
            const int i = IndexOf(e.get());
            EXPECT_GE(i, 0);
            if (i >= 0) {
                EXPECT_EQ(m_all[std::size_t(i)].standing, kUnbound) << "a binding or bound connection gave way";
                m_all[std::size_t(i)].standing = kClosed;
                ++m_evictedFrom[m_all[std::size_t(i)].peer];
            }
        }
        if (!admitted)
            return -1;
        m_all.push_back({c, peer, kUnbound});
        m_index[c.get()] = int(m_all.size() - 1);
        return int(m_all.size() - 1);
    }
    void Binding(int i, bool binding)
    {
        EXPECT_TRUE(m_table.MarkBinding(m_all[std::size_t(i)].connection.get(), binding));
        m_all[std::size_t(i)].standing = binding ? kBinding : kUnbound;
    }
    void Bound(int i)
    {
        EXPECT_TRUE(m_table.MarkBound(m_all[std::size_t(i)].connection.get()));
        m_all[std::size_t(i)].standing = kBound;
    }
    void Close(int i)
    {
        m_table.Remove(m_all[std::size_t(i)].connection.get());
        m_all[std::size_t(i)].standing = kClosed;
    }
    bool Closed(int i) const { return m_all[std::size_t(i)].standing == kClosed; }
    int EvictedFrom(std::uint32_t peer) const
    {
        const auto it = m_evictedFrom.find(peer);
        return it == m_evictedFrom.end() ? 0 : it->second;
    }
    std::size_t InTable() const { return m_table.Count(); }
    std::size_t Evictable(std::uint32_t peer) const
    {
        return std::size_t(std::count_if(m_all.begin(), m_all.end(),
                                         [&](const auto& c) { return c.peer == peer && c.standing == kUnbound; }));
    }
    std::size_t EvictableAnywhere() const
    {
        return std::size_t(std::count_if(m_all.begin(), m_all.end(), [](const auto& c) { return c.standing == kUnbound; }));
    }
    std::vector<std::uint32_t> Peers() const
    {
        std::vector<std::uint32_t> peers;
        for (const auto& c : m_all)
            if (c.standing != kClosed && std::find(peers.begin(), peers.end(), c.peer) == peers.end())
                peers.push_back(c.peer);
        return peers;
    }
    std::size_t Count() const { return m_all.size(); }
    int StandingOf(int i) const { return m_all[std::size_t(i)].standing; }

    enum { kUnbound, kBinding, kBound, kClosed };

private:
    struct SConnection {
        std::shared_ptr<MessageConnection> connection;
        std::uint32_t peer;
        int standing;
    };
    int IndexOf(const MessageConnection* c) const
    {
        const auto it = m_index.find(c);
        return it == m_index.end() ? -1 : it->second;
    }

    std::shared_ptr<ProtocolShared> m_shared;
    IncomingTable m_table;
    std::vector<SConnection> m_all;
    std::unordered_map<const MessageConnection*, int> m_index;
    std::map<std::uint32_t, int> m_evictedFrom;
};

// A flood from 1, 2 and 16 addresses, each connection held and never bound, at a rate far
// above kUnboundOpenRate; meanwhile a client on another address opens a connection, which
// stays unbound for the time `window` flood connections take, then binds. Whatever the
// flood, the client's connection is never closed, and neither is a bound one.
TEST(IncomingTableRule, AFloodFromAnyNumberOfAddressesNeverClosesAnotherAddresssClient)
{
    for (const int addresses : {1, 2, 16}) {
        for (const int window : {1, 50, 600}) {
            Door door(256);
            std::int64_t now = 1000;
            int flood = 0;
            const auto floodOne = [&] {
                now += 1;   // a thousand a second
                const int i = door.Open(Address(10 + flood % addresses), now);
                ++flood;
                return i;
            };
            for (int k = 0; k < 2000; ++k)
                floodOne();
            std::vector<int> bound;
            for (int round = 0; round < 20; ++round) {
                const int client = door.Open(Address(2), now);
                ASSERT_GE(client, 0) << addresses << "/" << window;
                for (int k = 0; k < window; ++k)
                    floodOne();
                ASSERT_FALSE(door.Closed(client)) << addresses << " addresses, window " << window << ", round " << round;
                door.Binding(client, true);
                floodOne();
                door.Bound(client);
                bound.push_back(client);
            }
            for (int i : bound)
                EXPECT_FALSE(door.Closed(i));
            EXPECT_EQ(door.EvictedFrom(Address(2)), 0);
            EXPECT_LE(door.InTable(), 256u);
        }
    }
}

// A client on the flood's own address: its connection gives way only when the address's
// newer connections pass its bound before the client's request comes, and then the next
// try finds room. At a thousand flood connections a second a request that comes within a
// dozen of them (twelve milliseconds) always keeps its connection.
TEST(IncomingTableRule, AClientOnTheFloodsOwnAddressKeepsAConnectionWhoseRequestComesSoon)
{
    for (const std::size_t share : {std::size_t(1), std::size_t(16)}) {
        Door door(256);
        std::int64_t now = 1000;
        int flood = 0;
        const auto floodOne = [&] {
            now += 1;
            (void)door.Open(Address(10 + flood % int(share)), now);
            ++flood;
        };
        for (int k = 0; k < 2000; ++k)
            floodOne();
        for (int round = 0; round < 100; ++round) {
            const int client = door.Open(Address(10), now);
            ASSERT_GE(client, 0);
            for (int k = 0; k < 12; ++k)
                floodOne();
            ASSERT_FALSE(door.Closed(client)) << share << " round " << round;
            door.Binding(client, true);
            door.Bound(client);
        }
    }
}

// An address over its share that opens slowly is not made to close its own connections
// while the table has room; one that opens fast is, keeping it near its share.
TEST(IncomingTableRule, OnlyAFastAddressOverItsShareClosesItsOwn)
{
    const struct {
        std::int64_t stepMs;   // between two of the address's connections
        bool churns;
    } cases[] = {{1000, false}, {200, false}, {10, true}, {1, true}};
    for (const auto& c : cases) {
        Door door(256);
        std::int64_t now = 1000;
        // Sixteen other addresses hold a few unbound connections each: the share is 15.
        for (int a = 0; a < 16; ++a)
            for (int k = 0; k < 3; ++k)
                door.Open(Address(40 + a), now);
        std::vector<int> own;
        for (int k = 0; k < 30; ++k) {
            now += c.stepMs;
            own.push_back(door.Open(Address(3), now));
        }
        EXPECT_EQ(door.Evictable(Address(3)) < 30, c.churns) << c.stepMs;
        EXPECT_EQ(door.EvictedFrom(Address(3)) > 0, c.churns) << c.stepMs;
        if (c.churns)
            EXPECT_LE(door.Evictable(Address(3)), 256u / 17 + 1) << c.stepMs;
        for (int a = 0; a < 16; ++a)
            EXPECT_EQ(door.EvictedFrom(Address(40 + a)), 0) << c.stepMs;
    }
}

// Generated runs of opens, bindings, binds and closes from a few addresses at random times:
// after every step the table holds at most its limit; no binding or bound connection ever
// gave way (checked as each is closed); a new one was refused only when none could give way;
// and at the limit the one that gave way came from an address holding the most.
TEST(IncomingTableRule, GeneratedRunsKeepEveryPromise)
{
    std::mt19937 random(103);
    for (int run = 0; run < 200; ++run) {
        const std::size_t max = 4 + random() % 12;
        Door door(max);
        std::int64_t now = 1000;
        for (int step = 0; step < 300; ++step) {
            now += std::int64_t(random() % 300);
            const int what = int(random() % 10);
            if (what < 6 || door.Count() == 0) {
                const std::uint32_t peer = Address(2 + int(random() % 4));
                const bool full = door.InTable() >= max;
                const std::size_t evictableBefore = door.EvictableAnywhere();
                std::map<std::uint32_t, std::size_t> heldBefore;
                for (std::uint32_t p : door.Peers())
                    heldBefore[p] = door.Evictable(p);
                std::map<std::uint32_t, int> evictedBefore;
                for (const auto& [p, n] : heldBefore)
                    evictedBefore[p] = door.EvictedFrom(p);
                const int i = door.Open(peer, now);
                if (i < 0) {
                    EXPECT_TRUE(full) << run << "/" << step;
                    EXPECT_EQ(evictableBefore, 0u) << run << "/" << step;
                } else if (full) {
                    std::size_t most = 0;
                    for (const auto& [p, n] : heldBefore)
                        most = std::max(most, n);
                    bool fromAHeaviest = false;
                    for (const auto& [p, n] : heldBefore)
                        fromAHeaviest = fromAHeaviest || (door.EvictedFrom(p) > evictedBefore[p] &&
                                                          (n == most || p == peer));
                    EXPECT_TRUE(fromAHeaviest) << run << "/" << step;
                }
            } else {
                const int i = int(random() % door.Count());
                const int standing = door.StandingOf(i);
                if (standing == Door::kClosed)
                    continue;
                if (what == 6 && standing == Door::kUnbound)
                    door.Binding(i, true);
                else if (what == 7 && standing == Door::kBinding)
                    door.Binding(i, false);
                else if (what == 8 && standing != Door::kBound)
                    door.Bound(i);
                else if (what == 9)
                    door.Close(i);
            }
            ASSERT_LE(door.InTable(), max) << run << "/" << step;
        }
    }
}

}   // namespace
