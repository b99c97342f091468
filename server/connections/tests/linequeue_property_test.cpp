// The line's queue against a simulated line on a simulated clock: random mixes of moves,
// stops, go-tos, stores (identical and different), two-request stores, recordings and
// queries for 2 to 8 cameras, some silent (their queries time out), some slow, some
// flooding (a burst of requests every few milliseconds), the others queuing one request
// at a time. Whatever the mix:
//
// - each camera's requests go out in the order they were queued;
// - a request waits behind at most one exchange of every other camera, from when it was
//   queued or from its camera's previous exchange;
// - a camera that does not flood has every request served (sent, or a silent camera's
//   query answered "no answer" at once);
// - no recording step is lost, and a stop is lost only to a newer request of its camera
//   that replaces it by the kind-mask rule;
// - a two-request store goes out whole, the second part in its camera's next turn, or
//   not at all;
// - a silent camera's queries go out at most once per back-off, the rest answered at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "server/connections/linequeue.h"

namespace lineprop {

struct SimRequest {
    int id = 0;          // in the order queued, over the whole line
    int kindMask = 0;
    int replyKind = 0;
    int unit = 0;        // the id of the unit's first part; 0 for a request alone
    int part = 0;
    std::string content;
    bool SameContent(const SimRequest& o) const { return content == o.content; }
};

enum class Kind { Move, Stop, GoTo, StoreSame, StoreOther, StorePair, Recording, Query };

struct Camera {
    bool flooding = false;
    bool silent = false;
    bool slow = false;
    std::int64_t nextPushMs = 0;
    int waiting = 0;   // requests queued and not yet served (one-at-a-time cameras)
};

struct Pushed {
    SimRequest request;
    int target = 0;
    std::uint64_t event = 0;
    std::int64_t atMs = 0;
};

struct Served {
    int id = 0;
    int target = 0;
    bool sent = false;     // false: answered "no answer" without the line
    std::uint64_t event = 0;
    std::int64_t atMs = 0;
    bool query = false;
};

constexpr std::int64_t kPacingMs = 100;
constexpr std::int64_t kAnswerMs = 40;
constexpr std::int64_t kTimeOutMs = 750;
constexpr std::int64_t kSlowMs = 400;
constexpr std::int64_t kTickMs = 5;
constexpr std::int64_t kQueueingMs = 15000;

class Simulation {
public:
    explicit Simulation(unsigned seed) : m_random(seed)
    {
        const int cameras = Pick(2, 8);
        for (int i = 0; i < cameras; ++i) {
            Camera c;
            c.flooding = Pick(0, 3) == 0;
            c.silent = Pick(0, 3) == 0;
            c.slow = Pick(0, 4) == 0;
            c.nextPushMs = Pick(0, 300);
            m_cameras[1 + i * 3] = c;   // addresses need not follow each other
        }
    }

    void Run()
    {
        std::int64_t freeAtMs = 0;
        bool busy = false;
        SimRequest current;
        int currentTarget = 0;
        for (std::int64_t now = 0;; now += kTickMs) {
            if (now < kQueueingMs)
                QueueDue(now);
            if (busy && now >= freeAtMs) {
                busy = false;
                if (current.replyKind != 0) {
                    if (m_cameras[currentTarget].silent)
                        NoAnswer(m_line.OnUnanswered(currentTarget, now), now);
                    else
                        m_line.OnAnswered(currentTarget);
                }
            }
            if (!busy) {
                std::vector<SimRequest> noAnswer;
                if (m_line.TakeNext(now, current, currentTarget, noAnswer)) {
                    m_line.OnLine(now);
                    busy = true;
                    const Camera& c = m_cameras[currentTarget];
                    freeAtMs = now + kPacingMs + (c.slow ? kSlowMs : 0) +
                               (current.replyKind == 0 ? 0 : c.silent ? kTimeOutMs : kAnswerMs);
                    Serve(current, currentTarget, true, now);
                }
                NoAnswer(noAnswer, now);
            }
            if (now >= kQueueingMs && !busy && m_line.Empty())
                return;
            if (now > 100 * kQueueingMs) {
                ADD_FAILURE() << "the line never drained";
                return;
            }
        }
    }

    // What the run went through, so a pass is never for want of a case.
    struct Totals {
        std::size_t lost = 0;          // queued, never served: replaced or dropped
        std::size_t answeredUnsent = 0;
        std::size_t pairsSent = 0;
        std::size_t recordingsSent = 0;
    };
    void AddTo(Totals& t) const
    {
        std::map<int, bool> served;
        for (const Served& s : m_served) {
            served[s.id] = true;
            t.answeredUnsent += s.sent ? 0 : 1;
        }
        for (const Pushed& p : m_pushed) {
            const bool out = served.count(p.request.id) != 0;
            t.lost += out ? 0 : 1;
            t.pairsSent += out && p.request.unit != 0 && p.request.part == 1 ? 1 : 0;
            t.recordingsSent += out && IsRecordingKind(p.request.kindMask) && p.request.replyKind == 0 ? 1 : 0;
        }
    }

    // Every property; failures name the seed's cameras.
    void Check(unsigned seed) const
    {
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + Describe());
        std::map<int, const Pushed*> pushed;
        for (const Pushed& p : m_pushed)
            pushed[p.request.id] = &p;
        std::map<int, const Served*> served;
        for (const Served& s : m_served) {
            EXPECT_EQ(served.count(s.id), 0u) << "request " << s.id << " served twice";
            served[s.id] = &s;
        }

        for (const auto& [target, camera] : m_cameras) {
            std::vector<const Served*> own;
            for (const Served& s : m_served)
                if (s.target == target)
                    own.push_back(&s);
            // In the order queued: what goes out, and the answers (a query answered unsent
            // may overtake a command, which has no answer).
            int lastSent = 0;
            int lastAnswered = 0;
            for (const Served* s : own) {
                int& last = s->sent ? lastSent : lastAnswered;
                EXPECT_LT(last, s->id) << "camera " << target << " out of order";
                last = s->id;
                if (s->query && s->sent) {
                    EXPECT_LT(lastAnswered, s->id) << "camera " << target << " answers out of order";
                    lastAnswered = s->id;
                }
            }
            // Behind at most one exchange of every other camera.
            const Served* previous = nullptr;
            for (const Served* s : own) {
                if (!s->sent)
                    continue;
                std::uint64_t from = pushed.at(s->id)->event;
                if (previous != nullptr)
                    from = std::max(from, previous->event);
                std::map<int, int> others;
                for (const Served& o : m_served)
                    if (o.sent && o.target != target && o.event > from && o.event < s->event)
                        ++others[o.target];
                for (const auto& [other, n] : others)
                    EXPECT_LE(n, 1) << "request " << s->id << " of camera " << target << " waited for " << n
                                    << " exchanges of camera " << other;
                previous = s;
            }
            // A silent camera's queries: at most one per back-off on the line.
            if (camera.silent) {
                std::int64_t lastQueryMs = -1;
                for (const Served* s : own) {
                    if (!s->query || !s->sent)
                        continue;
                    if (lastQueryMs >= 0) {
                        EXPECT_GE(s->atMs - lastQueryMs, kSilenceBackoffMs)
                            << "camera " << target << " asked again within its back-off";
                    }
                    lastQueryMs = s->atMs;
                }
            } else {
                for (const Served* s : own)
                    EXPECT_TRUE(s->sent) << "camera " << target << " answers, yet request " << s->id
                                         << " was answered unsent";
            }
        }

        for (const Pushed& p : m_pushed) {
            const SimRequest& r = p.request;
            const bool wasServed = served.count(r.id) != 0;
            if (!m_cameras.at(p.target).flooding) {
                EXPECT_TRUE(wasServed) << "request " << r.id << " of camera " << p.target << " (not flooding) lost";
            }
            if (IsRecordingKind(r.kindMask) && r.replyKind == 0 && !IsStopKind(r.kindMask)) {
                EXPECT_TRUE(wasServed && served.at(r.id)->sent) << "recording step " << r.id << " lost";
            }
            if (IsStopKind(r.kindMask) && !wasServed) {
                EXPECT_TRUE(ReplacedLater(p)) << "stop " << r.id << " of camera " << p.target << " lost";
            }
            if (r.unit != 0 && r.part == 0) {
                const SimRequest* second = &pushed.at(r.id + 1)->request;   // queued together
                ASSERT_EQ(second->unit, r.unit);
                const bool firstOut = wasServed;
                const bool secondOut = served.count(second->id) != 0;
                EXPECT_EQ(firstOut, secondOut) << "two-request store " << r.id << " split";
                if (firstOut && secondOut) {
                    const Served& a = *served.at(r.id);
                    const Served& b = *served.at(second->id);
                    EXPECT_LT(a.event, b.event);
                    for (const Served& o : m_served)
                        EXPECT_FALSE(o.target == p.target && o.event > a.event && o.event < b.event)
                            << "request " << o.id << " went between the parts of store " << r.id;
                }
            }
        }
    }

private:
    int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_random); }

    std::string Describe() const
    {
        std::ostringstream out;
        for (const auto& [target, c] : m_cameras)
            out << target << (c.flooding ? "F" : "") << (c.silent ? "S" : "") << (c.slow ? "L" : "") << " ";
        return out.str();
    }

    void QueueDue(std::int64_t now)
    {
        for (auto& [target, camera] : m_cameras) {
            if (now < camera.nextPushMs || (!camera.flooding && camera.waiting > 0))
                continue;
            const int burst = camera.flooding ? Pick(1, 3) : 1;
            for (int i = 0; i < burst; ++i)
                QueueOne(target, camera, now);
            camera.nextPushMs = now + (camera.flooding ? Pick(30, 80) : Pick(0, 400));
        }
    }

    void QueueOne(int target, Camera& camera, std::int64_t now)
    {
        static const int kMoves[] = {kKindPan, kKindTilt, kKindPanTilt, kKindZoom, KindPrivate(1)};
        static const int kStops[] = {kKindPan | kKindStop, kKindPanTilt | kKindStop, kKindZoom | kKindStop,
                                     KindPrivate(2) | kKindStop};
        std::vector<SimRequest> unit(1);
        SimRequest& r = unit[0];
        switch (static_cast<Kind>(Pick(0, 7))) {
        case Kind::Move:
            r.kindMask = kMoves[Pick(0, 4)];
            break;
        case Kind::Stop:
            r.kindMask = kStops[Pick(0, 3)];
            break;
        case Kind::GoTo:
            r.kindMask = kKindPreset;
            break;
        case Kind::StoreSame:
            r.kindMask = kKindStore;
            r.content = "store " + std::to_string(Pick(1, 3));
            break;
        case Kind::StoreOther:
            r.kindMask = kKindStore;
            r.content = "store at " + std::to_string(m_nextId);
            break;
        case Kind::StorePair:
            r.kindMask = kKindStore;
            r.content = "delete " + std::to_string(Pick(1, 40));
            unit.push_back(r);
            unit[1].content = "add" + unit[0].content.substr(6);
            break;
        case Kind::Recording: {
            static const int kRecording[] = {0, kKindRecording, kKindRecordedStore};
            r.kindMask = kRecording[Pick(0, 2)];
            break;
        }
        case Kind::Query:
            r.kindMask = Pick(0, 1) == 0 ? KindPrivate(0) : 0;
            r.replyKind = 7;
            break;
        }
        const int first = m_nextId;
        for (std::size_t i = 0; i < unit.size(); ++i) {
            unit[i].id = m_nextId++;
            unit[i].unit = unit.size() > 1 ? first : 0;
            unit[i].part = static_cast<int>(i);
            m_pushed.push_back({unit[i], target, ++m_event, now});
        }
        camera.waiting += static_cast<int>(unit.size());
        bool over = false;
        (void)m_line.Push(target, std::move(unit), over);
    }

    void Serve(const SimRequest& r, int target, bool sent, std::int64_t now)
    {
        m_served.push_back({r.id, target, sent, ++m_event, now, r.replyKind != 0});
        --m_cameras[target].waiting;
    }

    void NoAnswer(const std::vector<SimRequest>& queries, std::int64_t now)
    {
        for (const SimRequest& q : queries)
            Serve(q, m_pushed.at(static_cast<std::size_t>(q.id - 1)).target, false, now);
    }

    // A newer request of the stop's camera whose mask a waiting stop's mask holds.
    bool ReplacedLater(const Pushed& stop) const
    {
        const int stopMask = ReplacementMask(stop.request.kindMask);
        for (auto i = static_cast<std::size_t>(stop.request.id); i < m_pushed.size(); ++i) {
            const Pushed& p = m_pushed[i];
            const int m = ReplacementMask(p.request.kindMask);
            if (p.target == stop.target && m != 0 && (stopMask & m) == m)
                return true;
        }
        return false;
    }

    std::mt19937 m_random;
    std::map<int, Camera> m_cameras;
    LineQueue<SimRequest> m_line;
    std::vector<Pushed> m_pushed;
    std::vector<Served> m_served;
    std::uint64_t m_event = 0;
    int m_nextId = 1;
};

}   // namespace lineprop

using lineprop::Simulation;

TEST(LineQueueProperty, EveryCameraIsServedInTurnWhateverTheOthersQueue)
{
    Simulation::Totals totals;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        Simulation sim(seed);
        sim.Run();
        sim.Check(seed);
        if (HasFailure())
            return;   // one seed's story is enough to read
        sim.AddTo(totals);
    }
    EXPECT_GT(totals.lost, 1000u);
    EXPECT_GT(totals.answeredUnsent, 50u);
    EXPECT_GT(totals.pairsSent, 100u);
    EXPECT_GT(totals.recordingsSent, 500u);
}
