#include "monikers/bindthreadkeeper.h"

#include <mutex>
#include <new>
#include <vector>

#include "platform/com/module.h"

namespace bindthreadkeeper_detail {

struct Keeper {
    std::mutex lock;
    std::size_t slots = 0;   // live bind threads, kept ones included
    std::vector<std::thread> threads;

    ~Keeper()
    {
        for (std::thread& t : threads) {
            if (t.joinable() && t.get_id() != std::this_thread::get_id())
                t.join();
        }
    }

    // Moves out every kept thread except the caller's; the lock is held. The module lock
    // goes when the last kept thread leaves.
    std::vector<std::thread> TakeJoinable()
    {
        std::vector<std::thread> out;
        out.reserve(threads.size());   // may throw here, before anything moved
        const bool held = !threads.empty();
        for (auto it = threads.begin(); it != threads.end();) {
            if (it->get_id() == std::this_thread::get_id()) {
                ++it;
                continue;
            }
            out.push_back(std::move(*it));
            it = threads.erase(it);
            --slots;
        }
        if (held && threads.empty())
            ModuleUnlock();
        return out;
    }
};

Keeper& TheKeeper()
{
    static Keeper keeper;
    return keeper;
}

void JoinAll(std::vector<std::thread>& threads)
{
    for (std::thread& t : threads)
        t.join();
}

}   // namespace bindthreadkeeper_detail

HRESULT ReserveBindThreadSlot() noexcept
{
    auto& keeper = bindthreadkeeper_detail::TheKeeper();
    std::lock_guard lock(keeper.lock);
    try {
        keeper.threads.reserve(keeper.slots + 1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    ++keeper.slots;
    return S_OK;
}

void ReleaseBindThreadSlot() noexcept
{
    auto& keeper = bindthreadkeeper_detail::TheKeeper();
    std::lock_guard lock(keeper.lock);
    if (keeper.slots > keeper.threads.size())
        --keeper.slots;
}

void KeepBindThread(std::thread thread) noexcept
{
    auto& keeper = bindthreadkeeper_detail::TheKeeper();
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(keeper.lock);
        const bool wasEmpty = keeper.threads.empty();
        // The slot reserved room for this thread: push_back does not reallocate.
        keeper.threads.push_back(std::move(thread));
        if (wasEmpty)
            ModuleLock();
        try {
            finished = keeper.TakeJoinable();
        } catch (...) {
            // Joining earlier threads is only housekeeping; the unload answer does it too.
        }
    }
    bindthreadkeeper_detail::JoinAll(finished);
}

std::size_t JoinKeptBindThreads() noexcept
{
    auto& keeper = bindthreadkeeper_detail::TheKeeper();
    std::vector<std::thread> finished;
    std::size_t remaining = 0;
    {
        std::lock_guard lock(keeper.lock);
        try {
            finished = keeper.TakeJoinable();
        } catch (...) {
        }
        remaining = keeper.threads.size();
    }
    bindthreadkeeper_detail::JoinAll(finished);
    return remaining;
}
