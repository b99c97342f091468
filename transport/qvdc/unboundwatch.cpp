/*
 * Closes connections that stay unbound past a fixed time limit. Add appends an entry with its
 * deadline, Remove takes it out again, and the thread started by Start alternates between
 * CloseExpired and a wait for the next deadline. The list is shared under one mutex, while
 * handlers are called and released outside it.
 */
#include "transport/qvdc/unboundwatch.h"

#include <algorithm>
#include <vector>

#include "trace/trace.h"
#include "platform/registry/registry.h"

namespace qvdc {

std::int64_t ReadBindTimeoutMs()
{
    CRegKey key;
    DWORD value = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Marnholt", KEY_READ) != ERROR_SUCCESS ||
        key.QueryDWORDValue(kBindTimeoutValue, value) != ERROR_SUCCESS || value == 0)
        return kDefaultBindTimeoutMs;
    return value;
}

CUnboundWatch::CUnboundWatch(std::int64_t limitMs, const IClock& clock) : m_limitMs(limitMs), m_clock(clock) {}

CUnboundWatch::~CUnboundWatch()
{
    Stop();
}

bool CUnboundWatch::Start()
{
    try {
        m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CUnboundWatch::Stop()
{
    // The stop request also ends the timed wait, which was given the token, so the join need not
    // wait for a deadline.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    std::list<SEntry> dropped;
    {
        std::lock_guard guard(m_lock);
        dropped.swap(m_entries);
    }
}

void CUnboundWatch::Add(IUnboundConnection* connection, IUnknown* keep)
{
    if (!connection)
        return;
    {
        std::lock_guard guard(m_lock);
        m_entries.push_back(SEntry{ComPtr<IUnknown>(keep), connection, m_clock.NowMs() + m_limitMs});
    }
    m_changed.notify_all();
}

void CUnboundWatch::Remove(IUnboundConnection* connection)
{
    // Declared before the guard and so destroyed after it: the references are released with the
    // mutex free.
    std::list<SEntry> removed;
    std::lock_guard guard(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        auto next = std::next(it);
        if (it->connection == connection)
            removed.splice(removed.end(), m_entries, it);
        it = next;
    }
}

std::size_t CUnboundWatch::Count()
{
    std::lock_guard guard(m_lock);
    return m_entries.size();
}

std::size_t CUnboundWatch::CloseExpired()
{
    std::list<SEntry> expired;
    {
        std::lock_guard guard(m_lock);
        const std::int64_t now = m_clock.NowMs();
        while (!m_entries.empty() && m_entries.front().deadline <= now)
            expired.splice(expired.end(), m_entries, m_entries.begin());
    }
    std::size_t closed = 0;
    // Called without the lock, so a handler can call Remove without deadlock; the spliced entry
    // keeps its object alive meanwhile. An entry is not put back when the call returns false.
    for (SEntry& e : expired) {
        if (e.connection->CloseIfUnbound())
            ++closed;
    }
    if (closed)
        TRACE_MESSAGE("warning", "qvdc: closed %u connections that sent no create or connect within %u ms\n",
                      unsigned(closed), unsigned(m_limitMs));
    return closed;
}

void CUnboundWatch::Run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        (void)CloseExpired();
        std::unique_lock guard(m_lock);
        std::int64_t waitMs = m_limitMs;
        if (!m_entries.empty())
            waitMs = std::max<std::int64_t>(1, m_entries.front().deadline - m_clock.NowMs());
        // Only an add to an empty list must cut the wait short, since later entries have later
        // deadlines. With a front deadline of 31000 at time 11000, the wait is 20000 ms.
        const std::size_t seen = m_entries.size();
        m_changed.wait_for(guard, stop, std::chrono::milliseconds(waitMs),
                           [&] { return seen == 0 && !m_entries.empty(); });
    }
}

}  // namespace qvdc
