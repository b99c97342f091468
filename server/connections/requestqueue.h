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
// Bound: after the new request is appended, while more than `cap` requests wait, the
// oldest one that is neither a stop nor a store is dropped, and stores only when nothing
// else is left; stops stay whatever their number.
//
// Callers hold the worker's lock; a request the worker has already taken is no longer in
// the queue and is not affected.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>
#include <utility>

#include "server/connections/kindmask.h"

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

// Replacement, append, bound: the whole queuing step. Returns the number of requests the
// bound dropped.
template <class Request, class SameTarget>
std::size_t PushRequest(std::deque<Request>& queue, Request request, SameTarget&& sameTarget,
                        std::size_t cap = kConnectionQueueCap)
{
    RemoveReplaced(queue, request.kindMask, std::forward<SameTarget>(sameTarget));
    queue.push_back(std::move(request));
    return DropOverflow(queue, cap);
}

// One worker's count of requests the bound dropped, and whether the current burst of
// drops was traced. Guarded by the worker's lock.
struct QueueOverflow {
    std::size_t dropped = 0;
    bool tracing = false;   // a burst is under way: traced at its first drop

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
    void Drained() { tracing = false; }
};

// Traces the first drop of a burst on the connection `label` ("COM3", "HTTP 10.0.0.5").
void TraceQueueOverflow(const char* label, std::size_t cap);
