// The rules of a target's queue, checked on workers that are not started, so the queue
// stays as the drivers left it (listed in the order it was queued).
#include <gtest/gtest.h>

#include "server/connections/adapterconnections.h"
#include "server/connections/commconnections.h"
#include "server/connections/httpconnection.h"
#include "server/connections/targetqueue.h"

namespace {

struct Queued {
    int mask;
    int address;
    BYTE tag;
};

// Queues each entry as one raw byte `tag` and returns what stays, as (mask, address, tag).
std::vector<Queued> AfterQueueing(const std::vector<Queued>& entries)
{
    CRS485CommConnection conn(3, 9600);
    for (const auto& e : entries)
        conn.Send(&e.tag, 1, e.mask, e.address, 0, 0, {});
    std::vector<Queued> left;
    for (const auto& r : conn.PeekQueue())
        left.push_back({r.kindMask, r.address, r.bytes.at(0)});
    return left;
}

std::string Describe(const std::vector<Queued>& q)
{
    std::string s;
    for (const auto& e : q)
        s += "(" + std::to_string(e.mask) + "," + std::to_string(e.address) + "," + std::to_string(e.tag) + ")";
    return s;
}

}   // namespace

TEST(QueueReplacement, NewerRequestReplacesWaitingOnesOfItsKindAndAddress)
{
    const struct {
        const char* what;
        std::vector<Queued> queued;
        std::string left;
    } cases[] = {
        {"pan replaces a waiting pan of the same camera",
         {{1, 5, 1}, {1, 6, 2}, {1, 5, 3}}, "(1,6,2)(1,5,3)"},
        {"a both-axes request is replaced by a pan (it holds the pan bit)",
         {{3, 1, 1}, {1, 2, 2}, {1, 1, 3}}, "(1,2,2)(1,1,3)"},
        {"a pan does not replace a zoom",
         {{4, 1, 1}, {1, 1, 2}}, "(4,1,1)(1,1,2)"},
        {"a both-axes request does not replace a pan alone",
         {{1, 1, 1}, {3, 1, 2}}, "(1,1,1)(3,1,2)"},
        {"mask 0 is never replaced",
         {{0, 1, 1}, {1, 1, 2}, {1, 1, 3}, {0, 1, 4}}, "(0,1,1)(1,1,3)(0,1,4)"},
        {"mask 0 replaces nothing",
         {{1, 1, 1}, {0, 1, 2}}, "(1,1,1)(0,1,2)"},
        {"every waiting copy goes, not only the newest",
         {{8, 2, 1}, {8, 2, 2}, {0, 2, 3}, {8, 2, 4}}, "(0,2,3)(8,2,4)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(AfterQueueing(c.queued)), c.left) << c.what;
}

TEST(QueueReplacement, HubConnectionComparesAddressToo)
{
    CQV485CommConnection conn(3);
    const BYTE cmd[] = {0x10, 0x20, 0x30};
    conn.SendHubCommand(1, 4, cmd, 3, kKindPan, 0, 0, {});
    conn.SendHubCommand(2, 4, cmd, 3, kKindPan, 0, 0, {});
    conn.SendHubCommand(1, 4, cmd, 3, kKindPan, 0, 0, {});
    const auto q = conn.PeekQueue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].address, 2);
    EXPECT_EQ(q[1].address, 1);
    EXPECT_EQ(q[1].kind, kCommHubPacket);
    EXPECT_EQ(q[1].bytes, (std::vector<BYTE>{0x01, 0x10, 0x20, 0x30, 0x05}));
}

TEST(QueueReplacement, HttpAndTcpWorkersCompareTheMaskAlone)
{
    CHTTPConnection http("cam", "", "");
    http.Get("http://cam/a", kKindZoom, 0, 0, "A");
    http.Get("http://cam/b", kKindPan, 0, 0, "B");
    http.Get("http://cam/c", kKindZoom, 0, 0, "C");
    const auto h = http.PeekQueue();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].url, "http://cam/b");
    EXPECT_EQ(h[1].url, "http://cam/c");

    CCamConfig rec;
    CDallmeierConnection tcp(rec);
    const BYTE frame[] = {1, 2};
    tcp.Send(frame, 2, kKindTilt, 1, 0, 0, {});
    tcp.Send(frame, 2, kKindTilt, 99, 0, 0, {});   // another address still replaces
    EXPECT_EQ(tcp.PeekQueue().size(), 1u);

    CQV485QVDAConnection qvda(2, 7);
    qvda.Send(frame, 2, kKindTilt, 1, 0, 0, {});
    qvda.Send(frame, 2, kKindTilt, 2, 0, 0, {});    // the adapter compares the address
    EXPECT_EQ(qvda.PeekQueue().size(), 2u);
}

TEST(QueueLimits, RequestsTheLineCannotCarryAreNotQueued)
{
    CQV485CommConnection hub(3);
    std::vector<BYTE> big(256, 0x01);
    hub.Send(big.data(), 256, 0, 1, 0, 0, {});   // the wrapped header counts in one byte
    hub.Send(big.data(), 4, 0, 1, 1, 256, {});
    hub.Send(nullptr, 4, 0, 1, 0, 0, {});
    hub.Send(big.data(), 0, 0, 1, 0, 0, {});
    hub.SendHubCommand(1, 0, big.data(), 15, 0, 0, 0, {});   // 17-byte hub packet
    EXPECT_TRUE(hub.PeekQueue().empty());
    hub.Send(big.data(), 255, 0, 1, 0, 0, {});
    EXPECT_EQ(hub.PeekQueue().size(), 1u);

    CRS485CommConnection raw(3, 9600);
    raw.Send(big.data(), 256, 0, 1, 0, 0, {});   // raw bytes have no such header
    EXPECT_EQ(raw.PeekQueue().size(), 1u);
}

TEST(QueueReplacement, TheStopFlagTakesNoPartInReplacement)
{
    const int pan = kKindPan;
    const int panStop = kKindPan | kKindStop;
    const int copy = KindPrivate(0) | kKindStop;
    const struct {
        const char* what;
        std::vector<Queued> queued;
        std::string left;
    } cases[] = {
        {"a pan stop replaces a waiting pan move", {{pan, 1, 1}, {panStop, 1, 2}},
         "(" + std::to_string(panStop) + ",1,2)"},
        {"a pan move replaces a waiting pan stop", {{panStop, 1, 1}, {pan, 1, 2}}, "(1,1,2)"},
        {"no move replaces a stop's private copy", {{copy, 1, 1}, {pan, 1, 2}, {kKindPanTilt, 1, 3}},
         "(" + std::to_string(copy) + ",1,1)(1,1,2)(3,1,3)"},
        {"a newer copy replaces the waiting one", {{copy, 1, 1}, {copy, 1, 2}},
         "(" + std::to_string(copy) + ",1,2)"},
        {"the flag alone replaces nothing", {{0, 1, 1}, {kKindStop, 1, 2}, {kKindStop, 1, 3}},
         "(0,1,1)(" + std::to_string(kKindStop) + ",1,2)(" + std::to_string(kKindStop) + ",1,3)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(AfterQueueing(c.queued)), c.left) << c.what;
}

// A store replaces nothing, is never replaced, and no later request replaces what waits
// before it (for the same address); what waits after it follows the rule as before.
TEST(QueueReplacement, AStoreIsNeverReplacedNorOvertaken)
{
    const int store = kKindStore;
    const std::string s = std::to_string(store);
    const struct {
        const char* what;
        std::vector<Queued> queued;
        std::string left;
    } cases[] = {
        {"go to 4, store 5, go to 6: all three stay, in order",
         {{8, 1, 4}, {store, 1, 5}, {8, 1, 6}}, "(8,1,4)(" + s + ",1,5)(8,1,6)"},
        {"a go-to after the store still replaces the go-to after it",
         {{8, 1, 4}, {store, 1, 5}, {8, 1, 6}, {8, 1, 7}}, "(8,1,4)(" + s + ",1,5)(8,1,7)"},
        {"a go-to replaces a waiting go-to when no store stands between them",
         {{8, 1, 4}, {8, 1, 6}, {store, 1, 5}}, "(8,1,6)(" + s + ",1,5)"},
        {"a pan move before a store is kept; after it, replaced",
         {{1, 1, 1}, {store, 1, 2}, {1, 1, 3}, {1, 1, 4}}, "(1,1,1)(" + s + ",1,2)(1,1,4)"},
        {"a later store replaces no store",
         {{store, 1, 1}, {store, 1, 2}}, "(" + s + ",1,1)(" + s + ",1,2)"},
        {"a store with a shared mask's bits still replaces nothing",
         {{8, 1, 4}, {store | 8, 1, 5}}, "(8,1,4)(" + std::to_string(store | 8) + ",1,5)"},
        {"a store for another address does not shield this one's go-to",
         {{8, 1, 4}, {store, 2, 5}, {8, 1, 6}}, "(" + s + ",2,5)(8,1,6)"},
        {"nor does a store for this address shield another's",
         {{8, 2, 4}, {store, 1, 5}, {8, 2, 6}}, "(" + s + ",1,5)(8,2,6)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(AfterQueueing(c.queued)), c.left) << c.what;
}

// The HTTP, TCP and SDK queues compare the mask alone: any store shields what waits before
// it.
TEST(QueueReplacement, HttpAndTcpWorkersKeepAStoreAndWhatWaitsBeforeIt)
{
    CHTTPConnection http("cam", "", "");
    http.Get("http://cam/goto4", kKindPreset, 0, 0, "A");
    http.Get("http://cam/store5", kKindStore, 0, 0, "A");
    http.Get("http://cam/goto6", kKindPreset, 0, 0, "A");
    std::vector<std::string> urls;
    for (const auto& r : http.PeekQueue())
        urls.push_back(r.url);
    EXPECT_EQ(urls, (std::vector<std::string>{"http://cam/goto4", "http://cam/store5", "http://cam/goto6"}));

    CCamConfig rec;
    CDallmeierConnection tcp(rec);
    const BYTE go4[] = {4}, store5[] = {5}, go6[] = {6};
    tcp.Send(go4, 1, kKindPreset, 1, 0, 0, {});
    tcp.Send(store5, 1, kKindStore, 1, 0, 0, {});
    tcp.Send(go6, 1, kKindPreset, 1, 0, 0, {});
    std::vector<int> tags;
    for (const auto& r : tcp.PeekQueue())
        tags.push_back(r.bytes.at(0));
    EXPECT_EQ(tags, (std::vector<int>{4, 5, 6}));
}

// Beyond the count bound the oldest droppable request goes, any but a preset store first;
// stops and recordings (mask 0, recorded positions) stay whatever their number.
TEST(TargetQueueBound, TheOldestDroppableGoesAndStopsAndRecordingsStay)
{
    struct Item {
        int kindMask;
        int tag;
        int replyKind = 0;
    };
    const auto tags = [](const TargetQueue<Item>& q) {
        std::string out;
        for (const auto& u : q.Units())
            out += std::to_string(u.parts.front().tag) + " ";
        return out;
    };
    const struct {
        const char* what;
        std::vector<Item> pushed;
        std::size_t cap;
        std::string left;
        std::size_t overflow, storesDropped;
    } cases[] = {
        {"stops and recordings do not count; the oldest move goes",
         {{kKindStop, 1}, {KindPrivate(0), 2}, {0, 3}, {KindPrivate(1), 4}, {KindPrivate(2), 5},
          {KindPrivate(3), 6}},
         2, "1 3 5 6 ", 2, 0},
        {"a preset store goes only when nothing else is left",
         {{kKindStore, 1}, {KindPrivate(0), 2}, {kKindStore, 3}, {kKindStop, 4}, {kKindStore, 5}, {kKindStore, 6}},
         3, "3 4 5 6 ", 1, 1},
        {"recorded positions are never dropped",
         {{kKindRecordedStore, 1}, {kKindRecordedStore, 2}, {kKindRecording, 3}, {kKindStore, 4}, {kKindStore, 5}},
         1, "1 2 3 5 ", 0, 1},
        {"a query of mask 0 is no recording: it may go", {{0, 1, 5}, {0, 2, 5}, {0, 3, 5}}, 2, "2 3 ", 1, 0},
    };
    for (const auto& c : cases) {
        TargetQueue<Item> q;
        PushCounts total;
        std::uint64_t seq = 0;
        for (const Item& i : c.pushed) {
            const PushCounts n = q.Push(QueueUnit<Item>{{i}, ++seq}, c.cap);
            total.overflow += n.overflow;
            total.storesDropped += n.storesDropped;
        }
        EXPECT_EQ(tags(q), c.left) << c.what;
        EXPECT_EQ(total.overflow, c.overflow) << c.what;
        EXPECT_EQ(total.storesDropped, c.storesDropped) << c.what;
    }
}

// Every worker bounds each camera's queue by kTargetQueueCap, counts what it dropped and
// keeps the stop queued last; a flood of one camera leaves another camera's requests be.
TEST(TargetQueueBound, EveryWorkerBoundsItsCamerasQueueAndCountsTheDrops)
{
    constexpr int kFlood = 1000;
    const BYTE frame[] = {1, 2, 3};
    const int stop = kKindPan | kKindStop;
    constexpr std::size_t kCap = kTargetQueueCap;

    // Queries of mask 0 replace nothing and are no recording: the bound is what holds them.
    CRS485CommConnection serial(3, 9600);
    serial.Send(frame, 3, KindPrivate(4), 2, 0, 0, {});   // another camera's request
    for (int i = 0; i < kFlood; ++i)
        serial.Send(frame, 3, 0, 1, 1, 1, {});
    serial.Send(frame, 3, stop, 1, 0, 0, {});
    const auto lineQueue = serial.PeekQueue();
    ASSERT_EQ(lineQueue.size(), kCap + 2);
    EXPECT_EQ(lineQueue.front().address, 2);
    EXPECT_EQ(lineQueue.back().kindMask, stop);
    EXPECT_EQ(serial.GetStats().overflowDropped, kFlood - static_cast<int>(kCap));

    CHTTPConnection http("cam", "", "");
    for (int i = 0; i < kFlood; ++i)
        http.Get("http://cam/" + std::to_string(i), 0, 1, kHttpTextReply, "A");
    http.Get("http://cam/stop", stop, 0, 0, {});
    const auto waiting = http.PeekQueue();
    ASSERT_EQ(waiting.size(), kCap + 1);
    EXPECT_EQ(waiting.front().url, "http://cam/" + std::to_string(kFlood - kCap));
    EXPECT_EQ(waiting.back().url, "http://cam/stop");
    EXPECT_EQ(http.GetOverflowDropped(), kFlood - kCap);

    CCamConfig rec;
    CDallmeierConnection tcp(rec);
    CQV485QVDAConnection qvda(2, 7);
    for (int i = 0; i < kFlood; ++i) {
        tcp.Send(frame, 3, 0, 1, 1, 1, "A");
        qvda.Send(frame, 3, 0, 7, 1, 1, "A");
    }
    EXPECT_EQ(tcp.PeekQueue().size(), kCap);
    EXPECT_EQ(qvda.PeekQueue().size(), kCap);
    EXPECT_EQ(tcp.GetOverflowDropped(), kFlood - kCap);
    EXPECT_EQ(qvda.GetOverflowDropped(), kFlood - kCap);
}

// A preset store identical to a waiting one of the same camera deletes it and goes to the
// end; a store of other bytes, of another address, or of a recorded position stays.
TEST(QueueStores, AnIdenticalStoreReplacesTheWaitingOne)
{
    const int store = kKindStore;
    const int step = kKindRecordedStore;
    const std::string s = std::to_string(store);
    const std::string r = std::to_string(step);
    const struct {
        const char* what;
        std::vector<Queued> queued;
        std::string left;
    } cases[] = {
        {"store 5, go to 6, store 5: the first store goes", {{store, 1, 5}, {8, 1, 6}, {store, 1, 5}},
         "(8,1,6)(" + s + ",1,5)"},
        {"a store of other bytes stays", {{store, 1, 5}, {store, 1, 7}}, "(" + s + ",1,5)(" + s + ",1,7)"},
        {"the same bytes for another address stay", {{store, 2, 5}, {store, 1, 5}},
         "(" + s + ",2,5)(" + s + ",1,5)"},
        {"recorded positions are never replaced", {{step, 1, 5}, {step, 1, 5}}, "(" + r + ",1,5)(" + r + ",1,5)"},
        {"go to 4, store 5, go to 6, store 5: nothing before the new store is reordered",
         {{8, 1, 4}, {store, 1, 5}, {8, 1, 6}, {store, 1, 5}}, "(8,1,4)(8,1,6)(" + s + ",1,5)"},
        {"a recording's go-to is never replaced by a later go-to", {{kKindRecording, 1, 4}, {8, 1, 6}},
         "(" + std::to_string(kKindRecording) + ",1,4)(8,1,6)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(AfterQueueing(c.queued)), c.left) << c.what;
}

// One camera's distinct stores beyond the bound: its own oldest go, counted; another
// camera's requests and its own recorded positions stay.
TEST(QueueStores, OneCamerasStoresAreBoundedByTheirOwnOldest)
{
    CRS485CommConnection serial(3, 9600);
    const BYTE other[] = {0xEE};
    serial.Send(other, 1, kKindPreset, 2, 0, 0, {});
    serial.Send(other, 1, kKindRecordedStore, 1, 0, 0, {});
    constexpr int kStores = static_cast<int>(kTargetQueueCap) + 8;
    for (int i = 0; i < kStores; ++i) {
        const BYTE frame[] = {static_cast<BYTE>(i)};
        serial.Send(frame, 1, kKindStore, 1, 0, 0, {});
    }
    const auto q = serial.PeekQueue();
    ASSERT_EQ(q.size(), kTargetQueueCap + 2);
    EXPECT_EQ(q[0].address, 2);
    EXPECT_EQ(q[1].kindMask, kKindRecordedStore);
    EXPECT_EQ(q[2].bytes.at(0), 8);                  // the eight oldest stores went
    EXPECT_EQ(q.back().bytes.at(0), kStores - 1);
    EXPECT_EQ(serial.GetStats().storesDropped, 8);
    EXPECT_EQ(serial.GetStats().overflowDropped, 0);

    // A flood of one identical store leaves one waiting.
    CHTTPConnection http("cam", "", "");
    for (int i = 0; i < 200; ++i)
        http.Get("http://cam/store5", kKindStore, 0, 0, "A");
    EXPECT_EQ(http.PeekQueue().size(), 1u);
    EXPECT_EQ(http.GetStoresDropped(), 0u);
}

// A store of two requests is one unit: an identical one replaces both, the bound counts
// and drops both, and nothing else is ever put between them.
TEST(QueueStores, AStoreOfTwoRequestsIsOneUnit)
{
    CHTTPConnection http("cam", "", "");
    const auto store = [&](int n) {
        const std::string p = std::to_string(n);
        http.RequestUnit({{"http://cam/del" + p, "", ""}, {"http://cam/add" + p, "", ""}}, kKindStore, {});
    };
    store(1);
    http.Get("http://cam/goto", kKindPreset, 0, 0, {});
    store(1);
    std::vector<std::string> urls;
    for (const auto& r : http.PeekQueue())
        urls.push_back(r.url);
    EXPECT_EQ(urls, (std::vector<std::string>{"http://cam/goto", "http://cam/del1", "http://cam/add1"}));

    for (int i = 2; i < 2 + static_cast<int>(kTargetQueueCap) + 2; ++i)
        store(i);
    const auto q = http.PeekQueue();
    ASSERT_EQ(q.size(), 2 * kTargetQueueCap);
    EXPECT_EQ(http.GetOverflowDropped(), 1u);   // the go-to went first, then whole stores
    EXPECT_EQ(http.GetStoresDropped(), 3u);
    for (std::size_t i = 0; i < q.size(); i += 2) {
        EXPECT_EQ(q[i].url.substr(0, 14), "http://cam/del");
        EXPECT_EQ(q[i + 1].url, "http://cam/add" + q[i].url.substr(14));
    }
}
