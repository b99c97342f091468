/*
 * Formats two warnings about lost requests and traces them, keeping no state, so holding the first
 * one to once per burst is up to the caller.
 */
#include "server/connections/queueoverflow.h"

#include "trace/trace.h"

void TraceQueueOverflow(const char* label, std::size_t cap)
{
    TRACE_MESSAGE("warning",
                  "%s: more than %zu requests of one camera waiting besides its stops and recordings; its oldest are "
                  "dropped until the queue drains\n",
                  label, cap);
}

void TraceRecordingDropped(const char* label, int target, std::size_t requests)
{
    // A negative target stands for a connection of one camera, so no address is printed; address 0
    // is a real one and takes the second form.
    if (target < 0)
        TRACE_MESSAGE("warning", "%s: opened anew; a waiting recording of %zu requests was dropped whole\n", label,
                      requests);
    else
        TRACE_MESSAGE("warning",
                      "%s: opened anew; a waiting recording of %zu requests for the camera at address %d was dropped "
                      "whole\n",
                      label, requests, target);
}
