#pragma once
// The replacement rule and the bound every connection worker applies when a request is
// queued (kindmask.h states both for the drivers).
//
// Replacement: with a non-zero kind mask (the stop flag left out), every request still
// waiting after the newest store of the same target whose own mask holds all of the new
// mask's bits ((queued & new) == new) is deleted, where `sameTarget` also agrees (serial
// and adapter workers compare the RS-485 address; HTTP and TCP workers pass a predicate
// that is always true). Mask 0 and a store delete nothing; a waiting request with mask 0
// and a waiting store are never deleted. The newer request always goes to the end, so
// it never overtakes anything.
//
// A preset store identical to a waiting preset store of the same target (same content:
// the same bytes, or the same URL and body) deletes the waiting one; the new one goes to
// the end as every request does. Recorded positions (pattern and template steps) are
// never replaced this way.
//
// Bound of stores: after the new request is appended, while more than `storeCap` preset
// stores of its target wait, the oldest of them is dropped. Recorded positions and other
// targets' requests are not touched.
//
// Bound: while more than `cap` requests wait, the oldest one that is neither a stop nor a
// store is dropped, and stores only when nothing else is left; stops stay whatever their
// number. When the new request is a preset store, its own target's requests go first (its
// oldest non-store, then its oldest preset store), so no other target's request is dropped
// to make room for one target's stores.
//
// Callers hold the worker's lock; a request the worker has already taken is no longer in
// the queue and is not affected.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <deque>
#include <iterator>
#include <utility>

#include "server/connections/kindmask.h"

// Whether two requests carry the same content; a request type without SameContent never
// matches, so it has no identical-store replacement.
template <class Request>
bool SameRequestContent(const Request& a, const Request& b)
{
    if constexpr (requires { { a.SameContent(b) } -> std::convertible_to<bool>; })
        return a.SameContent(b);
    else
        return false;
}

template <class Request, class SameTarget>
std::size_t RemoveReplaced(std::deque<Request>& queue, int kindMask, SameTarget&& sameTarget)
{
    const int mask = ReplacementMask(kindMask);
    if (mask == 0)
        return 0;
    // Only what waits after the newest store of the same target may go: a store keeps the
    // position the requests before it lead to.
    auto from = queue.end();
    while (from != queue.begin()) {
        const Request& r = *std::prev(from);
        if (IsStoreKind(r.kindMask) && sameTarget(r))
            break;
        --from;
    }
    const std::size_t before = queue.size();
    queue.erase(std::remove_if(from, queue.end(),
                               [&](const Request& r) {
                                   const int queued = ReplacementMask(r.kindMask);
                                   return queued != 0 && (queued & mask) == mask && sameTarget(r);
                               }),
                queue.end());
    return before - queue.size();
}

// Drops the oldest requests that are neither stops nor stores until at most `cap` wait,
// then, when that is not enough, the oldest stores; returns how many.
template <class Request>
std::size_t DropOverflow(std::deque<Request>& queue, std::size_t cap)
{
    std::size_t dropped = 0;
    const auto dropWhere = [&](auto droppable) {
        auto from = queue.begin();
        while (queue.size() > cap) {
            from = std::find_if(from, queue.end(), droppable);
            if (from == queue.end())
                break;
            from = queue.erase(from);
            ++dropped;
        }
    };
    dropWhere([](const Request& r) { return !IsStopKind(r.kindMask) && !IsStoreKind(r.kindMask); });
    dropWhere([](const Request& r) { return !IsStopKind(r.kindMask); });
    return dropped;
}

// What one queuing step did beyond appending.
struct PushCounts {
    std::size_t overflow = 0;         // dropped by the bound of the whole queue
    std::size_t storesDropped = 0;    // the target's oldest preset stores beyond storeCap
    std::size_t storesReplaced = 0;   // waiting preset stores identical to the new one
};

// Replacement, identical stores, append, the bound of stores and the bound of the queue:
// the whole queuing step.
template <class Request, class SameTarget>
PushCounts PushRequestCounted(std::deque<Request>& queue, Request request, SameTarget&& sameTarget,
                              std::size_t cap = kConnectionQueueCap, std::size_t storeCap = kPresetStoreCap)
{
    PushCounts counts;
    const bool presetStore = IsPresetStoreKind(request.kindMask);
    RemoveReplaced(queue, request.kindMask, sameTarget);
    if (presetStore) {
        const std::size_t before = queue.size();
        queue.erase(std::remove_if(queue.begin(), queue.end(),
                                   [&](const Request& r) {
                                       return IsPresetStoreKind(r.kindMask) && sameTarget(r) &&
                                              SameRequestContent(r, request);
                                   }),
                    queue.end());
        counts.storesReplaced = before - queue.size();
    }
    queue.push_back(std::move(request));
    if (presetStore) {
        const auto ownStore = [&](const Request& r) { return IsPresetStoreKind(r.kindMask) && sameTarget(r); };
        std::size_t stores = static_cast<std::size_t>(std::count_if(queue.begin(), queue.end(), ownStore));
        for (auto it = queue.begin(); stores > storeCap && it != queue.end();) {
            if (ownStore(*it)) {
                it = queue.erase(it);
                --stores;
                ++counts.storesDropped;
            } else {
                ++it;
            }
        }
        // Beyond the whole queue's bound the target makes room from its own requests first.
        const auto dropOwn = [&](auto droppable) {
            for (auto it = queue.begin(); queue.size() > cap && it != queue.end();) {
                if (sameTarget(*it) && droppable(*it)) {
                    it = queue.erase(it);
                    ++counts.overflow;
                } else {
                    ++it;
                }
            }
        };
        dropOwn([](const Request& r) { return !IsStopKind(r.kindMask) && !IsStoreKind(r.kindMask); });
        dropOwn([&](const Request& r) { return IsPresetStoreKind(r.kindMask) && &r != &queue.back(); });
    }
    counts.overflow += DropOverflow(queue, cap);
    return counts;
}

// The whole queuing step; returns the number of requests either bound dropped.
template <class Request, class SameTarget>
std::size_t PushRequest(std::deque<Request>& queue, Request request, SameTarget&& sameTarget,
                        std::size_t cap = kConnectionQueueCap, std::size_t storeCap = kPresetStoreCap)
{
    const PushCounts counts =
        PushRequestCounted(queue, std::move(request), std::forward<SameTarget>(sameTarget), cap, storeCap);
    return counts.overflow + counts.storesDropped;
}

// One worker's count of requests the bound dropped, and whether the current burst of
// drops was traced. Guarded by the worker's lock.
struct QueueOverflow {
    std::size_t dropped = 0;
    bool tracing = false;   // a burst is under way: traced at its first drop
    std::size_t storesDropped = 0;
    bool tracingStores = false;   // a burst of stores beyond their bound: traced at its first drop
    std::size_t storesReplaced = 0;

    // Counts what one queuing step dropped; true when the drops of the whole queue's bound
    // begin a burst. `traceStores` is set when the bound of stores begins one.
    bool Count(const PushCounts& counts, bool& traceStores)
    {
        storesReplaced += counts.storesReplaced;
        traceStores = false;
        if (counts.storesDropped != 0) {
            storesDropped += counts.storesDropped;
            traceStores = !tracingStores;
            tracingStores = true;
        }
        return Count(counts.overflow);
    }

    // Counts `n` drops; true when they begin a burst (the caller traces it, outside its lock).
    bool Count(std::size_t n)
    {
        if (n == 0)
            return false;
        dropped += n;
        const bool first = !tracing;
        tracing = true;
        return first;
    }
    // The queue has drained: the next drop begins a new burst.
    void Drained()
    {
        tracing = false;
        tracingStores = false;
    }
};

// Traces the first drop of a burst on the connection `label` ("COM3", "HTTP 10.0.0.5").
void TraceQueueOverflow(const char* label, std::size_t cap);
// Traces the first preset store of a burst dropped beyond the bound of one target's stores.
void TraceStoreOverflow(const char* label, std::size_t storeCap);
