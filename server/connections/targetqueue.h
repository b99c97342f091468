#pragma once
// TargetQueue: the requests of one target (one camera) waiting on a line, and the rules
// kindmask.h states for them: replacement by kind mask, identical stores, the count bound
// and the memory of what is kept whole. The line (linequeue.h) holds one per target and
// never applies a rule across two of them.
//
// A unit is what one queuing call gave: one request, or the requests of a store made of
// several (queued, replaced, counted and dropped together). A unit's kind is its first
// request's. Every unit carries the line's sequence number at queuing, so the line can
// list what waits in the order it was queued.
//
// `Request` has `int kindMask`; a query is one with a member `bool IsQuery() const` that
// says so, or else one whose `int replyKind` is not 0 (a type with neither has none). With a
// member
// `bool SameContent(const Request&) const` identical stores replace each other, and with
// `std::size_t Footprint() const` (its own allocations) the memory of kept requests counts
// them.
//
// Not thread-safe: the line's owner holds its lock around every call.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

#include "server/connections/kindmask.h"

template <class Request>
bool SameRequestContent(const Request& a, const Request& b)
{
    if constexpr (requires { { a.SameContent(b) } -> std::convertible_to<bool>; })
        return a.SameContent(b);
    else
        return false;
}

template <class Request>
std::size_t RequestFootprint(const Request& r)
{
    if constexpr (requires { { r.Footprint() } -> std::convertible_to<std::size_t>; })
        return sizeof(Request) + r.Footprint();
    else
        return sizeof(Request);
}

// A query: the worker reads an answer for it (a request type may say so itself).
template <class Request>
bool IsQueryRequest(const Request& r)
{
    if constexpr (requires { { r.IsQuery() } -> std::convertible_to<bool>; })
        return r.IsQuery();
    else if constexpr (requires { r.replyKind; })
        return r.replyKind != 0;
    else
        return false;
}

template <class Request>
struct QueueUnit {
    std::vector<Request> parts;   // at least one
    std::uint64_t seq = 0;        // the line's count at queuing

    int Mask() const { return parts.front().kindMask; }
    bool IsQuery() const { return IsQueryRequest(parts.front()); }
    bool IsStop() const { return IsStopKind(Mask()); }
    // Stops and recordings: never dropped by the count bound. A query is no recording,
    // whatever its mask.
    bool IsKept() const { return IsStop() || (IsRecordingKind(Mask()) && !IsQuery()); }
    bool IsRecording() const { return !IsStop() && IsKept(); }
    bool IsPresetStore() const { return IsPresetStoreKind(Mask()); }
    // A command that moves or changes the camera: no stop, store or query.
    bool IsCommand() const { return !IsStop() && !IsStoreKind(Mask()) && !IsQuery(); }
    std::size_t Footprint() const
    {
        std::size_t n = 0;
        for (const Request& r : parts)
            n += RequestFootprint(r);
        return n;
    }
    bool SameContent(const QueueUnit& o) const
    {
        if (parts.size() != o.parts.size())
            return false;
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (!SameRequestContent(parts[i], o.parts[i]))
                return false;
        return true;
    }
};

// What one queuing step dropped or replaced beyond the replacement rule.
struct PushCounts {
    std::size_t overflow = 0;         // units other than preset stores dropped by the count bound
    std::size_t storesDropped = 0;    // preset stores dropped by the count bound
    std::size_t storesReplaced = 0;   // waiting preset stores identical to the new one
};

template <class Request>
class TargetQueue {
public:
    using Unit = QueueUnit<Request>;

    // Replacement, identical stores, append and the count bound: the whole queuing step.
    PushCounts Push(Unit unit, std::size_t cap = kTargetQueueCap)
    {
        PushCounts counts;
        RemoveReplaced(unit.Mask());
        if (unit.IsPresetStore()) {
            counts.storesReplaced =
                EraseWhere([&](const Unit& u) { return u.IsPresetStore() && u.SameContent(unit); });
        }
        Add(std::move(unit));
        // Beyond the bound the oldest droppable unit goes: any but a preset store first.
        while (m_droppable > cap) {
            auto it = std::find_if(m_units.begin(), m_units.end(),
                                   [](const Unit& u) { return !u.IsKept() && !u.IsPresetStore(); });
            if (it != m_units.end()) {
                ++counts.overflow;
            } else {
                it = std::find_if(m_units.begin(), m_units.end(), [](const Unit& u) { return !u.IsKept(); });
                ++counts.storesDropped;
            }
            Erase(it);
        }
        return counts;
    }

    bool Empty() const { return m_units.empty(); }
    std::size_t Size() const { return m_units.size(); }
    const std::deque<Unit>& Units() const { return m_units; }
    Unit& Front() { return m_units.front(); }

    Unit PopFront()
    {
        Unit u = std::move(m_units.front());
        Forget(u);
        m_units.pop_front();
        return u;
    }

    // Removes the units `drop` picks, oldest first, and hands each to `take`; returns how many.
    template <class Pick, class Take>
    std::size_t RemoveWhere(Pick&& drop, Take&& take)
    {
        std::size_t n = 0;
        for (auto it = m_units.begin(); it != m_units.end();) {
            if (drop(*it)) {
                take(std::move(*it));
                it = Erase(it);
                ++n;
            } else {
                ++it;
            }
        }
        return n;
    }

    // Memory of the waiting stops and recordings.
    std::size_t KeptBytes() const { return m_keptBytes; }
    // Waiting units the count bound may drop.
    std::size_t Droppable() const { return m_droppable; }
    bool HasCommand() const
    {
        return std::any_of(m_units.begin(), m_units.end(), [](const Unit& u) { return u.IsCommand(); });
    }

private:
    // Only what waits after the newest store may go: a store keeps the position the
    // requests before it lead to.
    void RemoveReplaced(int kindMask)
    {
        const int mask = ReplacementMask(kindMask);
        if (mask == 0)
            return;
        auto from = m_units.end();
        while (from != m_units.begin() && !IsStoreKind(std::prev(from)->Mask()))
            --from;
        for (auto it = from; it != m_units.end();) {
            const int queued = ReplacementMask(it->Mask());
            if (queued != 0 && (queued & mask) == mask)
                it = Erase(it);
            else
                ++it;
        }
    }

    template <class Pick>
    std::size_t EraseWhere(Pick&& pick)
    {
        return RemoveWhere(pick, [](Unit&&) {});
    }

    void Add(Unit unit)
    {
        if (unit.IsKept())
            m_keptBytes += unit.Footprint();
        else
            ++m_droppable;
        m_units.push_back(std::move(unit));
    }

    void Forget(const Unit& unit)
    {
        if (unit.IsKept())
            m_keptBytes -= std::min(m_keptBytes, unit.Footprint());
        else
            --m_droppable;
    }

    typename std::deque<Unit>::iterator Erase(typename std::deque<Unit>::iterator it)
    {
        Forget(*it);
        return m_units.erase(it);
    }

    std::deque<Unit> m_units;
    std::size_t m_keptBytes = 0;
    std::size_t m_droppable = 0;
};
