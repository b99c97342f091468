#pragma once
// SendQueue: the bytes a client connection could not send at once, in order, bounded so
// that a client that never reads cannot grow the server's memory. Sends are non-blocking
// (the descriptor must be in non-blocking mode) and never raise SIGPIPE.
//
// Threads: any thread may call in; an internal mutex keeps the sends of the connection's
// worker and of position reports from interleaving. The descriptor stays owned by the
// caller and must be open for every call.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

class SendQueue {
public:
    static constexpr std::size_t kDefaultLimit = 64 * 1024;

    enum class Result {
        Sent,       // every byte went out
        Queued,     // the rest waits for the next Flush
        Failed,     // a send error other than would-block; nothing was queued
        Overflow,   // the rest would take the unsent data past the limit; nothing was queued
    };

    explicit SendQueue(std::size_t limit = kDefaultLimit) : m_limit(limit) {}

    // Sends at once when nothing waits (a would-block send counts as 0 bytes sent), else
    // or for the rest appends a copy to the queue and flushes.
    Result Send(int fd, const char* bytes, std::size_t length);
    // Sends waiting bytes from the head until the queue is empty or the socket would block.
    // False on a send error other than would-block.
    bool Flush(int fd);
    // Bytes waiting.
    std::size_t Pending() const;
    // Drops every waiting byte.
    void Clear();

private:
    bool FlushLocked(int fd);

    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::deque<std::string> m_entries;   // guarded by m_mutex
    std::size_t m_headSent = 0;          // bytes of the head entry already sent
    std::size_t m_pending = 0;           // unsent bytes over all entries
};
