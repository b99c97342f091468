#pragma once
// LineQueue: what waits on one line, a queue per target (targetqueue.h), and the order in
// which the line's worker takes it. Every connection worker keeps one: the COM-port
// worker with a target per RS-485 address, the others with the one camera of their
// connection as the only target.
//
// Turns. The worker takes one request at a time, from the next target after the one it
// served last that has something waiting (round robin in address order). A request of a
// target therefore waits behind at most one exchange of every other target, whatever
// those targets queue, and each target's own requests go out in its queue's order. A
// unit of several requests goes out part by part in its target's turns; once its first
// part is taken the rest can no longer be replaced or dropped. Kept stops of a line that
// was opened anew (DropForReopen) go before any turn.
//
// Silence. OnUnanswered (an exchange of `target` got no answer) hands back the target's
// other waiting queries, for the worker to answer "no answer" at once, and starts or
// doubles the target's back-off (kSilenceBackoffMs up to kSilenceBackoffCeilingMs on the
// worker's clock). Until it has passed, TakeNext answers the target's queries the same way
// instead of sending them; its commands still go out in their turns. OnAnswered (any
// answer of the target) ends the back-off.
//
// Moves on the line. MoveState tells the driver base when the target's last command went
// out (OnLine, called by the worker as the request's bytes go out) and whether a command
// still waits, so the automatic stop counts from the move on the line and never replaces a
// move that has not gone out yet.
//
// Room. When a target's kept requests (stops, recordings) take more than keptCap bytes,
// Push reports it and the line's LineRoom closes until every target is back within the
// bound (linebacklog.h).
//
// Not thread-safe: the owner holds its lock around every call; only the room's event is
// shared beyond it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "server/connections/linebacklog.h"
#include "server/connections/linemovestate.h"
#include "server/connections/targetqueue.h"

inline constexpr std::int64_t kSilenceBackoffMs = 2000;
inline constexpr std::int64_t kSilenceBackoffCeilingMs = 30000;

// What DropForReopen took off the line.
struct ReopenDrop {
    std::size_t dropped = 0;    // requests dropped, recordings included
    std::size_t stopsKept = 0;  // stops (and started units' parts) kept to go out first
    struct Recording {
        int target = 0;
        std::size_t requests = 0;
    };
    std::vector<Recording> recordings;   // per target whose waiting recording was dropped
};

template <class Request>
class LineQueue {
public:
    using Unit = QueueUnit<Request>;

    explicit LineQueue(std::size_t cap = kTargetQueueCap, std::size_t keptCap = kKeptBytesCap)
        : m_cap(cap), m_keptCap(keptCap)
    {
    }
    ~LineQueue() { m_room->Open(); }
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    // Tests only: other bounds, set before anything is queued.
    void SetBounds(std::size_t cap, std::size_t keptCap)
    {
        m_cap = cap;
        m_keptCap = keptCap;
    }

    // Queues one unit for `target` under the rules of its queue. `overKept` tells whether
    // the target's kept requests are past their bound afterwards.
    PushCounts Push(int target, std::vector<Request> parts, bool& overKept)
    {
        overKept = false;
        if (parts.empty())
            return {};
        Target& t = m_targets[target];
        Unit unit{std::move(parts), ++m_seq};
        const PushCounts counts = t.queue.Push(std::move(unit), m_cap);
        UpdateOver(t);
        overKept = t.over;
        return counts;
    }
    PushCounts Push(int target, Request request, bool& overKept)
    {
        std::vector<Request> parts;
        parts.push_back(std::move(request));
        return Push(target, std::move(parts), overKept);
    }

    // The next request for the line, or false when nothing is left to send. Queries of a
    // target in its back-off met on the way are moved to `noAnswer`.
    bool TakeNext(std::int64_t nowMs, Request& out, int& target, std::vector<Request>& noAnswer)
    {
        m_current.reset();
        if (!m_first.empty()) {
            target = m_first.front().first;
            out = std::move(m_first.front().second);
            m_first.pop_front();
            m_current = Current{target, false};
            return true;
        }
        if (m_targets.empty())
            return false;
        auto it = m_last ? m_targets.upper_bound(*m_last) : m_targets.begin();
        for (std::size_t visited = 0; visited < m_targets.size(); ++visited, ++it) {
            if (it == m_targets.end())
                it = m_targets.begin();
            Target& t = it->second;
            if (!t.started.empty()) {
                out = std::move(t.started.front());
                t.started.pop_front();
                return Took(it->first, target, false);
            }
            while (!t.queue.Empty()) {
                Unit unit = t.queue.PopFront();
                UpdateOver(t);
                if (unit.IsQuery() && nowMs < t.backoffUntil) {
                    for (Request& r : unit.parts)
                        noAnswer.push_back(std::move(r));
                    continue;
                }
                const bool command = unit.IsCommand();
                out = std::move(unit.parts.front());
                for (std::size_t i = 1; i < unit.parts.size(); ++i)
                    t.started.push_back(std::move(unit.parts[i]));
                return Took(it->first, target, command);
            }
        }
        return false;
    }

    // The request taken last goes out on the line now.
    void OnLine(std::int64_t nowMs)
    {
        if (!m_current || m_current->onLine)
            return;
        m_current->onLine = true;
        if (m_current->command)
            m_targets[m_current->target].onLineMs = nowMs;
    }

    // The exchange of `target` got no answer: its waiting queries are handed back to be
    // answered "no answer", and its back-off starts or grows.
    std::vector<Request> OnUnanswered(int target, std::int64_t nowMs)
    {
        Target& t = m_targets[target];
        t.backoffMs = t.backoffMs == 0 ? kSilenceBackoffMs : std::min(2 * t.backoffMs, kSilenceBackoffCeilingMs);
        t.backoffUntil = nowMs + t.backoffMs;
        std::vector<Request> queries;
        t.queue.RemoveWhere([](const Unit& u) { return u.IsQuery(); },
                            [&](Unit&& u) {
                                for (Request& r : u.parts)
                                    queries.push_back(std::move(r));
                            });
        UpdateOver(t);
        return queries;
    }

    void OnAnswered(int target)
    {
        const auto it = m_targets.find(target);
        if (it == m_targets.end())
            return;
        it->second.backoffMs = 0;
        it->second.backoffUntil = kNeverOnLine;
    }

    // The line is opened anew: stops (and the rest of a unit already begun) are kept and go
    // out first, in the order they were queued; a waiting recording is dropped whole; the
    // rest is dropped.
    ReopenDrop DropForReopen()
    {
        ReopenDrop drop;
        std::vector<std::pair<std::uint64_t, std::pair<int, Request>>> kept;
        for (auto& entry : m_targets) {
            const int key = entry.first;
            Target& t = entry.second;
            for (Request& r : t.started)
                kept.push_back({0, {key, std::move(r)}});
            t.started.clear();
            std::size_t recording = 0;
            t.queue.RemoveWhere([](const Unit&) { return true; },
                                [&](Unit&& u) {
                                    if (u.IsStop()) {
                                        for (Request& r : u.parts)
                                            kept.push_back({u.seq, {key, std::move(r)}});
                                        return;
                                    }
                                    drop.dropped += u.parts.size();
                                    if (u.IsRecording())
                                        recording += u.parts.size();
                                });
            if (recording != 0)
                drop.recordings.push_back({key, recording});
            UpdateOver(t);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& k : kept)
            m_first.push_back(std::move(k.second));
        drop.stopsKept = kept.size();
        m_current.reset();
        return drop;
    }

    bool Empty() const
    {
        if (!m_first.empty())
            return false;
        return std::all_of(m_targets.begin(), m_targets.end(),
                           [](const auto& kv) { return kv.second.started.empty() && kv.second.queue.Empty(); });
    }

    // The waiting requests: those that go first, each target's begun unit, then the rest
    // in the order they were queued.
    std::vector<Request> Snapshot() const
    {
        std::vector<Request> out;
        for (const auto& f : m_first)
            out.push_back(f.second);
        for (const auto& kv : m_targets)
            out.insert(out.end(), kv.second.started.begin(), kv.second.started.end());
        std::vector<const Unit*> units;
        for (const auto& kv : m_targets)
            for (const Unit& u : kv.second.queue.Units())
                units.push_back(&u);
        std::sort(units.begin(), units.end(), [](const Unit* a, const Unit* b) { return a->seq < b->seq; });
        for (const Unit* u : units)
            out.insert(out.end(), u->parts.begin(), u->parts.end());
        return out;
    }

    LineMoveState MoveState(int target) const
    {
        LineMoveState state;
        const auto it = m_targets.find(target);
        if (it == m_targets.end())
            return state;
        state.onLineMs = it->second.onLineMs;
        state.waiting = it->second.queue.HasCommand() ||
                        (m_current && m_current->target == target && m_current->command && !m_current->onLine);
        return state;
    }

    const std::shared_ptr<LineRoom>& Room() const { return m_room; }

private:
    struct Target {
        TargetQueue<Request> queue;
        std::deque<Request> started;   // the rest of a unit whose first part went out
        std::int64_t backoffMs = 0;
        std::int64_t backoffUntil = kNeverOnLine;
        std::int64_t onLineMs = kNeverOnLine;
        bool over = false;             // kept requests past their bound
    };
    struct Current {
        int target = 0;
        bool command = false;
        bool onLine = false;
    };

    bool Took(int key, int& target, bool command)
    {
        m_last = key;
        target = key;
        m_current = Current{key, command};
        return true;
    }

    void UpdateOver(Target& t)
    {
        const bool over = t.queue.KeptBytes() > m_keptCap;
        if (over == t.over)
            return;
        t.over = over;
        m_overTargets += over ? 1 : -1;
        if (over && m_overTargets == 1)
            m_room->Close();
        else if (!over && m_overTargets == 0)
            m_room->Open();
    }

    std::map<int, Target> m_targets;
    std::deque<std::pair<int, Request>> m_first;   // kept over a reopen: sent before any turn
    std::optional<int> m_last;                     // the target served last
    std::optional<Current> m_current;              // the request taken last
    std::uint64_t m_seq = 0;
    int m_overTargets = 0;
    std::size_t m_cap;
    std::size_t m_keptCap;
    std::shared_ptr<LineRoom> m_room = std::make_shared<LineRoom>();
};
