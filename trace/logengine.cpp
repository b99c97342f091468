#include "trace/logengine.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "trace/enginesearch.h"
#include "trace/ownmodule.h"
#include "platform/base/clock.h"

namespace {

// Process-wide for this copy of the library. Built once in static storage and never
// destroyed, so the release at exit and traces from late destructors still find it, and a
// module that is unloaded takes it along instead of leaking it.
struct EngineHolder {
    std::atomic<ILogEngine*> cached{nullptr};   // published only after activation
    std::atomic<ILogEngine*> releaseCopy{nullptr};
    bool activated = false;                      // the once-flag; under loadLock
    bool releaseRegistered = false;              // under loadLock
    std::mutex loadLock;                         // one search at a time
    std::atomic<std::int64_t> retryAtMs{std::numeric_limits<std::int64_t>::min()};
    std::atomic<unsigned> attempts{0};

    std::atomic<const IClock*> clock{nullptr};
    std::string fileOverride;
    std::atomic<LogEngineEntry> entryOverride{nullptr};
};

EngineHolder& Holder()
{
    alignas(EngineHolder) static unsigned char storage[sizeof(EngineHolder)];
    static EngineHolder* holder = ::new (static_cast<void*>(storage)) EngineHolder;
    return *holder;
}

const IClock& Clock(const EngineHolder& h)
{
    const IClock* clock = h.clock.load(std::memory_order_acquire);
    return clock ? *clock : SystemClock::Instance();
}

// One search: the library by name, its export, the engine. A library without
// the export stays loaded, as every library this loader opens does.
ILogEngine* FindEngine(EngineHolder& h)
{
    if (const LogEngineEntry entry = h.entryOverride.load(std::memory_order_acquire))
        return entry();
    void* library = OpenLogEngineLibrary(h.fileOverride);
    if (!library)
        return nullptr;
    const auto entry = reinterpret_cast<LogEngineEntry>(dlsym(library, kLogEngineEntryName));
    if (!entry)
        return nullptr;
    return entry();
}

ILogEngine* TryLoad(EngineHolder& h)
{
    const std::int64_t now = Clock(h).NowMs();
    if (now < h.retryAtMs.load(std::memory_order_relaxed))
        return nullptr;

    std::lock_guard lock(h.loadLock);
    if (ILogEngine* engine = h.cached.load(std::memory_order_acquire))
        return engine;
    // Another thread may have failed while this one waited for the lock.
    if (Clock(h).NowMs() < h.retryAtMs.load(std::memory_order_relaxed))
        return nullptr;

    h.attempts.fetch_add(1, std::memory_order_relaxed);
    ILogEngine* engine = FindEngine(h);
    if (!engine) {
        h.retryAtMs.store(Clock(h).NowMs() + kLogEngineRetryMs, std::memory_order_relaxed);
        return nullptr;
    }
    if (!h.activated) {
        h.activated = true;
        h.releaseCopy.store(engine, std::memory_order_release);
        engine->SetActive(1);
        // A handler registered at exit from a shared object runs when that object is
        // closed, which would turn the engine off for every other module still tracing.
        // Keeping this module mapped until exit makes the release run once, at exit. A
        // module that cannot be kept leaves the engine on rather than turn it off early.
        if (!h.releaseRegistered && KeepOwnModuleUntilExit()) {
            h.releaseRegistered = true;
            std::atexit(ReleaseLogEngine);
        }
    }
    h.cached.store(engine, std::memory_order_release);
    return engine;
}

}   // namespace

ILogEngine* LoadLogEngine()
{
    EngineHolder& h = Holder();
    if (ILogEngine* engine = h.cached.load(std::memory_order_acquire))
        return engine;
    const int savedErrno = errno;
    ILogEngine* engine = TryLoad(h);
    errno = savedErrno;
    return engine;
}

void ReleaseLogEngine()
{
    if (ILogEngine* engine = Holder().releaseCopy.load(std::memory_order_acquire))
        engine->SetActive(0);
}

void SetLogEngineFileForTesting(const char* path)
{
    EngineHolder& h = Holder();
    std::lock_guard lock(h.loadLock);
    h.fileOverride = path ? path : "";
}

void SetLogEngineEntryForTesting(LogEngineEntry entry)
{
    Holder().entryOverride.store(entry, std::memory_order_release);
}

void SetLogEngineClockForTesting(const IClock* clock)
{
    Holder().clock.store(clock, std::memory_order_release);
}

void ResetLogEngineForTesting()
{
    EngineHolder& h = Holder();
    std::lock_guard lock(h.loadLock);
    h.cached.store(nullptr, std::memory_order_release);
    h.releaseCopy.store(nullptr, std::memory_order_release);
    h.activated = false;
    h.retryAtMs.store(std::numeric_limits<std::int64_t>::min(), std::memory_order_relaxed);
    h.attempts.store(0, std::memory_order_relaxed);
}

unsigned LogEngineLoadAttemptsForTesting()
{
    return Holder().attempts.load(std::memory_order_relaxed);
}
