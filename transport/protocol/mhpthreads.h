#pragma once
// The component's own threads: the listener and one reader per connection. They belong to
// the module, not to the COM objects, because an object's last Release may come on one of
// these very threads (a receiver dropping its connection inside a delivery), where joining
// would wait for itself.
//
// A thread that has finished is joined by the next Start, by Running() or at module exit;
// never by itself. Running() counts threads whose function has not returned, so
// DllCanUnloadNow answers S_FALSE while any of them may still execute the module's code.

#include <functional>
#include <memory>

// Something a thread can be told to stop; it must then end promptly.
class StoppableWork {
public:
    virtual ~StoppableWork() = default;
    virtual void Stop() = 0;
};

// Runs body on a new owned thread. `work` (may be null) is stopped at module exit. False
// when the thread could not be started.
bool StartModuleThread(std::shared_ptr<StoppableWork> work, std::function<void()> body);

// Joins finished threads and returns how many are still running.
int RunningModuleThreads();

// Marks the calling module thread as serving a delivery at length (set) or not (cleared):
// at module exit such a thread is left to end on its own rather than waited for. No effect
// on other threads.
void SetModuleThreadServing(bool serving);
