#pragma once
// The incoming connections that have not completed a create or a connect yet. Each gets a
// deadline when it is accepted; a thread of the watch closes a connection whose deadline
// passed while it was still unbound, so silent peers cannot hold the protocol component's
// connection slots for ever. A connection that completed a create or connect leaves the
// watch and is never closed for being quiet (calls have no time-out, and a quiet connection
// may carry live proxies or a long call).
//
// The limit is the REG_DWORD value kBindTimeoutValue (milliseconds) under HKEY_LOCAL_MACHINE
// "SOFTWARE\Quorvel\Marnholt", read when a channel manager starts; absent or 0 gives
// kDefaultBindTimeoutMs.
//
// Thread-safe. The watch holds each watched connection's handler; Stop joins its thread and
// lets every handler go. The handler lives above the watch, which reaches it through
// IUnboundConnection.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/com/comptr.h"
#include "platform/com/unknwn.h"

namespace qvdc {

inline constexpr const char16_t* kBindTimeoutValue = u"QVDCBindTimeout";
inline constexpr std::int64_t kDefaultBindTimeoutMs = 30000;

std::int64_t ReadBindTimeoutMs();

// A watched connection, as its handler offers it to the watch.
class IUnboundConnection {
public:
    // The deadline passed: closes the connection unless a request is being served on it or
    // a stub has it; a request being served that leaves it unbound closes it when it ends,
    // so no connection outlives the limit unbound. True when it closed here.
    virtual bool CloseIfUnbound() = 0;

protected:
    ~IUnboundConnection() = default;
};

class CUnboundWatch {
public:
    CUnboundWatch(std::int64_t limitMs, const IClock& clock = SystemClock::Instance());
    ~CUnboundWatch();
    CUnboundWatch(const CUnboundWatch&) = delete;
    CUnboundWatch& operator=(const CUnboundWatch&) = delete;

    // Starts the thread; false when it cannot be started (nothing is closed then).
    bool Start();
    void Stop();

    // Watches the connection from now on; `keep` (the COM object behind it) is held while
    // it is watched.
    void Add(IUnboundConnection* connection, IUnknown* keep);
    // The connection was bound or has ended.
    void Remove(IUnboundConnection* connection);
    // Closes every watched connection whose deadline has passed and is still unbound (the
    // thread's pass; tests on a manual clock call it themselves). How many it closed.
    std::size_t CloseExpired();
    std::size_t Count();

private:
    struct SEntry {
        ComPtr<IUnknown> keep;  // the object behind the connection below
        IUnboundConnection* connection;
        std::int64_t deadline;
    };
    void Run(std::stop_token stop);

    const std::int64_t m_limitMs;
    const IClock& m_clock;
    std::mutex m_lock;
    std::condition_variable_any m_changed;
    std::list<SEntry> m_entries;  // in deadline order: every entry gets the same limit
    std::jthread m_thread;
};

}  // namespace qvdc
