#pragma once
// CReplyThread: the server's one reply thread. Connection workers hand camera answers to
// it without waiting (HandOverReply, replyhandover.h); it calls the named camera's
// driver with each answer on its own thread, one at a time, in the order they came.
//
// The driver is found through an IReplyTarget, which the server's device list provides:
// the reply thread knows cameras only by name. An answer for a camera that is no longer
// there (removed or renamed) is dropped.
//
// Lifecycle, by the owner (the main dialog):
//     CReplyThread replies(target);
//     replies.Start();
//     { ScopedLock hold(ReplyLock()); SetReplySink(&replies); }
//     ...
//     { ScopedLock hold(ReplyLock()); SetReplySink(nullptr); replies.Stop(kThreadWaitForever); }
// and only then the device list behind the target may be cleared or rebuilt, since the
// target is used without the list's own lock.
//
// Threads: AddReply may be called from any thread (it holds the queue lock only to
// append); the body alone calls the target. The body joins the free-threaded COM
// apartment, in which drivers' OnReply runs.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/sync/event.h"
#include "platform/sync/lock.h"
#include "server/connections/replyhandover.h"
#include "server/shared/thread.h"

class IReplyTarget {
public:
    // Finds the camera named deviceName and calls its driver's OnReply(replyKind, data,
    // length); false when no camera has that name. A zero byte follows the data (not
    // counted in length), so a text answer may be read as a C string. Called on the
    // reply thread only.
    virtual bool DeliverReply(std::string_view deviceName, int replyKind, const BYTE* data, int length) = 0;

protected:
    ~IReplyTarget() = default;
};

class CReplyThread : public CThread, public IReplySink {
public:
    // `target` must outlive the running body.
    explicit CReplyThread(IReplyTarget& target);
    ~CReplyThread() override;

    // Takes the answer over and wakes the body; never blocks on the body.
    void AddReply(std::string deviceName, int replyKind, std::vector<BYTE> data) override;

    // The hand-over every worker uses; see replyhandover.h.
    static bool HandOverReply(std::string_view deviceName, int replyKind, const BYTE* data, int length);

    // Answers waiting, delivered and dropped (no such camera) so far.
    std::size_t Pending();
    std::size_t Delivered();
    std::size_t Dropped();

protected:
    void EntryPoint() override;

private:
    struct CDeviceReply {
        std::string deviceName;
        int replyKind = 0;
        std::vector<BYTE> data;   // the answer and a zero byte after it
        int length = 0;
    };

    bool TakeOldest(CDeviceReply& reply);

    std::deque<CDeviceReply> m_queue;   // guarded by m_lock
    Event m_wakeEvent{false, false};
    RecursiveLock m_lock;
    IReplyTarget& m_target;
    std::size_t m_delivered = 0;        // guarded by m_lock
    std::size_t m_dropped = 0;          // guarded by m_lock
};
