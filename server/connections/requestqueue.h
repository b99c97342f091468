#pragma once
// The replacement rule every connection worker applies when a request is queued.
//
// With a non-zero kind mask, every request still waiting whose own mask holds all of the
// new mask's bits ((queued & new) == new) is deleted, where `sameTarget` also agrees
// (serial and adapter workers compare the RS-485 address; HTTP and TCP workers pass
// a predicate that is always true). Mask 0 deletes nothing, and a waiting request with
// mask 0 is never deleted. Callers hold the worker's lock; a request the worker has
// already taken is no longer in the queue and is not affected.

#include <algorithm>
#include <deque>

template <class Request, class SameTarget>
std::size_t RemoveReplaced(std::deque<Request>& queue, int kindMask, SameTarget&& sameTarget)
{
    if (kindMask == 0)
        return 0;
    return std::erase_if(queue, [&](const Request& r) {
        return r.kindMask != 0 && (r.kindMask & kindMask) == kindMask && sameTarget(r);
    });
}
