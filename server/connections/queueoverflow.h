#pragma once
// What a worker tells about its line's bounds: how many requests the count bound dropped,
// and a trace once per burst (until the queue has drained), under the connection's label
// ("COM3", "HTTP camera"). A recording dropped whole when the line is opened anew is
// traced each time.
//
// Guarded by the worker's lock; the traces are written outside it.

#include <cstddef>

#include "server/connections/targetqueue.h"

struct QueueOverflow {
    std::size_t dropped = 0;          // units other than preset stores
    std::size_t storesDropped = 0;    // preset stores
    std::size_t storesReplaced = 0;   // preset stores an identical newer one replaced
    bool tracing = false;             // a burst is under way: traced at its first drop

    // Counts what one queuing step dropped; true when the drops begin a burst (the caller
    // traces it, outside its lock).
    bool Count(const PushCounts& counts)
    {
        storesReplaced += counts.storesReplaced;
        const std::size_t n = counts.overflow + counts.storesDropped;
        if (n == 0)
            return false;
        dropped += counts.overflow;
        storesDropped += counts.storesDropped;
        const bool first = !tracing;
        tracing = true;
        return first;
    }
    // The queue has drained: the next drop begins a new burst.
    void Drained() { tracing = false; }
};

// Traces the first drop of a burst on the connection `label`.
void TraceQueueOverflow(const char* label, std::size_t cap);
// Traces a waiting recording of `requests` requests for `target` dropped whole when the
// line `label` was opened anew; `target` is the RS-485 address on a shared line, -1 on a
// connection of one camera.
void TraceRecordingDropped(const char* label, int target, std::size_t requests);
