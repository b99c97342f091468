/*
 * Keeps one sink pointer and passes it a copy of an answer if the lock is free at that moment. The
 * setter and getter do not lock, so their caller must hold the lock, and keep it while using the
 * pointer it got.
 */
#include "server/connections/replyhandover.h"

namespace {

IReplySink* g_sink = nullptr;   // guarded by ReplyLock()

}   // namespace

RecursiveLock& ReplyLock()
{
    static RecursiveLock lock;
    return lock;
}

void SetReplySink(IReplySink* sink)
{
    g_sink = sink;
}

IReplySink* GetReplySink()
{
    return g_sink;
}

bool HandOverReply(std::string_view deviceName, int replyKind, const BYTE* data, int length)
{
    RecursiveLock& lock = ReplyLock();
    if (!lock.TryLock())
        return false;
    bool handed = false;
    // A null buffer passes only with length 0 and then gives an empty vector.
    if (g_sink != nullptr && length >= 0 && (length == 0 || data != nullptr)) {
        try {
            g_sink->AddReply(std::string(deviceName), replyKind, std::vector<BYTE>(data, data + length));
            handed = true;
        } catch (...) {
            handed = false;   // out of memory: the answer is dropped like a busy hand-over
        }
    }
    lock.Unlock();
    return handed;
}
