/*
 * Passes answers from the connection workers to one delivery thread through a queue guarded by
 * m_lock. AddReply queues an answer for the routed name or forwards it to the previous sink, and
 * Run takes queued answers off one by one and calls the callback. Route and Unroute change what
 * AddReply matches, holding both the reply lock and m_lock.
 */
#include "server/options/probereplysink.h"

#include "platform/sync/lock.h"

ProbeReplySink::ProbeReplySink(Deliver deliver)
    : m_deliver(std::move(deliver)), m_thread([this](std::stop_token stop) { Run(stop); })
{
}

ProbeReplySink::~ProbeReplySink()
{
    Unroute();
    m_thread.request_stop();
    m_thread.join();
}

void ProbeReplySink::Route(std::string deviceName, std::uint64_t generation)
{
    // The reply lock first, as the workers take it before calling AddReply.
    ScopedLock slot(ReplyLock());
    std::lock_guard hold(m_lock);
    // A second Route without an Unroute changes only the name and generation. Reading the slot
    // again would save this sink as its own predecessor, and AddReply would forward to itself.
    if (!m_installed) {
        m_previous = GetReplySink();
        SetReplySink(this);
        m_installed = true;
    }
    m_routing = true;
    m_name = std::move(deviceName);
    m_generation = generation;
}

void ProbeReplySink::Unroute()
{
    ScopedLock slot(ReplyLock());
    std::lock_guard hold(m_lock);
    m_routing = false;
    if (!m_installed)
        return;
    if (GetReplySink() == this)
        SetReplySink(m_previous);
    m_installed = false;
    m_previous = nullptr;
}

void ProbeReplySink::AddReply(std::string deviceName, int replyKind, std::vector<BYTE> data)
{
    IReplySink* forward = nullptr;
    {
        std::lock_guard hold(m_lock);
        if (m_routing && deviceName == m_name) {
            // A 7-byte answer is queued as 8 bytes, and Run reports a length of 7.
            data.push_back(0);
            m_queue.push_back({m_generation, replyKind, std::move(data)});
            m_wake.notify_one();
            return;
        }
        forward = m_previous;
    }
    // The previous sink is only replaced under the reply lock, which the caller holds.
    if (forward != nullptr)
        forward->AddReply(std::move(deviceName), replyKind, std::move(data));
}

std::size_t ProbeReplySink::Delivered() const
{
    std::lock_guard hold(m_lock);
    return m_delivered;
}

void ProbeReplySink::Run(std::stop_token stop)
{
    std::unique_lock hold(m_lock);
    for (;;) {
        // After a stop request the wait returns the predicate's value, so the loop ends only once
        // the queue is empty.
        if (!m_wake.wait(hold, stop, [this] { return !m_queue.empty(); }))
            return;
        Answer answer = std::move(m_queue.front());
        m_queue.pop_front();
        hold.unlock();
        m_deliver(answer.generation, answer.replyKind, answer.data.data(), static_cast<int>(answer.data.size()) - 1);
        hold.lock();
        ++m_delivered;
    }
}
