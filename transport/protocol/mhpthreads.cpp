/*
 * Keeps the module's threads in one list shared by the whole module. A thread reports its end
 * through a shared flag, and Start and Running join the flagged ones before doing their own work.
 * At module exit the list's destructor first stops all work still alive, then joins the threads or
 * detaches those it must not wait for.
 */
#include "transport/protocol/mhpthreads.h"

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace {

// This thread's "serving" mark (null on threads not started here).
thread_local std::atomic<bool>* t_serving = nullptr;

class ModuleThreads {
public:
    ~ModuleThreads()
    {
        std::list<Entry> all;
        {
            // The list is taken out under the lock but stopped and joined without it, so an ending
            // thread that calls Start or Running does not block the join.
            std::lock_guard lock(m_lock);
            all.swap(m_entries);
        }
        // All work is told to stop before the first join, so the threads wind down side by side.
        for (Entry& e : all) {
            if (auto work = e.work.lock())
                work->Stop();
        }
        for (Entry& e : all) {
            // A thread serving a delivery at length is not waited for: the process is
            // going, and that work has no bound.
            if (e.thread.joinable() && e.serving->load(std::memory_order_acquire))
                e.thread.detach();
            else if (e.thread.joinable() && e.thread.get_id() != std::this_thread::get_id())
                e.thread.join();
            else if (e.thread.joinable())
                e.thread.detach();   // only at exit, from one of our own threads
        }
    }

    bool Start(std::shared_ptr<StoppableWork> work, std::function<void()> body)
    {
        std::lock_guard lock(m_lock);
        ReapLocked();
        // Both flags are shared with the thread because a detached one can outlive its entry.
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto serving = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread t([body = std::move(body), done, serving] {
                t_serving = serving.get();
                body();
                t_serving = nullptr;
                done->store(true, std::memory_order_release);
            });
            m_entries.push_back(Entry{std::move(t), work, done, serving});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    int Running()
    {
        std::lock_guard lock(m_lock);
        ReapLocked();
        return int(m_entries.size());
    }

private:
    struct Entry {
        std::thread thread;
        // Weak, so the list does not prolong the work's life; work already gone needs no Stop.
        std::weak_ptr<StoppableWork> work;
        std::shared_ptr<std::atomic<bool>> done;
        std::shared_ptr<std::atomic<bool>> serving;
    };

    void ReapLocked()
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // The flag is set before the thread destroys its captured body, so code run by that
            // destruction can arrive here on a finished thread, which must not join itself.
            if (it->done->load(std::memory_order_acquire) && it->thread.get_id() != std::this_thread::get_id()) {
                it->thread.join();
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_lock;
    std::list<Entry> m_entries;
};

ModuleThreads& Threads()
{
    static ModuleThreads threads;
    return threads;
}

}   // namespace

bool StartModuleThread(std::shared_ptr<StoppableWork> work, std::function<void()> body)
{
    return Threads().Start(std::move(work), std::move(body));
}

int RunningModuleThreads()
{
    return Threads().Running();
}

void SetModuleThreadServing(bool serving)
{
    // The pointer is null on threads not started by Start, which makes the call a no-op there.
    if (t_serving)
        t_serving->store(serving, std::memory_order_release);
}
