#pragma once
// The wait behind every worker's WaitIdle. `idle` is a manual-reset event the worker keeps
// set exactly while its queue is empty and no request is in progress (set and reset under
// the lock that guards the queue), so testing it is as good as looking at the queue.
//
// A worker whose body is not running (not started, or ended) will write nothing more: it
// reports idle when nothing is left, and otherwise does not wait. A stop request ends the
// wait as well, since the body leaves what it still holds unsent.
//
// The limit is real time, like the limit of Stop: it bounds the owner's own shutdown.

#include <cstdint>

#include "platform/base/wintypes.h"
#include "platform/sync/event.h"
#include "platform/sync/wait.h"
#include "server/connections/connection.h"

inline BOOL WaitWorkerIdle(Event& idle, Event& stop, bool running, DWORD timeoutMs)
{
    if (idle.IsSet())
        return TRUE;
    if (!running || stop.IsSet())
        return FALSE;
    // The idle event goes first: when the last request ends together with a stop, it
    // was still written.
    const WaitItem items[] = {WaitItem::ForEvent(idle), WaitItem::ForEvent(stop)};
    const std::int64_t limit = timeoutMs == kWaitForever ? -1 : static_cast<std::int64_t>(timeoutMs);
    return WaitAny(items, limit) == 0 ? TRUE : FALSE;
}
