/*
 * Words the warnings for two separate bounds, that of a whole queue and that of one target's
 * preset stores; neither function counts drops or limits how often it traces.
 */
#include "server/connections/requestqueue.h"

#include "trace/trace.h"

void TraceQueueOverflow(const char* label, std::size_t cap)
{
    TRACE_MESSAGE("warning", "%s: more than %zu requests waiting; the oldest are dropped until the queue drains\n",
                  label, cap);
}

void TraceStoreOverflow(const char* label, std::size_t storeCap)
{
    TRACE_MESSAGE("warning",
                  "%s: more than %zu preset stores waiting for one camera; the oldest are dropped until the queue "
                  "drains\n",
                  label, storeCap);
}
