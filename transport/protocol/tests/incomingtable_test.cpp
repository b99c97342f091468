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

    // The listener's next pass over its queue.
    void Pass() { m_table.BeginPass(); }
    // A new connection from `peer` at nowMs, in a pass of its own unless `samePass`; its
    // index, or -1 when refused.
    int Open(std::uint32_t peer, std::int64_t nowMs, bool speaking = false, bool samePass = false)
    {
        if (!samePass)
            Pass();
        auto c = std::make_shared<MessageConnection>(UniqueSocket(), m_shared, true);
        std::vector<std::shared_ptr<MessageConnection>> evicted;
        const bool admitted = m_table.Admit(peer, c, nowMs, speaking, evicted);
        for (const auto& e : evicted) {
            const int i = IndexOf(e.get());
            EXPECT_GE(i, 0);
            if (i >= 0) {
                EXPECT_EQ(m_all[std::size_t(i)].standing, kUnbound) << "a speaking, binding or bound connection gave way";
                ++m_evictedFrom[m_all[std::size_t(i)].peer];
                Forget(i);
            }
        }
        if (!admitted)
            return -1;
        m_all.push_back({c, peer, speaking ? kSpeaking : kUnbound});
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
        Forget(i);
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
    std::size_t NotBound(std::uint32_t peer) const
    {
        return std::size_t(std::count_if(m_all.begin(), m_all.end(), [&](const auto& c) {
            return c.peer == peer && c.standing != kBound && c.standing != kClosed;
        }));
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

    enum { kUnbound, kSpeaking, kBinding, kBound, kClosed };

private:
    struct SConnection {
        std::shared_ptr<MessageConnection> connection;
        std::uint32_t peer;
        int standing;
    };
    // Each connection holds descriptors: a closed one goes at once.
    void Forget(int i)
    {
        SConnection& c = m_all[std::size_t(i)];
        c.standing = kClosed;
        m_index.erase(c.connection.get());
        c.connection.reset();
    }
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

// A client on the flood's own address. One that sends its request with its preamble, so it
// has come by the time the connection is taken, gets in and keeps its connection wherever it
// falls in a pass of the flood; one whose request comes later is taken once it has come, or
// at once, and keeps its connection while the flood goes on.
TEST(IncomingTableRule, AClientOnTheFloodsOwnAddressKeepsAConnectionWhoseRequestComesSoon)
{
    for (const int addresses : {1, 16}) {
        for (const bool speaking : {true, false}) {
            const std::string label = std::to_string(addresses) + (speaking ? " speaking" : " later");
            Door door(256);
            std::int64_t now = 1000;
            int flood = 0;
            const auto floodOne = [&](bool samePass) {
                now += 1;
                (void)door.Open(Address(10 + flood % addresses), now, false, samePass);
                ++flood;
            };
            for (int k = 0; k < 2000; ++k)
                floodOne(k % 300 != 0);
            for (int round = 0; round < 40; ++round) {
                int client = -1;
                if (speaking) {
                    // Anywhere in a pass of two hundred.
                    door.Pass();
                    for (int k = 0; k < 200; ++k) {
                        if (k == (round * 37) % 200)
                            client = door.Open(Address(10), now, true, true);
                        floodOne(true);
                    }
                } else {
                    // Refused while silent (the listener keeps it waiting), taken once its
                    // request has come.
                    client = door.Open(Address(10), now);
                    floodOne(false);
                    if (client < 0)
                        client = door.Open(Address(10), now, true);
                    for (int k = 0; k < 12; ++k)
                        floodOne(false);
                }
                ASSERT_GE(client, 0) << label << " round " << round;
                ASSERT_FALSE(door.Closed(client)) << label << " round " << round;
                door.Binding(client, true);
                door.Bound(client);
            }
        }
    }
}

// An address over its share that opens slowly keeps every place up to its bound; one that
// opens fast is refused past its share and closes nothing of its own or of others', until it
// speaks.
TEST(IncomingTableRule, AFastAddressOverItsShareIsRefusedAndASlowOneIsNot)
{
    const struct {
        std::int64_t stepMs;   // between two of the address's connections
        bool refused;
    } cases[] = {{1000, false}, {200, false}, {10, true}, {1, true}};
    for (const auto& c : cases) {
        Door door(256);
        std::int64_t now = 1000;
        // Sixteen other addresses hold a few unbound connections each: the share is 15.
        for (int a = 0; a < 16; ++a)
            for (int k = 0; k < 3; ++k)
                door.Open(Address(40 + a), now);
        int refused = 0;
        for (int k = 0; k < 30; ++k) {
            now += c.stepMs;
            refused += door.Open(Address(3), now) < 0 ? 1 : 0;
        }
        EXPECT_EQ(refused > 0, c.refused) << c.stepMs;
        EXPECT_EQ(door.EvictedFrom(Address(3)), 0) << c.stepMs;
        if (c.refused) {
            EXPECT_LE(door.Evictable(Address(3)), 256u / 17 + 1) << c.stepMs;
            EXPECT_GE(door.Open(Address(3), now, true), 0) << c.stepMs;   // a speaking one gets in
        }
        for (int a = 0; a < 16; ++a)
            EXPECT_EQ(door.EvictedFrom(Address(40 + a)), 0) << c.stepMs;
    }
}

// Generated runs of opens (speaking or not, alone or in passes), bindings, binds and closes
// from a few addresses at random times: after every step the table holds at most its limit;
// no speaking, binding or bound connection ever gave way (checked as each is closed); a new
// one was refused only as the rule says; and at the limit the one that gave way came from an
// address holding the most.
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
                const bool speaking = random() % 4 == 0;
                const bool samePass = random() % 3 != 0;
                const bool full = door.InTable() >= max;
                const std::size_t ownBefore = door.NotBound(peer);
                const std::size_t evictableBefore = door.EvictableAnywhere();
                std::map<std::uint32_t, std::size_t> heldBefore;
                for (std::uint32_t p : door.Peers())
                    heldBefore[p] = door.Evictable(p);
                std::map<std::uint32_t, int> evictedBefore;
                for (const auto& [p, n] : heldBefore)
                    evictedBefore[p] = door.EvictedFrom(p);
                const int i = door.Open(peer, now, speaking, samePass);
                if (i < 0) {
                    // Refused: nothing could give way at the limit, or a silent newcomer of an
                    // address at its bound whose other connections came in this pass.
                    EXPECT_TRUE((full && evictableBefore == 0) || (!speaking && ownBefore >= kMinUnboundShare))
                        << run << "/" << step;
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
                if (what == 6 && (standing == Door::kUnbound || standing == Door::kSpeaking))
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
