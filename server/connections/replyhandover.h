#pragma once
// The hand-over of camera answers from the connection workers to the reply thread.
//
// The process has at most one reply sink (the reply thread), held in a slot guarded by
// the reply lock. Workers only TRY that lock: when its owner holds it (while it stops,
// deletes or replaces the reply thread) or no sink is set, the answer is dropped, so a
// worker never waits for the reply thread and never uses one that is going away.
//
// The owner of the reply thread:
//     { ScopedLock hold(ReplyLock()); SetReplySink(&replyThread); }
//     ...
//     { ScopedLock hold(ReplyLock()); SetReplySink(nullptr); replyThread.Stop(...); }

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/sync/lock.h"

class IReplySink {
public:
    // Takes the answer over; called with the reply lock held. Must not block.
    virtual void AddReply(std::string deviceName, int replyKind, std::vector<BYTE> data) = 0;

protected:
    ~IReplySink() = default;
};

RecursiveLock& ReplyLock();

// Sets or clears the sink; the caller holds ReplyLock().
void SetReplySink(IReplySink* sink);
// The sink set now (null: none); the caller holds ReplyLock(). Lets a stand-in that takes
// the slot for a while put the previous sink back.
IReplySink* GetReplySink();

// Passes a copy of the answer to the sink. False when it was dropped (lock busy, no sink).
bool HandOverReply(std::string_view deviceName, int replyKind, const BYTE* data, int length);
