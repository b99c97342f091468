/*
 * Lets one thread end another thread's wait for a call reply. MySlot creates a slot on a thread's
 * first use and lists it in a shared table by kernel thread id until the thread ends. Cancelling
 * threads find the slot there and set its event, which WaitForCallReply watches beside the reply
 * and the optional stop event. The counters and the mark are atomic, so the table lock covers only
 * lookup, insertion and removal.
 */
#include "platform/com/callcancel.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/wait.h"

namespace callcancel_detail {

struct ThreadCallSlot {
    // Nesting depth of enable calls; cancellation is accepted while it is above zero.
    std::atomic<int> enabled{0};
    std::atomic<int> pending{0};
    // Once set it stays set, unlike the event, which each new wait resets.
    std::atomic<bool> cancelAll{false};
    Event cancel{true, false};
};

struct SlotTable {
    std::mutex lock;
    std::map<DWORD, std::shared_ptr<ThreadCallSlot>> slots;
};

SlotTable& Slots()
{
    static SlotTable* table = new SlotTable;   // outlives every thread's slot holder
    return *table;
}

// Removes the thread's slot from the table when the thread ends.
struct SlotHolder {
    DWORD id = 0;
    std::shared_ptr<ThreadCallSlot> slot;
    ~SlotHolder()
    {
        if (!slot)
            return;
        SlotTable& t = Slots();
        std::lock_guard g(t.lock);
        t.slots.erase(id);
    }
};

ThreadCallSlot& MySlot()
{
    thread_local SlotHolder holder;
    if (!holder.slot) {
        holder.id = CoGetCallThreadId();
        holder.slot = std::make_shared<ThreadCallSlot>();
        SlotTable& t = Slots();
        std::lock_guard g(t.lock);
        t.slots[holder.id] = holder.slot;
    }
    return *holder.slot;
}

// The slot of that thread; null when it has none.
std::shared_ptr<ThreadCallSlot> FindSlot(DWORD threadId)
{
    SlotTable& t = Slots();
    std::lock_guard g(t.lock);
    const auto it = t.slots.find(threadId);
    // Shared ownership keeps the slot usable for the caller even if its thread ends and leaves the
    // table meanwhile.
    return it != t.slots.end() ? it->second : nullptr;
}

}   // namespace callcancel_detail

using namespace callcancel_detail;

DWORD CoGetCallThreadId()
{
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

HRESULT CoEnableCallCancellation(void*)
{
    MySlot().enabled.fetch_add(1);
    return S_OK;
}

HRESULT CoDisableCallCancellation(void*)
{
    ThreadCallSlot& s = MySlot();
    int v = s.enabled.load();
    // A failed exchange reloads v and tries again, so the count never drops below zero. v keeps
    // the value before the decrement: 1 leaves 0 and gives S_OK, while 0 skips the loop and gives
    // the error.
    while (v > 0 && !s.enabled.compare_exchange_weak(v, v - 1)) {
    }
    return v > 0 ? S_OK : CO_E_CANCEL_DISABLED;
}

HRESULT CoCancelCall(DWORD dwThreadId, ULONG)
{
    const std::shared_ptr<ThreadCallSlot> slot = FindSlot(dwThreadId);
    // Tested before the enabled count, so an idle thread reports a completed call even when it has
    // cancellation disabled.
    if (!slot || slot->pending.load() == 0)
        return RPC_E_CALL_COMPLETE;
    if (slot->enabled.load() == 0)
        return CO_E_CANCEL_DISABLED;
    slot->cancel.Set();
    return S_OK;
}

HRESULT CancelThreadCallsFromNow(DWORD dwThreadId)
{
    const std::shared_ptr<ThreadCallSlot> slot = FindSlot(dwThreadId);
    if (!slot)
        return RPC_E_CALL_COMPLETE;
    if (slot->enabled.load() == 0)
        return CO_E_CANCEL_DISABLED;
    // The mark before the event: a wait that starts after the mark sees it, one that started
    // before sees the event (its reset came before its look at the mark).
    slot->cancelAll.store(true);
    slot->cancel.Set();
    return S_OK;
}

HRESULT WaitForCallReply(Event& reply, Event* stop, std::int64_t timeoutMs)
{
    ThreadCallSlot& s = MySlot();
    // Discards a cancel left over from an earlier wait. It must come before pending is raised:
    // from then on CoCancelCall may set the event, and a later reset would lose that request.
    s.cancel.Reset();
    s.pending.fetch_add(1);
    if (s.cancelAll.load() && s.enabled.load() > 0) {
        s.pending.fetch_sub(1);
        return RPC_E_CALL_CANCELED;
    }
    std::vector<WaitItem> items;
    if (stop)
        items.push_back(WaitItem::ForEvent(*stop));
    items.push_back(WaitItem::ForEvent(s.cancel));
    // The reply goes last so that its index is items.size() - 1 with or without stop: 2 after stop
    // and cancel, 1 after cancel alone. A lower index means cancelled.
    items.push_back(WaitItem::ForEvent(reply));
    const int which = WaitAny(items, timeoutMs);
    s.pending.fetch_sub(1);
    if (which == kWaitTimeout)
        return RPC_E_TIMEOUT;
    if (which == kWaitFailed)
        return E_FAIL;
    if (static_cast<std::size_t>(which) == items.size() - 1)
        return S_OK;
    s.cancel.Reset();
    return RPC_E_CALL_CANCELED;
}
